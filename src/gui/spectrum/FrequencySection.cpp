/*
 * Puts the spectrum view, its range sliders, the analyser toggles and two buttons together and
 * connects them through the "analyzer" state node. Sliders and toggles are bound to that node and
 * the view listens to it, so a drag, a click, an undo or a reset reaches the drawing along the
 * same path. The constructor creates the children, copies the switch state and only then sets a
 * size, because layout needs both. A later switch change returns through valueTreePropertyChanged,
 * which copies the state again and repeats the layout.
 */
#include "gui/spectrum/FrequencySection.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "gui/spectrum/FrequencyViewFilter.h"
#include "gui/spectrum/FrequencyViewInternal.h"
#include "gui/spectrum/FrequencyViewSettings.h"
#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/LookNFeel.h"
#include "gui/toolkit/PluginEditor.h"
#include "gui/toolkit/ViewUpdates.h"

namespace
{
using GK = plkv::GlobalKeySet;
using CK = plkv::ColourKeys;

const juce::Identifier analyzerKey { "analyzer" };

constexpr const char* toggleTexts[] { "in", "out", "dyna", "dynb" };

constexpr const char* toggleTips[] {
    "Display the frequency spectrum of the plugin input.",
    "Display the frequency spectrum of the plugin output.",
    "Display the frequency spectrum of the signal going into dynamics detection A.\n\nThis allows to check the work the "
    "filters are doing on the dynamics input and to see the frequency response of the sidechain if it is enabled using "
    "the **ext** button on the dynamics module.",
    "Display the frequency spectrum of the signal going into dynamics detection B. \n\nThis allows to check the work the "
    "filters are doing on the dynamics input and to see the frequency response of the sidechain if it is enabled using "
    "the **ext** button on the dynamics module."
};

// The single-precision defaults widened to double, as the sliders would write them.
const double freqMinWidthDefault = static_cast<double> (0.1f);
const double gainMinWidthDefault = static_cast<double> (0.2f);
} // namespace

const std::array<juce::Identifier, 4>& FrequencySection::analyserKeys()
{
    // The view uses this same array, so toggle i, its text, its tooltip and the view's flag i must
    // keep one order.
    return frequencyViewDetail::analyserSwitches();
}

