/*
 * Builds a settings page whose controls edit one shared property tree, and puts it over a view on
 * top of a dimming layer. The three toggles are bound straight to tree properties; the four combo
 * boxes go through showSetting (tree to box) and comboBoxChanged with writeSetting (box to tree),
 * and the two directions end because an equal value is not written again. Box changes are
 * announced asynchronously, so a handler sees the settled text. Buttons open external documents,
 * and a failure ends in an alert. Closing must reach the editor while the page still has its
 * parent.
 */
#include "gui/editor/SettingsPane.h"

#include "core/DataFolders.h"
#include "core/GlobalSettings.h"
#include "core/Keys.h"
#include "core/PluginProcessor.h"
#include "core/RangeTable.h"
#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/OpenExternally.h"
#include "gui/toolkit/PluginEditor.h"
#include "gui/toolkit/ViewUpdates.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

using GK = plkv::GlobalKeySet;
using CK = plkv::ColourKeys;

namespace
{

// Stands between number and unit in the boxes. Number parsing stops at it as at any other
// non-numeric character, so the shown text can be read back directly.
const juce::String thinSpace = juce::String::charToString (static_cast<juce::juce_wchar> (0x2009));

const char* const tooltipsTip = "Display tooltips on many controls after hovering with the mouse pointer for a while.";
const char* const updateTip = "Launch your default browser to check online for updates to the plugin.";
const char* const manualTip = "Open the Tornel manual in the default PDF reader.";
const char* const websiteTip = "Open the Korvane homepage in your default browser.";
const char* const guiScaleTip =
    "The scale at which to draw the user interface. On windows, tweaking this setting helps to work around scaling problems in "
    "various hosts. Changing the scale might lead to a bad window size. In that case reopen the plugin editor window. ";
const char* const redrawRateTip = "The number of interface redraws per second. A slow computer might not be able to reach high "
                                  "rates. High refresh rates will only work well with small host audio buffer sizes.";
const char* const colourSchemeTip =
    "Choose the dark or bright color scheme. Advanced users can create their own custom scheme as explained in the manual.";
const char* const midiChannelTip = "The midi channel to react to.";
const char* const lfoSyncTip = "Sync LFO position to the global host timeline.\n\nThis makes LFOs recalculate their position every "
                               "time the host time jumps.\n\n**Note:** Some hosts might not send accurate time information.";
const char* const cycleTip = "Make the preset cycle buttons go through the entire preset folder structure instead of cycling "
                             "inside the current folder.";

/** A stored number as the page shows it: in single precision, truncated towards zero. Values that
    no int holds (non-finite, huge) show as 0 or the nearest int. */
int truncatedForDisplay (const juce::var& value)
{
    // Text converts through its leading number, so both 125.7 and "125.7" end up as 125 below.
    const auto f = static_cast<float> (static_cast<double> (value));

    // Converting NaN to int is undefined, and both range tests below would let it through because
    // comparisons with NaN are false.
    if (std::isnan (f))
        return 0;

    // This is the largest float below 2^31. The next one up is 2^31 itself, which no int holds, so
    // everything from here on is pinned.
    if (f >= 2147483520.0f)
        return std::numeric_limits<int>::max();

    if (f <= -2147483648.0f)
        return std::numeric_limits<int>::min();

    // The cast drops the fraction towards zero: 99.9 shows as 99 and -0.5 as 0.
    return static_cast<int> (f);
}

/** The MIDI channel box's item for a stored channel: 0 "all", 1..16, clamped. */
int midiChannelPosition (const juce::var& value)
{
    // Limited as a double first: an absurd stored number must not overflow the int conversion.
    const auto channel = value.isString() ? value.toString().getDoubleValue() : static_cast<double> (value);

    // jlimit compares and so would hand NaN on unchanged to the int cast.
    if (std::isnan (channel))
        return 0;

    // The result is also the item index, since "all" sits at index 0 and channel n at index n. A
    // stored 3.7 gives 3, -4 gives 0 and 99 gives 16.
    return static_cast<int> (juce::jlimit (static_cast<double> (plkv::pr::midiChannel.minimum),
                                           static_cast<double> (plkv::pr::midiChannel.maximum), channel));
}

/** A box's text read as a number from its start, in single precision, limited to [lo, hi]. A text
    without a leading number reads as 0; "nan" too, so it cannot slip past the limits. */
double readLimited (const juce::String& text, double lo, double hi)
{
    // readDoubleValue moves this pointer past what it could read and ignores the rest, so "125 %"
    // and "125" both give 125.
    auto p = text.getCharPointer();
    auto f = static_cast<float> (juce::CharacterFunctions::readDoubleValue (p));

    if (std::isnan (f))
        f = 0.0f;

    // The limits apply after parsing, so text without a number becomes 0 and is then raised to lo
    // if that is higher. The result keeps single precision: 33.3 comes back as about 33.2999992.
    return static_cast<double> (juce::jlimit (static_cast<float> (lo), static_cast<float> (hi), f));
}

/** Whether writing `value` over `stored` would change the setting. The settings file hands values
    back as text, so "125" and 125.0 are the same number; a text that is no number is never equal
    to a number. */
bool isSameSetting (const juce::var& stored, const juce::var& value)
{
    // Text settings such as the scheme name compare as exact text, including case. Numbers take
    // the path below.
    if (value.isString())
        return stored.toString() == value.toString();

    double storedNumber = 0.0;

    if (stored.isString())
    {
        // The local copy keeps the characters alive while p walks through them.
        const auto text = stored.toString();
        auto p = text.getCharPointer();
        storedNumber = juce::CharacterFunctions::readDoubleValue (p);

        // An unmoved pointer means no number was found, as with empty text. Anything but
        // whitespace after the number also disqualifies it: "125 " equals 125, while "125x" does
        // not and is overwritten.
        if (p == text.getCharPointer() || p.findEndOfWhitespace().isNotEmpty())
            return false;
    }
    else if (stored.isDouble() || stored.isInt() || stored.isInt64() || stored.isBool())
        storedNumber = static_cast<double> (stored);
    else
        return false;

    // The comparison is exact, without tolerance, so even a tiny difference counts as a change and
    // gets written.
    return storedNumber == static_cast<double> (value);
}

juce::Path closeIconPath()
{
    // Each diagonal of the 20 by 20 square becomes a closed outline 4 units thick, so the caller
    // fills the path and needs no stroke. The corners of those outlines are then rounded by 1.5.
    juce::Path strokes;
    strokes.addLineSegment ({ 0.0f, 0.0f, 20.0f, 20.0f }, 4.0f);
    strokes.addLineSegment ({ 0.0f, 20.0f, 20.0f, 0.0f }, 4.0f);
    return strokes.createPathWithRoundedCorners (1.5f);
}

juce::String creditsText (const juce::String& wrapperDescription)
{
    // The text is built once, in the page's constructor, so the year stays as it was then for the
    // life of the page.
    const auto year = juce::String (juce::Time::getCurrentTime().getYear());

    return wrapperDescription + "\n"
         + juce::String::fromUTF8 ("\xc2\xa9 ") + year + " " + plkv::makerFolderName + ". All rights reserved.\n"
         + "Design and DSP by " + plkv::makerFolderName + ".\n"
         + "Built with JUCE, FFTW and cairo.\n"
         + "Interface font: DejaVu Sans.";
}

} // namespace

