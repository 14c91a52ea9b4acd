/*
 * Compiles the one- and two-channel shapers, which the header's extern declarations keep other
 * files from instantiating implicitly.
 */
#include "dsp/HarmonicDistorter.h"

namespace plkv
{

template class HarmonicDistorter<1>;
template class HarmonicDistorter<2>;

} // namespace plkv
