#pragma once

#include "gui/toolkit/ViewUpdates.h"
#include "gui/editor/PresetSection.h"
#include "gui/modulation/EnvLFOSection.h"
#include "gui/shaper/ShaperSection.h"
#include "gui/modulation/OscilloscopeSection.h"
#include "gui/spectrum/FilterView.h"
#include "gui/spectrum/FrequencySection.h"
#include "gui/toolkit/BoundButtons.h"
#include "gui/toolkit/Knob.h"
#include "gui/toolkit/Meter.h"
#include "gui/toolkit/PluginEditor.h"
#include "gui/toolkit/RadioButtonsEnumHelperVT.h"
#include "gui/toolkit/TabButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class TornelAudioProcessor;
class ModulationView;
class GlobalSettingsPane;

namespace plkv
{
class TornelFilterFactory;
}

/*  The product's editor view: one component of 684 x 312 base pixels that the scalable editor
    scales as a whole. It paints the background areas, carries the global controls (gains and
    phases, quality and linear phase, mix and solos, DC kill, enable, undo and redo, settings, the
    bottom-panel tabs and the level meters), places the sections of the editor and answers the
    editor base's hooks.

    Every control follows a property of "params" and writes through the processor's undo manager.
    The sections are members that live as long as the view: the shaper panel (the tab of
    "shapertype"), the band panel and the modulator panel in their places, and the bottom panel,
    which shows one of its three sections by "widescopetab". A change of "guicolorscheme" replaces
    the whole view with a new one (the scheme is read when an editor is built). Message thread.
*/
class TornelGUI : public plkv::PluginEditor,
                  public juce::FileDragAndDropTarget,
                  public juce::ChangeListener,
                  public juce::ComboBox::Listener
{
public:
    static constexpr int viewWidth = 684;
    static constexpr int viewHeight = 312;

    /** Builds the whole view for the processor, which must outlive it. */
    explicit TornelGUI (TornelAudioProcessor* owner);
    ~TornelGUI() override;

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override;

    /** Ctrl+Z undo, Ctrl+Y and Ctrl+Shift+Z redo, Ctrl+S the PDF snapshot (the modifiers must
        match exactly); true when handled. */
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    /** The view's filter factory, made on the first call and kept until the view goes. */
    plkv::FilterFactory* getFilterFactory() override;

    /** The base's handling, then the rebuild on a "guicolorscheme" change of "globalparams". */
    void editorPropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    /** Opens productPageAddress in the desktop's browser. */
    void openProductPage() override;
    void hideOverlay() override;

    /** The level meters' step (and the visible animations of the sections). */
    void refreshTick() override;
    bool blocksUndoClose() override { return false; }

    bool isInterestedInFileDrag (const juce::StringArray&) override { return false; }
    void filesDropped (const juce::StringArray&, int, int) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void comboBoxChanged (juce::ComboBox*) override {}

    //==============================================================================
    /** Opens the settings page centred over a dimming layer. */
    void showGlobalSettings();

    /** Whether the settings page is showing (it has a parent and is visible). */
    bool isSettingsPageShowing() const;

    /** Writes the view as one 684 x 312 pt PDF page into the user's pictures folder: "Tornel.pdf"
        or its first free numbered sibling. Returns the file, or juce::File() when nothing was
        written (no pictures folder, not writable, the write failed), which a warning then says. */
    juce::File writeSnapshot();

    /** Shows a message box of the view (asynchronously); tests may take the options instead. */
    std::function<void (const juce::MessageBoxOptions&)> alertPresenter;

    static constexpr const char* snapshotFailedTitle = "Snapshot not written.";

    /** The preset bar's bounds: its name label (x 16, width 200 inside the bar) centred on the view. */
    static juce::Rectangle<int> presetBarBounds (int viewWidthNow);

    /** The 28 corners of the settings gear (teeth of radius 10 on a body of radius 7, centred on
        the origin), before rounding. */
    static std::array<juce::Point<float>, 28> gearCorners();

    /** The gear outline with rounded corners and its round hole (even-odd). */
    static juce::Path gearIconPath();

    static constexpr const char* productPageAddress = "https://korvane.ch/plugins/tornel";
    static constexpr const char* snapshotFileName = "Tornel.pdf";

    //==============================================================================
    // Destroyed in reverse order: the controls first, the factory that sections draw with last.
    std::unique_ptr<plkv::TornelFilterFactory> filterFactory;
    TornelAudioProcessor& tornelProcessor;
    plkv::ViewDataTree paramsTree { *this };
    plkv::RadioButtonsEnumHelperVT qualityGroup;
    plkv::RadioButtonsEnumHelperVT tabGroup;

    /** The settings page and its overlay, when they exist. */
    juce::Component::SafePointer<juce::Component> settingsPage;
    std::unique_ptr<juce::Component> settingsOverlay;
    std::unique_ptr<GlobalSettingsPane> settingsPane;

    // The bottom panel's sections: one of them is the panel's child, chosen by "widescopetab".
    FrequencySection spectrumSection { this };
    OscilloscopeSection signalSection { this };
    juce::Component modulationSection { "modulation section" };
    std::unique_ptr<ModulationView> modulationView; // fills modulationSection

    juce::Label antialiasLabel { "antialias", "antialias" };
    plkv::kvKnob2 mixKnob { "mix" };
    juce::Component bottomPanel { "bottom panel" };
    plkv::ShaperSection shaperSection { this };
    plkv::IconButtonVT settingsButton { "settings button" };
    juce::TextButton settingsButtonLarge { "settings button large" };
    juce::Label titleLabel { "title", "Tornel" };
    plkv::PresetSection presetBar { this };
    plkv::IconButtonVT undoButton { "undo" };
    plkv::IconButtonVT redoButton { "redo" };
    juce::TextButton higherButton { "higher" };
    juce::TextButton highButton { "high" };
    juce::TextButton naiveButton { "naive" };
    plkv::kvKnob2 inputGainKnob { "input gain" };
    juce::Label inputLabel { "input", "input" };
    plkv::kvKnob2 outputGainKnob { "output gain" };
    juce::Label outputLabel { "output", "output" };
    juce::Label dcKillLabel { "dc kill", "dc kill" };
    FilterView filterPanel { this };
    EnvLFOSection modulatorPanel { this };
    plkv::kvKnob2 dcKillKnob { "dc kill" };
    plkv::IconButtonVT directSoloButton { "direct solo" };
    plkv::IconButtonVT shapedSoloButton { "shaped solo" };
    plkv::kvKettaTabButton spectrumTab { "SPECTRUM" };
    plkv::kvKettaTabButton signalTab { "SIGNAL" };
    plkv::kvKettaTabButton modulationTab { "MODULATION" };
    plkv::IconButtonVT enableButton { "enable" };
    plkv::TextButtonVT inputPhaseButton { "input phase" };
    juce::Label mixLabel { "mix", "mix" };
    juce::Label dirLabel { "dir", "dir" };
    juce::Label shpLabel { "shp", "shp" };
    plkv::TextButtonVT outputPhaseButton { "output phase" };
    plkv::MeterVT inputMeter;
    plkv::MeterVT outputMeter;
    juce::TextButton maxButton { "max" };
    plkv::TextButtonVT linPhaseButton { "lin phase" };

private:
    void createChildren();
    void setUpControls();
    void setUpMeter (plkv::MeterVT& meter, const juce::Identifier& key);
    void registerCallbacks();
    void showBottomSection (const juce::var& value);
    void placeBottomSections();
    void updateUndoButtons(); // from canUndoStep and canRedoStep
    void startColourSchemeRebuild();

    bool rebuildPosted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TornelGUI)
};