//==============================================================================
namespace plkv
{

GUIBlocker::GUIBlocker() = default;

GUIBlocker::~GUIBlocker()
{
    // Releases the callback and whatever it captured before the base class is torn down.
    onMouseUp = nullptr;
}

void GUIBlocker::mouseUp (const juce::MouseEvent&)
{
    // The callback set by showSettingsPage ends in the page's close(), which asks the editor to
    // hide this layer, so nothing that uses the layer follows the call.
    if (onMouseUp)
        onMouseUp();
}

void GUIBlocker::paint (juce::Graphics& g)
{
    // The alpha byte 0x3f is 63 of 255, so the view beneath is darkened by about a quarter.
    g.fillAll (juce::Colour (dimColour));
}

} // namespace plkv

//==============================================================================
GlobalSettingsPane::GlobalSettingsPane (plkv::PluginEditor* owningEditor)
    : plkv::PluginComponent (owningEditor)
{
    // Comes first because the unit rewriting below and showSetting both need the boxes to hold
    // their items.
    createChildren();

    versionLabel.setText (getVersionText(), juce::dontSendNotification);
    // Without an editor the description is empty and the credits begin with a blank line.
    creditsLabel.setText (creditsText (owningEditor != nullptr ? owningEditor->getWrapperDescription() : juce::String()),
                          juce::dontSendNotification);

    setSize (pageWidth, pageHeight);
    // The rounded corners leave some pixels unpainted, so the components behind must be drawn too.
    setOpaque (false);
    setWantsKeyboardFocus (true);

    // Each item keeps its id; only the space between number and unit becomes a thin space.
    for (auto* box : { &guiScaleBox, &redrawRateBox })
        for (int i = 0; i < box->getNumItems(); ++i)
            box->changeItemText (box->getItemId (i), box->getItemText (i).replace (" ", thinSpace));

    // Listeners belong to this particular ValueTree object and not to the node it refers to. The
    // member is therefore assigned before registering, and the destructor removes the listener
    // from the same member.
    globalParams = getStateChild (GK::globalparams);
    globalParams.addListener (this);

    bindToggles();

    // The colour scheme is left out: its list is filled by rescanColourSchemes, which shows the
    // stored name itself once the items exist.
    for (auto* key : { &GK::guiscale, &GK::guirate, &GK::midich })
        showSetting (*key);

    applyColours();
}

