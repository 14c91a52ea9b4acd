/*
 * Holds the single instantiation of the two-channel clipper templates the header declares extern.
 */
#include "dsp/LogLogClipper.h"

namespace plkv
{

template class WaveShapeProcessor<2, nonlinearFunctions::ClipLogLogFnc, 2>;
template class ClipLogLog<2, 2>;

} // namespace plkv