FrequencySection::FrequencySection (plkv::PluginEditor* owningEditor)
    : plkv::PluginComponent (owningEditor)
{
    view = std::make_unique<FrequencyView> (owningEditor);
    view->setName ("EQ Display");
    // The factory has to be set before the rebuild. The view's constructor ran its own rebuilds
    // without one and made no overlays; this call creates them.
    view->makeBandOverlay = [] (FrequencyView& owner) { return std::make_unique<FrequencyViewFilter> (owner); };
    view->rebuildBandOverlays (true);
    addAndMakeVisible (*view);

    frequencySlider = std::make_unique<plkv::GrabRangeSliderVT> ("eq frequency slider");
    levelSlider = std::make_unique<plkv::GrabRangeSliderVT> ("EQ Gain Range Slider");

    frequencySlider->setTooltip ("Frequency spectrum frequency view range. Drag to adjust the viewed frequencies (Applied to "
                                 "waveform spectrum and filter response curves).");
    levelSlider->setTooltip ("Drag this slider to adjust the visible dB range of the waveform frequency spectrum.");

    for (auto* slider : { frequencySlider.get(), levelSlider.get() })
    {
        addAndMakeVisible (*slider);
        slider->setRange (0.0, 1.0, 0.0);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    }

    frequencySlider->setSliderStyle (juce::Slider::TwoValueHorizontal);
    levelSlider->setSliderStyle (juce::Slider::TwoValueVertical);

    resetButton = std::make_unique<juce::TextButton> ("new button");
    addAndMakeVisible (*resetButton);
    resetButton->setTooltip ("Reset the viewport to the values set up in the Init preset.");
    resetButton->setButtonText ("r");
    resetButton->setColour (juce::TextButton::buttonColourId, juce::Colour (0x00ffffff));

    optionsButton = std::make_unique<plkv::IconButtonVT> ("new button");
    addAndMakeVisible (*optionsButton);
    optionsButton->setTooltip ("Display additional spectrum analyzer options.");
    optionsButton->setButtonText ("=");

    for (size_t i = 0; i < toggles.size(); ++i)
    {
        toggles[i] = std::make_unique<plkv::TextButtonVT> (juce::String());
        addAndMakeVisible (*toggles[i]);
        toggles[i]->setTooltip (toggleTips[i]);
        toggles[i]->setButtonText (toggleTexts[i]);
    }

    analyzer = getStateChild (analyzerKey);
    analyzer.addListener (this);
    frequencyRange = analyzer.getChildWithName (GK::freqrange);
    // Must precede setSize below, whose resized call would hide the level slider while the flag is
    // still false.
    copyAnalyserSwitches();

    auto* undo = getEditor() != nullptr ? &getEditor()->getUndoManager() : nullptr;

    frequencySlider->attachToRangeNode (frequencyRange, &plkv::pr::displayFreq, undo);
    levelSlider->attachToRangeNode (analyzer.getChildWithName (GK::gainrange), &plkv::pr::displayGain, undo);
    levelSlider->horizontal = false;

    for (auto* slider : { frequencySlider.get(), levelSlider.get() })
    {
        slider->railColour = getSchemeColour (CK::scrollbarrail);
        slider->handleColour = getSchemeColour (CK::scrollbarhandle);
        slider->activeHandleColour = getSchemeColour (CK::scrollbarhandleselected);
    }

    // The view keeps a plain pointer to a slider owned here, so the destructor releases the view
    // before the slider.
    view->xWheelTarget = frequencySlider.get();
    view->yWheelTarget = nullptr;

    // Runs the first resized, which uses the view, sliders, buttons and toggles without null
    // checks, so they must exist by now.
    setSize (320, 125);
    setWantsKeyboardFocus (true);

    resetButton->setColour (juce::TextButton::textColourOffId, getSchemeColour (CK::textmain));
    resetButton->setColour (juce::TextButton::textColourOnId, getSchemeColour (CK::textmain));
    resetButton->onClick = [this] { resetRanges(); };

    auto bars = std::make_unique<juce::DrawablePath>();
    juce::Path path;

    for (const float y : { 3.0f, 8.5f, 14.0f })
        path.addRoundedRectangle (3.0f, y, 14.0f, 3.0f, 1.5f);

    bars->setPath (path);
    bars->setFill (getSchemeColour (CK::buttoncontent));
    optionsButton->setImages (bars.get());
    optionsButton->onClick = [this] { showOptions(); };

    for (size_t i = 0; i < toggles.size(); ++i)
    {
        // A click flips the button's Value. Once that Value refers to the bound property, the flip
        // is a tree write and an undo moves the button back. Without a valid node the toggle still
        // flips but stores nothing.
        toggles[i]->setClickingTogglesState (true);

        if (analyzer.isValid())
            toggles[i]->getToggleStateValue().referTo (plkv::boundPropertyValue (analyzer, analyserKeys()[i], undo, *this));
    }

    for (juce::Button* button : { static_cast<juce::Button*> (toggles[0].get()), static_cast<juce::Button*> (toggles[1].get()),
                                  static_cast<juce::Button*> (toggles[2].get()), static_cast<juce::Button*> (toggles[3].get()),
                                  static_cast<juce::Button*> (optionsButton.get()) })
    {
        button->setColour (juce::TextButton::buttonColourId, getSchemeColour (CK::backgroundtopmost));
        button->setColour (juce::TextButton::buttonOnColourId, getSchemeColour (CK::selectionmain));
        button->setColour (juce::TextButton::textColourOffId, getSchemeColour (CK::buttoncontent));
        button->setColour (juce::TextButton::textColourOnId, getSchemeColour (CK::buttoncontent));
    }

    // Must follow the loop, which gave this button the toggles' background; the zero alpha
    // replaces it.
    optionsButton->setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
}

FrequencySection::~FrequencySection()
{
    analyzer.removeListener (this);

    for (auto& toggle : toggles)
        toggle->getToggleStateValue().referTo (juce::Value());

    view.reset();
    frequencySlider.reset();
    levelSlider.reset();
    resetButton.reset();
    optionsButton.reset();

    for (auto& toggle : toggles)
        toggle.reset();
}

//==============================================================================
void FrequencySection::resized()
{
    // The bottom 16 pixels hold the controls. At 320 by 125 the view gets 308 by 109, and the
    // frequency slider spans x = 106 to 300, two pixels clear of the last toggle and of the
    // options button.
    const int w = getWidth(), h = getHeight();

    view->setBounds (12, 0, w - 12, h - 16);
    frequencySlider->setBounds (106, h - 13, w - 126, 10);
    levelSlider->setBounds (1, 0, 10, h - 16);
    resetButton->setBounds (0, h - 15, 12, 14);
    optionsButton->setBounds (w - 18, h - 15, 16, 14);
    toggles[0]->setBounds (13, h - 15, 16, 14);
    toggles[1]->setBounds (30, h - 15, 20, 14);
    toggles[2]->setBounds (51, h - 15, 26, 14);
    toggles[3]->setBounds (78, h - 15, 26, 14);

    levelSlider->setVisible (anySpectrumShown);

    if (! anySpectrumShown)
    {
        // The level span means nothing without a spectrum: the display takes the slider's place.
        const int sliderWidth = levelSlider->getWidth();
        // Shifting left and widening by the same amount keeps the right edge fixed: at width 320
        // the view goes from x = 12, width 308 to x = 2, width 318.
        view->setBounds (view->getX() - sliderWidth, view->getY(), std::max (0, view->getWidth() + sliderWidth), view->getHeight());
    }
}