GlobalSettingsPane::~GlobalSettingsPane()
{
    globalParams.removeListener (this);

    // The toggles are declared before globalParams and so are destroyed after it. A fresh Value
    // for each cuts the link to the tree while all members still exist.
    for (auto* toggle : { &tooltipsToggle, &lfoSyncToggle, &cycleToggle })
        toggle->getToggleStateValue().referTo (juce::Value());
}

void GlobalSettingsPane::createChildren()
{
    // Close button: a rounded cross as its only image.
    {
        juce::DrawablePath cross;
        cross.setPath (closeIconPath());
        // The icon gets its colour here, with the image; applyColours only clears the background
        // behind it.
        cross.setFill (getSchemeColour (CK::buttoncontent));
        closeButton.setImages (&cross);
        closeButton.iconInset = 1.0f;
        addAndMakeVisible (closeButton);
    }

    creditsLabel.setFont (juce::Font (14.0f));
    creditsLabel.setJustificationType (juce::Justification::centredTop);
    addAndMakeVisible (creditsLabel);

    tooltipsToggle.setButtonText ("tooltips");
    tooltipsToggle.setTooltip (tooltipsTip);
    addAndMakeVisible (tooltipsToggle);

    updateButton.setButtonText ("update check..");
    updateButton.setTooltip (updateTip);
    addAndMakeVisible (updateButton);

    manualButton.setButtonText ("view manual..");
    manualButton.setTooltip (manualTip);
    addAndMakeVisible (manualButton);

    for (auto* heading : { &globalHeading, &instanceHeading })
    {
        juce::Font font (14.0f);
        font.setExtraKerningFactor (0.03f);
        heading->setFont (font);
        heading->setJustificationType (juce::Justification::centredLeft);
    }

    addAndMakeVisible (globalHeading);

    versionLabel.setFont (juce::Font (16.0f, juce::Font::bold));
    versionLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (versionLabel);

    websiteButton.setButtonText ("Korvane website..");
    websiteButton.setTooltip (websiteTip);
    addAndMakeVisible (websiteButton);

    // Shared set-up for the four boxes. Box and label get the same tooltip, so hovering over
    // either explains the setting. Only the scale and rate boxes are editable; the other two
    // accept list entries alone.
    const auto setUpBox = [this] (juce::ComboBox& box, juce::Label& label, const char* tip, const juce::String& noSelection,
                                  bool editable) {
        box.setEditableText (editable);
        box.setJustificationType (juce::Justification::centred);
        box.setTooltip (tip);
        box.setTextWhenNothingSelected (noSelection);
        box.setTextWhenNoChoicesAvailable ("(no choices)");
        addAndMakeVisible (box);

        label.setFont (juce::Font (14.0f));
        label.setJustificationType (juce::Justification::centredRight);
        label.setTooltip (tip);
        addAndMakeVisible (label);
    };

    // Written with ordinary spaces; the constructor replaces them with thin ones so that the items
    // match the text displayTextFor produces.
    guiScaleBox.addItemList ({ "50 %", "75 %", "100 %", "125 %", "150 %", "200 %" }, 1);
    setUpBox (guiScaleBox, guiScaleLabel, guiScaleTip, "100" + thinSpace + "%", true);

    redrawRateBox.addItemList ({ "20", "30", "60" }, 1);
    setUpBox (redrawRateBox, redrawRateLabel, redrawRateTip, "20", true);

    // These two entries stand until the first rescan clears them, and remain if the editor has no
    // colour scheme object.
    colourSchemeBox.addItemList ({ "bright", "dark" }, 1);
    setUpBox (colourSchemeBox, colourSchemeLabel, colourSchemeTip, "bright", false);

    // JUCE reserves item id 0 for "nothing selected", so ids start at 1 and run one ahead of the
    // index: channel 5 has id 6 and index 5. Reading and writing this setting use the index, which
    // equals the stored channel.
    midiChannelBox.addItem ("all", 1);

    for (int channel = 1; channel <= 16; ++channel)
        midiChannelBox.addItem (juce::String (channel), channel + 1);

    setUpBox (midiChannelBox, midiChannelLabel, midiChannelTip, "all", false);

    addAndMakeVisible (instanceHeading);

    lfoSyncToggle.setButtonText ("lfo timeline sync");
    lfoSyncToggle.setTooltip (lfoSyncTip);
    addAndMakeVisible (lfoSyncToggle);

    cycleToggle.setButtonText ("cycle all presets");
    cycleToggle.setTooltip (cycleTip);
    addAndMakeVisible (cycleToggle);

    for (auto* label : { &creditsLabel, &globalHeading, &versionLabel, &guiScaleLabel, &redrawRateLabel, &colourSchemeLabel,
                         &midiChannelLabel, &instanceHeading })
        label->setEditable (false);

    // The toggles are not registered: their state value is bound to the tree in bindToggles, so a
    // click needs no handler here.
    for (auto* button : std::initializer_list<juce::Button*> { &closeButton, &updateButton, &manualButton, &websiteButton })
        button->addListener (this);

    for (auto* box : std::initializer_list<juce::ComboBox*> { &guiScaleBox, &redrawRateBox, &colourSchemeBox, &midiChannelBox })
        box->addListener (this);
}

