#include "dsp/WaveShapeProcessor.h"

namespace plkv
{

// The ramped gain stage.
template class WaveShapeProcessor<2, nonlinearFunctions::Passthrough<double>, 2>;

} // namespace plkv
