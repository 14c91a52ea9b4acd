#include "../../tools/testhost/X11Session.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <memory>

namespace
{
// JUCE's GUI runtime for the whole process (fixtures may open nested scopes of their own), and an
// X server prepared for JUCE's windows without a window manager.
class GuiTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Most editor tests render into images; those that open windows fail by themselves.
        if (! testhost::prepareX11ForWindows())
            std::fprintf (stderr, "no X display: tests that open windows will fail (run the tests under xvfb-run)\n");

        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment (new GuiTestEnvironment());
} // namespace