void GlobalSettingsPane::bindToggles()
{
    auto* owner = getEditor();
    // Stays null without an editor; the bindings are then made with no undo manager.
    auto* undo = owner != nullptr ? &owner->getUndoManager() : nullptr;

    const std::pair<juce::ToggleButton*, const juce::Identifier*> bindings[] = {
        { &tooltipsToggle, &GK::tooltips },
        { &lfoSyncToggle, &GK::hosttimesync },
        { &cycleToggle, &GK::cycleallpresets },
    };

    // referTo swaps the toggle's own state for the tree property, so clicks write it and outside
    // changes show without passing through showSetting. An invalid tree leaves the toggles
    // unbound.
    for (auto [toggle, key] : bindings)
        if (globalParams.isValid())
            toggle->getToggleStateValue().referTo (plkv::boundPropertyValue (globalParams, *key, undo, *this));
}

void GlobalSettingsPane::applyColours()
{
    // The general scheme colours go on first; the settings below replace them for single controls,
    // so this order matters.
    applySchemeColours (*this);

    closeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);

    for (auto* label : { &versionLabel, &creditsLabel })
        label->setColour (juce::Label::textColourId, getSchemeColour (CK::buttoncontent));

    for (auto* button : { &updateButton, &manualButton, &websiteButton })
    {
        button->setColour (juce::TextButton::buttonColourId, getSchemeColour (CK::backgroundtop));
        button->setColour (juce::TextButton::textColourOnId, getSchemeColour (CK::textmain));
        button->setColour (juce::TextButton::textColourOffId, getSchemeColour (CK::textmain));
    }

    for (auto* toggle : { &tooltipsToggle, &lfoSyncToggle, &cycleToggle })
    {
        toggle->setColour (juce::ToggleButton::textColourId, getSchemeColour (CK::textmain));
        toggle->setColour (juce::TextButton::buttonColourId, getSchemeColour (CK::backgroundtopmost));
    }
}

