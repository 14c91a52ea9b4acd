/*
 * Registers the JUCE test environment with GoogleTest during static initialisation.
 */
#include "E2eSupport.h"

namespace
{
// GoogleTest owns and deletes the object; never delete it here.
const auto* const juceEnvironment = ::testing::AddGlobalTestEnvironment (new e2e::JuceEnvironment());
}
