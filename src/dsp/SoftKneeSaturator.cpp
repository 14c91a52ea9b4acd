/*
 * Emits the soft-knee saturator code once for the listed channel counts and curves. Each line
 * pairs with an extern template declaration in the header, which stops including units from
 * instantiating their own copy; dropping only the line here can break linking.
 */
#include "dsp/SoftKneeSaturator.h"

namespace plkv
{

// The instances the engines and the editor use, compiled once here.
template class WaveShapeProcessor<2, nonlinearFunctions::SaturateSoftkneeFnc<nonlinearFunctions::TanhFnc>, 2>;
template class WaveShapeProcessor<2, nonlinearFunctions::SaturateSoftkneeFnc<nonlinearFunctions::TapeSatFnc>, 2>;
template class WaveShapeProcessor<2, nonlinearFunctions::SaturateSoftkneeFnc<nonlinearFunctions::DistortionFnc>, 2>;
template class WaveShapeProcessor<2, nonlinearFunctions::SaturateSoftkneeFnc<nonlinearFunctions::HyperboloidFnc>, 2>;
template class WaveShapeProcessor<1, nonlinearFunctions::SaturateSoftkneeFnc<nonlinearFunctions::TanhFnc>, 2>;
// Instantiating a derived class leaves out members inherited from its base, so the
// WaveShapeProcessor lines are needed too.
template class SoftSaturatorKnee<2, nonlinearFunctions::TanhFnc, 2>;
template class SoftSaturatorKnee<2, nonlinearFunctions::TapeSatFnc, 2>;
template class SoftSaturatorKnee<2, nonlinearFunctions::DistortionFnc, 2>;
template class SoftSaturatorKnee<2, nonlinearFunctions::HyperboloidFnc, 2>;
template class SoftSaturatorKnee<1, nonlinearFunctions::TanhFnc, 2>;

} // namespace plkv