//==============================================================================
juce::File GlobalSettingsPane::getManualFile()
{
    const auto folder = plkv::PluginProcessor::getUserDataFolder();
    // An empty folder is passed on as an empty file, which isManualPresent turns down, instead of
    // building a path from nothing.
    return folder == juce::File() ? juce::File() : folder.getChildFile (manualFileName);
}

bool GlobalSettingsPane::isManualPresent (const juce::File& manual)
{
    if (manual == juce::File())
        return false;

    const auto path = manual.getFullPathName().toStdString();
    struct stat info {};

    // The order matters: info is filled only when stat succeeds. stat follows symbolic links, so a
    // link to a regular file counts, while a directory does not. access then checks read
    // permission for the real user.
    return ::stat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode) && ::access (path.c_str(), R_OK) == 0;
}

juce::URL GlobalSettingsPane::getUpdateCheckUrl()
{
    // The address ends in "?v=", so the version has to be appended directly as the query value.
    return juce::URL (juce::String (updateCheckAddress) + plkv::PluginProcessor::pluginVersionText);
}

juce::String GlobalSettingsPane::getVersionText()
{
    return juce::String (plkv::makerFolderName) + " " + plkv::productName + " " + plkv::PluginProcessor::pluginVersionText;
}

//==============================================================================
void GlobalSettingsPane::visibilityChanged()
{
    // Runs whenever the visible flag flips, in either direction, because the flag's new value is
    // not tested.
    rescanColourSchemes();
}

void GlobalSettingsPane::rescanColourSchemes()
{
    auto* owner = getEditor();

    if (owner == nullptr || owner->colourScheme == nullptr)
        return;

    // The notice must be asynchronous. By the time it arrives the stored scheme is back in the
    // box, whereas a synchronous one would let comboBoxChanged write the emptied text as the
    // scheme.
    colourSchemeBox.clear (juce::sendNotificationAsync);

    const auto folder = owner->colourScheme->getFolder();

    if (folder != juce::File() && folder.isDirectory())
    {
        juce::StringArray names;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.xml"))
            names.add (file.getFileNameWithoutExtension());

        // Natural order compares digit runs as numbers, so "scheme2" comes before "scheme10".
        std::sort (names.begin(), names.end(), [] (const juce::String& a, const juce::String& b) {
            return a.compareNatural (b, false) < 0;
        });

        // Combo box items need text and a non-zero id. Ids follow the list position, so a skipped
        // empty name leaves a gap but no duplicate.
        for (int i = 0; i < names.size(); ++i)
            if (names[i].isNotEmpty())
                colourSchemeBox.addItem (names[i], i + 1);
    }

    // Also puts up a stored name that has no matching file, since the box can show text that is
    // not among its items.
    showSetting (GK::guicolorscheme);
}

