#pragma once

#include "gui/toolkit/ViewUpdates.h"
#include "gui/modulation/OscilloscopeView.h"
#include "gui/toolkit/BoundButtons.h"
#include "gui/toolkit/LinearSlider.h"
#include "gui/toolkit/PluginComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace plkv
{
class PluginEditor;
}

/*  The SIGNAL page of the main view's bottom panel: the oscilloscope view with its source
    toggles ("in", "out", "dyna", "dynb"), the length of the visible history (a reversed
    horizontal slider, 0.001 to 5 s) and the vertical zoom (a vertical slider, 0.25 to 16 x).
    Everything lives in "signaldisplay" and is written through the processor's undo manager.
    Message thread.
*/
class OscilloscopeSection : public juce::Component,
                            public plkv::PluginComponent
{
public:
    explicit OscilloscopeSection (plkv::PluginEditor* owner);
    ~OscilloscopeSection() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    plkv::ViewDataTree tree { *this };
    std::unique_ptr<OscilloscopeView> view;
    std::unique_ptr<plkv::TextButtonVT> inButton, outButton, dynaButton;
    std::unique_ptr<plkv::kvSlider2VT> durationSlider, yScaleSlider;
    std::unique_ptr<plkv::TextButtonVT> dynbButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscilloscopeSection)
};
