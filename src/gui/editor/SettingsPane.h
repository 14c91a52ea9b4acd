#pragma once

#include "gui/toolkit/BoundButtons.h"
#include "gui/toolkit/ComboBoxes.h"
#include "gui/toolkit/PluginComponent.h"
#include "gui/toolkit/ViewUpdates.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace plkv
{

class PluginEditor;

/*  The dimming layer under the settings page: it covers the whole view, darkens it and turns a
    click anywhere outside the page into onMouseUp. Message thread.
*/
class GUIBlocker : public juce::Component
{
public:
    GUIBlocker();
    ~GUIBlocker() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Called on every mouse-up over the layer; empty until set. */
    std::function<void()> onMouseUp;

    static constexpr juce::uint32 dimColour = 0x3f000000;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUIBlocker)
};

} // namespace plkv

/*  The settings and information page: the settings shared by every instance ("globalparams":
    tooltips, gui scale, redraw rate, colour scheme, LFO timeline sync, preset cycling, MIDI
    channel), the product's version and credits, and the update check, manual and website links.

    The main view owns one page from its construction on and shows it over a GUIBlocker
    (showSettingsPage). Closing removes the page from the view but leaves it flagged visible, so
    the scheme list, rescanned on every change of that flag, is read on the first opening in each
    view only.

    Every edit goes into "globalparams" through the processor's undo manager; a value equal to
    the stored one (numerically, since the settings file hands values back as text) is not
    written. The display follows "globalparams" while the page exists, shown or not: the boxes
    take a changed setting with an asynchronous change notice, and the box handler then writes
    back the value as the box reads it (limited to the box's range). Message thread.
*/
class GlobalSettingsPane : public juce::Component,
                           public plkv::PluginComponent,
                           public juce::Button::Listener,
                           public juce::ComboBox::Listener
{
public:
    /** Builds the page for the editor (the main view), which must outlive it. */
    explicit GlobalSettingsPane (plkv::PluginEditor* owningEditor);
    ~GlobalSettingsPane() override;

    //==============================================================================
    /** Rescans the colour scheme list. */
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Shows a changed setting of the page's "globalparams" node; other trees are ignored. */
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;

    /** The closing action: the editor's hideOverlay (the dimming layer goes), then the page leaves
        its parent, keeping its visible flag. */
    void close();

    /** Fills the colour scheme box from the "*.xml" files directly in the editor's scheme folder
        (names without extension, natural order ignoring case, ids from 1), then shows the stored
        scheme. Nothing without a colour scheme in the editor. */
    void rescanColourSchemes();

    /** "Tornel Manual.pdf" in the per-user data folder (juce::File() without one). */
    static juce::File getManualFile();

    /** Whether the manual can be opened: a regular file that this user can read. */
    static bool isManualPresent (const juce::File& manual);

    /** The update-check page with the plug-in version as query value "v". */
    static juce::URL getUpdateCheckUrl();

    /** "<maker> <product> <version>". */
    static juce::String getVersionText();

    /** Where alerts go instead of JUCE's asynchronous alert window while it is set (tests). */
    static inline std::function<void (const juce::MessageBoxOptions&)> alertPresenter;

    static constexpr int pageWidth = 420;
    static constexpr int pageHeight = 222;

    static constexpr const char* homepageAddress = "https://korvane.ch/";
    static constexpr const char* updateCheckAddress = "https://korvane.ch/plugins/tornel/update-check?v=";
    static constexpr const char* manualFileName = "Tornel Manual.pdf";
    static constexpr const char* manualMissingTitle = "Manual pdf file not found.";
    static constexpr const char* manualFailedTitle = "The manual could not be opened.";
    static constexpr const char* webPageFailedTitle = "The web page could not be opened.";
    static constexpr const char* manualMissingMessage =
        "Please run the Tornel installer again to re-install the manual pdf to the right location.";

    //==============================================================================
    // Children in order of creation.
    plkv::IconButtonVT closeButton { "close button" };
    juce::Label creditsLabel { "credits" };
    juce::ToggleButton tooltipsToggle { "tooltips" };
    juce::TextButton updateButton { "update check.." };
    juce::TextButton manualButton { "view manual.." };
    juce::Label globalHeading { "GLOBAL", "GLOBAL" };
    juce::Label versionLabel { "version" };
    juce::TextButton websiteButton { "Korvane website.." };
    plkv::ComboBoxLargeItems guiScaleBox { "gui scale" };
    juce::Label guiScaleLabel { "gui scale", "gui scale" };
    plkv::ComboBoxLargeItems redrawRateBox { "redraw rate" };
    juce::Label redrawRateLabel { "redraw rate", "redraw rate" };
    plkv::ComboBoxLargeItems colourSchemeBox { "color scheme" };
    juce::Label colourSchemeLabel { "color scheme", "color scheme" };
    plkv::ComboBoxVT midiChannelBox { "midi channel" };
    juce::Label midiChannelLabel { "midi channel", "midi channel" };
    juce::Label instanceHeading { "INSTANCE", "INSTANCE" };
    juce::ToggleButton lfoSyncToggle { "lfo timeline sync" };
    juce::ToggleButton cycleToggle { "cycle all presets" };

private:
    void createChildren();
    void bindToggles();
    void applyColours();
    juce::ComboBox* boxFor (const juce::Identifier& key);
    juce::String displayTextFor (const juce::Identifier& key) const;
    void showSetting (const juce::Identifier& key);
    void writeSetting (const juce::Identifier& key, const juce::var& value);
    void openManual();
    void showAlert (const juce::MessageBoxOptions& options);

    /** After an attempt to open something: when it failed, says why (the missing opener). */
    void openOrExplain (bool opened, const char* title);

    juce::ValueTree globalParams;
    plkv::TreeChangeRelay treeChanges { *this, this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlobalSettingsPane)
};

/** Opens the page over `view`: a GUIBlocker in `overlay` (made when the slot is empty) over the
    whole view, the page centred on top of it with the keyboard focus; a mouse-up on the layer
    closes a page whose visible flag is set. */
void showSettingsPage (juce::Component& view, std::unique_ptr<juce::Component>& overlay, GlobalSettingsPane& page);
