#include "../../tools/testhost/X11Session.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{
// JUCE's GUI runtime for the whole process (fixtures may open nested scopes of their own), and an
// X server that accepts JUCE's windows without a window manager.
class GuiTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_TRUE (testhost::prepareX11ForWindows()) << "editor tests need a display: run them under xvfb-run";
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment (new GuiTestEnvironment());
} // namespace