void GlobalSettingsPane::paint (juce::Graphics& g)
{
    // The outline is 0.87 thick and centred on its path, so insetting by half of that, 0.435,
    // keeps it inside the component. At width 420, w is 419.13. The lower bound stops tiny sizes
    // from going negative.
    const auto w = std::max (static_cast<float> (getWidth()) - 0.87f, 0.0f);
    const auto h = std::max (static_cast<float> (getHeight()) - 0.87f, 0.0f);

    juce::Path left;
    // Reaches x = 242 (0.435 + 241.565), two pixels under the right panel, which starts at 240 and
    // is painted afterwards. The overlap keeps the background from showing through at the joint.
    // Only the two left corners are rounded.
    left.addRoundedRectangle (0.435f, 0.435f, 241.565f, h, 6.0f, 6.0f, true, false, true, false);
    g.setColour (getSchemeColour (CK::backgroundtopmost));
    g.fillPath (left);

    juce::Path right;
    // At width 420 this is 179.565 wide and ends at 419.565, the same edge as the outline.
    right.addRoundedRectangle (240.0f, 0.435f, w + 0.435f - 240.0f, h, 6.0f, 6.0f, false, true, false, true);
    g.setColour (getSchemeColour (CK::backgroundtop));
    g.fillPath (right);

    // Drawn last so that the fills do not cover its inner half.
    g.setColour (getSchemeColour (CK::backgroundbottommost));
    g.drawRoundedRectangle (0.435f, 0.435f, w, h, 6.0f, 0.87f);
}

void GlobalSettingsPane::resized()
{
    // The settings column hangs from the right edge and the links from the bottom. Labels end
    // where their boxes begin, at w - 78: for the scale label, w - 148 + 70. Moving one means
    // moving the other.
    const int w = getWidth();
    const int h = getHeight();

    versionLabel.setBounds (2, 8, 246, 25);
    creditsLabel.setBounds (2, 35, 238, h - 86);
    manualButton.setBounds (68, h - 54, 104, 18);
    websiteButton.setBounds (13, h - 30, 104, 18);
    updateButton.setBounds (123, h - 30, 104, 18);
    closeButton.setBounds (w - 24, 4, 20, 20);
    instanceHeading.setBounds (w - 174, 13, 140, 17);
    midiChannelBox.setBounds (w - 78, 34, 64, 17);
    midiChannelLabel.setBounds (w - 174, 34, 96, 17);
    globalHeading.setBounds (w - 174, 61, 140, 17);
    tooltipsToggle.setBounds (w - 150, 82, 119, 18);
    lfoSyncToggle.setBounds (w - 150, 102, 130, 18);
    cycleToggle.setBounds (w - 150, 122, 130, 18);
    guiScaleLabel.setBounds (w - 148, 148, 70, 17);
    guiScaleBox.setBounds (w - 78, 148, 64, 17);
    redrawRateLabel.setBounds (w - 173, 170, 95, 17);
    redrawRateBox.setBounds (w - 78, 170, 64, 17);
    colourSchemeLabel.setBounds (w - 173, 192, 95, 17);
    colourSchemeBox.setBounds (w - 78, 192, 64, 17);
}

//==============================================================================
void GlobalSettingsPane::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key)
{
    // The relay is asked only about this page's own node. When it returns true it has taken the
    // change over and nothing is shown here; otherwise the box is updated at once.
    if (tree == globalParams && ! treeChanges.deferProperty (tree, key))
        showSetting (key);
}

