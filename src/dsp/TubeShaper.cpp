/*
 * Instantiates the shaper for two channels and for one, matching the header's extern declarations.
 */
#include "dsp/TubeShaper.h"

namespace plkv
{

template class TubeShaper<2>;
template class TubeShaper<1>;

} // namespace plkv