void FrequencySection::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key)
{
    const auto& keys = analyserKeys();

    // The key is tested first, so unrelated properties do not enter the relay. A true result from
    // deferProperty ends the handling in this call.
    if (std::find (keys.begin(), keys.end(), key) != keys.end() && ! treeChanges.deferProperty (tree, key))
    {
        copyAnalyserSwitches();
        resized();
    }
}

void FrequencySection::copyAnalyserSwitches()
{
    const auto& keys = analyserKeys();
    // A missing property reads as void, which converts to false, so an unset switch or an invalid
    // node counts as off.
    anySpectrumShown = std::any_of (keys.begin(), keys.end(), [this] (const auto& key) { return static_cast<bool> (analyzer[key]); });
}

bool FrequencySection::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const bool isA = code == 'a' || (code <= 255 && juce::CharacterFunctions::toLowerCase (static_cast<juce::juce_wchar> (code)) == 'a');

    // The modifiers must match exactly: with Shift or Alt added, or a mouse button held, the key
    // is left to the parent.
    if (! isA || key.getModifiers().withoutMouseButtons() != juce::ModifierKeys (juce::ModifierKeys::commandModifier)
        || key.getModifiers().isAnyMouseButtonDown())
        return false;

    // The invalid tree passed as the exception equals no band, so none is left out. The result
    // counts changed bands: when they are all selected already it is 0 and the key passes on as
    // unused.
    if (view->setBandsSelected ({}, true) <= 0)
        return false;

    juce::Component::SafePointer<FrequencySection> safeThis (this);
    juce::Timer::callAfterDelay (20, [safeThis] {
        if (safeThis != nullptr)
            safeThis->repaint();
    });

    return true;
}

//==============================================================================
void FrequencySection::resetRanges()
{
    auto* owner = getEditor();
    auto* undo = owner != nullptr ? &owner->getUndoManager() : nullptr;
    const plkv::EditorTreeLock lock (owner);
    const auto initState = owner != nullptr ? owner->getPluginProcessor().initState : juce::ValueTree();
    const auto initAnalyzer = initState.getChildWithName (analyzerKey);

    struct Reset
    {
        const juce::Identifier& type;
        double min, max, minWidth;
    };

    for (const Reset& r : { Reset { GK::freqrange, 50.0, 15000.0, freqMinWidthDefault },
                            Reset { GK::gainrange, -80.0, 0.0, gainMinWidthDefault } })
    {
        auto live = analyzer.getChildWithName (r.type);
        const auto reference = initAnalyzer.getChildWithName (r.type);

        const std::pair<const juce::Identifier&, double> values[] { { GK::min, r.min }, { GK::max, r.max },
                                                                    { GK::minwidth, r.minWidth } };

        // Listeners hear each write, and min goes first. Resetting 20 to 40 Hz to 50 to 15000, the
        // view briefly sees 50 to 40, which setAxisRange makes 50 to 50.01 until max follows.
        for (const auto& [key, fallback] : values)
        {
            // The fallback is chosen per property: an Init range with a min of 30 and no max gives
            // 30 to 15000.
            const auto value = reference.hasProperty (key) ? reference[key] : juce::var (fallback);

            if (live.isValid())
                live.setProperty (key, value, undo);
        }
    }
}

void FrequencySection::showOptions()
{
    auto* owner = getEditor();

    if (owner == nullptr)
        return;

    auto content = std::make_unique<FrequencyViewSettings> (owner);
    const auto area = owner->getLocalArea (this, optionsButton->getBounds());
    // The launched box owns the content and deletes itself when dismissed, so the returned
    // reference is used at once and not kept.
    colourOptionsBox (juce::CallOutBox::launchAsynchronously (std::move (content), area, owner));
}

// The caller keeps ownership of content, which must outlive the returned box; showOptions hands
// its content over instead.
std::unique_ptr<juce::CallOutBox> FrequencySection::makeOptionsBox (juce::Component& content)
{
    auto* owner = getEditor();

    if (owner == nullptr)
        return nullptr;

    auto box = std::make_unique<juce::CallOutBox> (content, owner->getLocalArea (this, optionsButton->getBounds()), owner);
    colourOptionsBox (*box);
    return box;
}

void FrequencySection::colourOptionsBox (juce::CallOutBox& box)
{
    box.setColour (plkv::LookNFeel::calloutBackgroundColourId, getSchemeColour (CK::backgroundtop));
    box.setColour (plkv::LookNFeel::calloutOutlineColourId, getSchemeColour (CK::backgroundbottommost));
}