juce::ComboBox* GlobalSettingsPane::boxFor (const juce::Identifier& key)
{
    // The one pairing of keys and boxes, used in both directions: showSetting looks up a box by
    // key, and comboBoxChanged tries its keys until the box matches. A further combo setting needs
    // an entry here and in that key list.
    if (key == GK::guiscale)
        return &guiScaleBox;

    if (key == GK::guirate)
        return &redrawRateBox;

    if (key == GK::guicolorscheme)
        return &colourSchemeBox;

    if (key == GK::midich)
        return &midiChannelBox;

    // Keys of the toggles end up here, and showSetting then leaves them alone.
    return nullptr;
}

juce::String GlobalSettingsPane::displayTextFor (const juce::Identifier& key) const
{
    // A missing property reads as a void value, which converts to 0. comboBoxChanged compares the
    // box's text with this result, so both must be formatted identically.
    const auto value = globalParams.getProperty (key);

    if (key == GK::guiscale)
        return juce::String (truncatedForDisplay (value)) + thinSpace + "%";

    if (key == GK::guirate)
        return juce::String (truncatedForDisplay (value));

    if (key == GK::midich)
        return midiChannelBox.getItemText (midiChannelPosition (value));

    return value.toString();
}

void GlobalSettingsPane::showSetting (const juce::Identifier& key)
{
    if (! globalParams.isValid())
        return;

    // Selected by index because the stored number is the item position. As with setText below,
    // JUCE sends a notice only if the display really changes, so showing the same value twice ends
    // the exchange.
    if (key == GK::midich)
        midiChannelBox.setSelectedItemIndex (midiChannelPosition (globalParams.getProperty (key)), juce::sendNotificationAsync);
    else if (auto* box = boxFor (key))
        box->setText (displayTextFor (key), juce::sendNotificationAsync);
}

void GlobalSettingsPane::comboBoxChanged (juce::ComboBox* box)
{
    // The order has no effect, since each box answers to a single key.
    const juce::Identifier* keys[] = { &GK::guiscale, &GK::guirate, &GK::guicolorscheme, &GK::midich };

    for (const auto* key : keys)
    {
        if (box != boxFor (*key))
            continue;

        // A setting the file does not hold shows as a stand-in ("0 %", "all"): writing that back
        // would invent a value.
        if (globalParams.isValid() && ! globalParams.hasProperty (*key) && box->getText() == displayTextFor (*key))
            return;

        // The unit is optional when typing: "125" and "125 %" both store 125, and the resulting
        // property change restores the unit. A stored 125.7 is shown as 125, and the notice that
        // follows stores 125.
        if (*key == GK::guiscale)
            writeSetting (*key, readLimited (box->getText(), plkv::GlobalSettings::minGuiScale, plkv::GlobalSettings::maxGuiScale));
        else if (*key == GK::guirate)
            writeSetting (*key, readLimited (box->getText(), plkv::GlobalSettings::minGuiRate, plkv::GlobalSettings::maxGuiRate));
        else if (*key == GK::guicolorscheme)
            writeSetting (*key, box->getText());
        else if (const int position = box->getSelectedItemIndex(); position >= 0)
            writeSetting (*key, position);

        return;
    }
}

void GlobalSettingsPane::writeSetting (const juce::Identifier& key, const juce::var& value)
{
    // The editor supplies both the lock and the undo manager, so without one nothing is written.
    auto* owner = getEditor();

    if (! globalParams.isValid() || owner == nullptr)
        return;

    // Nothing to write: the box still shows the stored value in its own form ("abc" gives 25,
    // which may be stored already).
    if (const auto* stored = globalParams.getPropertyPointer (key); stored != nullptr && isSameSetting (*stored, value))
    {
        // For "abc" with 25 stored, this puts "25 %" back. That change sends one more notice,
        // which reads 25, finds it equal and changes nothing further.
        showSetting (key);
        return;
    }

    // Held across the write. setProperty calls the tree's listeners before it returns, so
    // valueTreePropertyChanged runs under this lock as well.
    const plkv::EditorTreeLock lock (owner);
    globalParams.setProperty (key, value, &owner->getUndoManager());
}

//==============================================================================
void GlobalSettingsPane::buttonClicked (juce::Button* button)
{
    if (button == &closeButton)
        close();
    else if (button == &updateButton)
        openOrExplain (plkv::openExternally (getUpdateCheckUrl()), webPageFailedTitle);
    else if (button == &manualButton)
        openManual();
    else if (button == &websiteButton)
        openOrExplain (plkv::openExternally (juce::URL (homepageAddress)), webPageFailedTitle);
}

void GlobalSettingsPane::openOrExplain (bool opened, const char* title)
{
    if (opened)
        return;

    showAlert (juce::MessageBoxOptions()
                   .withIconType (juce::MessageBoxIconType::WarningIcon)
                   .withTitle (title)
                   .withMessage (plkv::describeOpenFailure())
                   .withButton (" OK ")
                   .withAssociatedComponent (this));
}

void GlobalSettingsPane::openManual()
{
    // The manual is only ever handed to the desktop's opener as a document: never run, never
    // put on a shell command line.
    const auto manual = getManualFile();

    if (isManualPresent (manual))
    {
        // The file was found, so a failure here concerns opening it and gets a different title
        // from the missing-file alert below.
        openOrExplain (plkv::openExternally (manual), manualFailedTitle);
        return;
    }

    showAlert (juce::MessageBoxOptions()
                   .withIconType (juce::MessageBoxIconType::WarningIcon)
                   .withTitle (manualMissingTitle)
                   .withMessage (manualMissingMessage)
                   .withButton (" OK ")
                   .withAssociatedComponent (this));
}

void GlobalSettingsPane::showAlert (const juce::MessageBoxOptions& options)
{
    // The presenter is static, so once set it receives the alerts of every page. The default
    // window is asynchronous and has no callback: the caller continues at once and learns nothing
    // of the answer.
    if (alertPresenter)
        alertPresenter (options);
    else
        juce::AlertWindow::showAsync (options, nullptr);
}

void GlobalSettingsPane::close()
{
    // Must precede the removal below, because the editor is found by walking up the parents. On a
    // page without a parent both steps do nothing, so closing twice is harmless.
    if (auto* owner = findParentComponentOfClass<plkv::PluginEditor>())
        owner->hideOverlay();

    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
}

//==============================================================================
void showSettingsPage (juce::Component& view, std::unique_ptr<juce::Component>& overlay, GlobalSettingsPane& page)
{
    // The slot is typed as a plain component and may hold some other overlay; the cast yields null
    // for that as well as for an empty slot.
    auto* blocker = dynamic_cast<plkv::GUIBlocker*> (overlay.get());

    if (blocker == nullptr)
    {
        // Takes the old overlay out of the view before the assignment below destroys it.
        if (overlay != nullptr)
            view.removeChildComponent (overlay.get());

        overlay = std::make_unique<plkv::GUIBlocker>();
        blocker = static_cast<plkv::GUIBlocker*> (overlay.get());
    }

    // Both may be children already (a second opening): then only toFront moves them up.
    view.addAndMakeVisible (*blocker);
    // The layer is raised first and the page later, which leaves the page on top. Passing false
    // keeps the layer from taking the keyboard focus.
    blocker->toFront (false);
    view.addAndMakeVisible (page);
    blocker->setBounds (view.getLocalBounds());
    // Centres within the parent, so the page must already be a child of the view. In an 800 by 600
    // view a 420 by 222 page lands at (190, 189).
    page.centreWithSize (page.getWidth(), page.getHeight());
    page.toFront (true);

    // Set anew on each opening, so the layer refers to the page just shown. The layer sits in a
    // slot owned elsewhere and may outlive the page; the SafePointer turns null when the page is
    // deleted.
    blocker->onMouseUp = [safePage = juce::Component::SafePointer<GlobalSettingsPane> (&page)] {
        if (safePage != nullptr && safePage->isVisible())
            safePage->close();
    };
}
