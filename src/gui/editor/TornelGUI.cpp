#include "gui/editor/TornelGUI.h"

#include "core/DataFolders.h"
#include "core/Keys.h"
#include "core/RangeTable.h"
#include "filters/FilterFactory.h"
#include "gui/editor/PdfSnapshot.h"
#include "gui/editor/PresetManager.h"
#include "gui/editor/ProductColourKeys.h"
#include "gui/modulation/ModulationView.h"
#include "gui/editor/SettingsPane.h"
#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/Icons.h"
#include "gui/toolkit/OpenExternally.h"
#include "gui/toolkit/ScalablePluginEditor.h"
#include "gui/toolkit/UiFonts.h"
#include "processor/TornelAudioProcessor.h"

#include <cmath>

namespace
{
using GK = plkv::GlobalKeySet;
using PK = plkv::ProcessorKeySet;
using CK = plkv::ColourKeys;
using PCK = plkv::ProductColourKeys;

// Host slots of the global controls ("parameterid").
constexpr int bypassSlot = 0, renderQualitySlot = 2, inputGainSlot = 3, inputPhaseSlot = 4, dcKillSlot = 5,
              mixSlot = 6, soloDirectSlot = 7, soloShapedSlot = 8, outputGainSlot = 9, outputPhaseSlot = 10;

// The preset bar's name label inside the bar, which the layout centres on the view.
constexpr int presetBarWidth = 250, presetNameLabelX = 16, presetNameLabelWidth = 200;

const char* const settingsTooltip = "Click this to open the plugin settings and info page.";

void setParameterId (juce::Component& c, int slot)
{
    c.getProperties().set (GK::parameterid, slot);
}

void setUpLabel (juce::Label& label)
{
    label.setFont (plkv::defaultUiFont());
    label.setJustificationType (juce::Justification::centred);
    label.setEditable (false, false, false);

    // The interface face runs wide: "antialias" fits its 56 px only slightly narrowed.
    label.setBorderSize ({ 1, 1, 1, 1 });
    label.setMinimumHorizontalScale (0.8f);
}

void setUpKnob (plkv::kvKnob2& knob)
{
    knob.setRange (0.0, 1.0);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
}
} // namespace

//==============================================================================
TornelGUI::TornelGUI (TornelAudioProcessor* owner)
    : plkv::PluginEditor (*owner),
      tornelProcessor (*owner)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    const plkv::PluginProcessor::ScopedTreeLock lock (*owner);

    // A key the scheme file already set keeps the file's colour.
    for (const auto& [key, argb] : PCK::defaults())
        colourScheme->setDefaultColour (key, juce::Colour (argb));

    createChildren();

    presetManager = std::make_unique<plkv::PresetManager> (stateTree, juce::String(), plkv::PluginProcessor::presetFileExtension,
                                                           plkv::getDataSubfolder (plkv::PluginProcessor::presetsFolderName),
                                                           GK::loadprogram, GK::exportprogram);
    presetManager->currentPresetName = stateTree.getChildWithName (GK::params).getProperty (GK::progname).toString();

    paramsTree.setTree (stateTree.getChildWithName (GK::params), &getUndoManager());

    // The title never takes a click: clicks on it reach the large settings button below.
    titleLabel.setInterceptsMouseClicks (false, false);
    setSize (viewWidth, viewHeight);
    setOpaque (true);
    setWantsKeyboardFocus (true);

    titleLabel.setColour (juce::Label::textColourId, getSchemeColour (CK::texttitle));

    // Read once more, so a file value wins over every default and OKHSL sources are recorded.
    colourScheme->loadFromFile (globalParams.getProperty (GK::guicolorscheme).toString());

    modulationView = std::make_unique<ModulationView> (this);
    modulationSection.addAndMakeVisible (*modulationView);

    setUpControls();
    registerCallbacks();

    // The settings page lives as long as the view, hidden until the first opening.
    settingsPane = std::make_unique<GlobalSettingsPane> (this);
    settingsPage = settingsPane.get();
    addChildComponent (*settingsPane);
}

TornelGUI::~TornelGUI()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    holdTreeLockUntilDestroyed();

    getUndoManager().removeChangeListener (this);
    onHeldEditsChange = nullptr;
    paramsTree.propertyCallbacks.clear();
    settingsOverlay.reset();
    settingsPane.reset();
}

//==============================================================================
void TornelGUI::createChildren()
{
    for (auto* label : { &antialiasLabel, &inputLabel, &outputLabel, &dcKillLabel, &mixLabel, &dirLabel, &shpLabel })
        setUpLabel (*label);

    for (auto* knob : { &mixKnob, &inputGainKnob, &outputGainKnob, &dcKillKnob })
        setUpKnob (*knob);

    titleLabel.setFont (juce::Font (plkv::uiTypefaceName, 23.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setEditable (false, false, false);

    settingsButtonLarge.setButtonText ({});
    settingsButtonLarge.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00ffffffu));
    settingsButtonLarge.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0x004444ffu));

    higherButton.setButtonText ("higher");
    highButton.setButtonText ("high");
    naiveButton.setButtonText ("naive");
    maxButton.setButtonText ("max");

    // One vertical segmented group: max, higher, high, naive from top to bottom.
    maxButton.setConnectedEdges (juce::Button::ConnectedOnBottom);
    higherButton.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    highButton.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    naiveButton.setConnectedEdges (juce::Button::ConnectedOnTop);

    directSoloButton.setButtonText ("s");
    shapedSoloButton.setButtonText ("s");
    enableButton.setButtonText ("E");
    inputPhaseButton.setButtonText (juce::String::fromUTF8 ("\xc3\x98"));
    outputPhaseButton.setButtonText (juce::String::fromUTF8 ("\xc3\x98"));
    linPhaseButton.setButtonText (juce::String::fromUTF8 ("lin-\xc3\x98"));

    // Children in stacking order: a later child lies above an earlier one.
    addAndMakeVisible (antialiasLabel);
    addAndMakeVisible (mixKnob);
    addAndMakeVisible (bottomPanel);
    addAndMakeVisible (shaperSection);
    addAndMakeVisible (settingsButton);
    addAndMakeVisible (settingsButtonLarge);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (presetBar);
    addAndMakeVisible (undoButton);
    addAndMakeVisible (redoButton);
    addAndMakeVisible (higherButton);
    addAndMakeVisible (highButton);
    addAndMakeVisible (naiveButton);
    addAndMakeVisible (inputGainKnob);
    addAndMakeVisible (inputLabel);
    addAndMakeVisible (outputGainKnob);
    addAndMakeVisible (outputLabel);
    addAndMakeVisible (dcKillLabel);

    filterPanel.setBounds (258, 29, 198, 129);
    addAndMakeVisible (filterPanel);
    addAndMakeVisible (modulatorPanel);
    addAndMakeVisible (dcKillKnob);
    addAndMakeVisible (directSoloButton);
    addAndMakeVisible (shapedSoloButton);

    // The tabs keep these bounds: the layout never moves them. Together they span the bottom
    // panel's width, directly above it.
    spectrumTab.setBounds (258, 159, 103, 22);
    signalTab.setBounds (361, 159, 88, 22);
    modulationTab.setBounds (449, 159, 131, 22);

    for (auto* tab : { &spectrumTab, &signalTab, &modulationTab })
    {
        tab->setButtonText (tab->getName());
        tab->setConnectedEdges (juce::Button::ConnectedOnBottom);
        tab->insetTop = true;
        tab->insetLeft = tab != &spectrumTab;
        tab->insetRight = tab != &modulationTab;
        addAndMakeVisible (*tab);
    }

    addAndMakeVisible (enableButton);
    addAndMakeVisible (inputPhaseButton);
    addAndMakeVisible (mixLabel);
    addAndMakeVisible (dirLabel);
    addAndMakeVisible (shpLabel);
    addAndMakeVisible (outputPhaseButton);
    addAndMakeVisible (inputMeter);
    addAndMakeVisible (outputMeter);
    addAndMakeVisible (maxButton);
    addAndMakeVisible (linPhaseButton);
}

void TornelGUI::setUpMeter (plkv::MeterVT& meter, const juce::Identifier& key)
{
    meter.bottomLevel = -48.0f;
    meter.topLevel = 12.0f;
    meter.restLevel = -48.0f;
    meter.level[0] = meter.displayedPeak[0] = meter.heldPeak[0] = -48.0f;
    meter.holdTime = 1.0f;
    meter.decayRate = 30.0f;
    meter.labelWidth = 10.0f;

    // (text, level, tick length): the 0 dB mark is the longer one.
    meter.addScaleLabel ("6", 6.0f, 8.0f);
    meter.addScaleLabel ("6", -6.0f, 8.0f);
    meter.addScaleLabel ("12", -12.0f, 8.0f);
    meter.addScaleLabel ("24", -24.0f, 8.0f);
    meter.addScaleLabel ("0", 0.0f, 10.0f);

    meter.backgroundColour = getSchemeColour (CK::dispbackground);
    meter.foregroundColour = getSchemeColour (CK::dispruler);
    meter.zones = true;
    meter.zoneLevel1 = -6.0f;
    meter.zoneLevel2 = 0.0f;
    meter.zoneColour1 = getSchemeColour (PCK::gainmeterlow);
    meter.zoneColour2 = getSchemeColour (PCK::gainmetermed);
    meter.zoneColour3 = getSchemeColour (PCK::gainmeterhigh);

    meter.resized();
    meter.bind (paramsTree.tree, key);
}

void TornelGUI::setUpControls()
{
    auto& undo = getUndoManager();
    auto& params = paramsTree.tree;

    // Knobs.
    const struct
    {
        plkv::kvKnob2& knob;
        const juce::Identifier& key;
        const plkv::ParameterRange& range;
        int slot;
        const char* tooltip;
    } knobs[] {
        { inputGainKnob, PK::inputgain, plkv::pr::ioGain, inputGainSlot,
          "Input gain. The incoming audio is boosted/cut by the set amount. This happens before any other processing. "
          "For the shaper to work well, the audio needs to have a good level." },
        { outputGainKnob, PK::outputgain, plkv::pr::ioGain, outputGainSlot,
          "**Output gain** in dB. Applied before the output meter." },
        { dcKillKnob, PK::dckillerfreq, plkv::pr::dcKillFreq, dcKillSlot,
          "**DC kill filter frequency**. This uses a 12dB/oct highpass filter with very low cutoff frequency. At the "
          "minimum value, the filter is completely bypassed." },
        { mixKnob, PK::drywetmix, plkv::pr::percent, mixSlot,
          "Adjust the **mix** between the signal processed by the shaper engine and the direct signal." },
    };

    for (const auto& k : knobs)
    {
        k.knob.attachWithParamRange (params, k.key, &k.range, &undo);
        k.knob.setTooltip (juce::String::fromUTF8 (k.tooltip));
        setParameterId (k.knob, k.slot);
    }

    // The mix knob resets to a fully shaped signal.
    mixKnob.setDefaultValue (100.0);

    // Scheme colours of the small buttons.
    const auto offColour = getSchemeColour (CK::backgroundtopmost);
    const auto onColour = getSchemeColour (CK::selectionmain);
    const auto contentColour = getSchemeColour (CK::buttoncontent);

    for (juce::Button* b : std::initializer_list<juce::Button*> { &inputPhaseButton, &outputPhaseButton, &directSoloButton,
                                                                  &shapedSoloButton, &maxButton, &higherButton, &highButton,
                                                                  &naiveButton, &linPhaseButton })
    {
        b->setColour (juce::TextButton::buttonColourId, offColour);
        b->setColour (juce::TextButton::buttonOnColourId, onColour);
        b->setColour (juce::TextButton::textColourOffId, contentColour);
        b->setColour (juce::TextButton::textColourOnId, contentColour);
    }

    enableButton.setColour (juce::TextButton::buttonColourId, getSchemeColour (CK::backgroundtop));

    for (auto* b : { &settingsButton, &undoButton, &redoButton })
        b->setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000u));

    for (auto* label : { &antialiasLabel, &inputLabel, &outputLabel, &dcKillLabel, &mixLabel, &dirLabel, &shpLabel })
        label->setColour (juce::Label::textColourId, getSchemeColour (CK::textmain));

    // Phase and linear-phase switches: the button toggles itself and mirrors its state into the
    // property through the undo manager; a tree change shows at once.
    const struct
    {
        plkv::TextButtonVT& button;
        const juce::Identifier& key;
        int slot;
        const char* tooltip;
    } switches[] {
        { inputPhaseButton, PK::inputphase, inputPhaseSlot,
          "**Input phase** button. \nWhen enabled, the input audio is phase switched. If the shaper engine has an "
          "asymmetrical shape, switching the phase makes a big difference." },
        { outputPhaseButton, PK::outputphase, outputPhaseSlot,
          "**Output phase** button. \nWhen enabled, the output audio is phase switched. Usually this makes no audible "
          "difference, but if multiple tracks are mixed, adjusting the phase can affect the mix result." },
        { linPhaseButton, PK::linphaseprocessing, -1,
          "Use linear phase oversampling. This leads to cleaner results, and leaves the dry signal untouched but adds a "
          "few ms of latency.\nThe naive mode is always latency free and linear phase.\n\n**Note**: This setting does not "
          "affect user filters!" },
    };

    for (const auto& s : switches)
    {
        s.button.setClickingTogglesState (true);
        s.button.setToggleState (static_cast<bool> (params.getProperty (s.key)), juce::dontSendNotification);
        s.button.undoManager = &undo;
        s.button.key = s.key;
        s.button.tree = params;
        s.button.setTooltip (juce::String::fromUTF8 (s.tooltip));

        if (s.slot >= 0)
            setParameterId (s.button, s.slot);
    }

    // Solo and enable buttons: their clicks write, the property callbacks show.
    directSoloButton.setTooltip ("**Direct signal solo** button. Enable to feed just the direct signal to the output.");
    shapedSoloButton.setTooltip ("**Shaped signal solo** button. Enable to feed just the shaped signal to the output.");
    enableButton.setTooltip ("Enable plugin audio processing. When disabled, the audio goes through the plugin unaltered. "
                             "Supported hosts hook up plugin bypass to this button.");
    setParameterId (directSoloButton, soloDirectSlot);
    setParameterId (shapedSoloButton, soloShapedSlot);
    setParameterId (enableButton, bypassSlot);
    enableButton.setClickingTogglesState (true);

    const auto toggle = [this] (const juce::Identifier& key, const juce::Identifier& exclusive)
    {
        const plkv::PluginProcessor::ScopedTreeLock lock (tornelProcessor);
        auto& tree = paramsTree.tree;
        const bool now = ! static_cast<bool> (tree.getProperty (key));
        tree.setProperty (key, now, &getUndoManager());

        if (now && exclusive.isValid())
            tree.setProperty (exclusive, false, &getUndoManager());
    };

    enableButton.onClick = [toggle] { toggle (GK::bypass, {}); };
    directSoloButton.onClick = [toggle] { toggle (PK::solodirect, PK::soloshaped); };
    shapedSoloButton.onClick = [toggle] { toggle (PK::soloshaped, PK::solodirect); };

    // Quality buttons: one radio group on "renderquality", all standing for host slot 2.
    const struct
    {
        juce::TextButton& button;
        int value;
        const char* tooltip;
    } qualities[] {
        { maxButton, 3, "Maximum quality processing of the shaper engine. \nThe shaper algorithms use antiderivative "
                        "antialiasing and 8x oversampling." },
        { higherButton, 0, "Higher quality processing of the shaper engine. \nThe shaper algorithms use antiderivative "
                           "antialiasing and 4x oversampling." },
        { highButton, 1, "High quality processing of the shaper engine. \nThe shaper algorithms use antiderivative "
                         "antialiasing and 2x oversampling." },
        { naiveButton, 2, "Naive quality of the shaper engine. \nNothing is done to prevent aliasing.\nThis is only "
                          "useful for testing/forcing digital aliasing noise." },
    };

    for (const auto& q : qualities)
    {
        q.button.setTooltip (q.tooltip);
        setParameterId (q.button, renderQualitySlot);
        qualityGroup.addButton (&q.button, q.value);
    }

    qualityGroup.attach (params, PK::renderquality, &undo);

    // Bottom-panel tabs: a tab switch is an undoable write.
    tabGroup.addButton (&spectrumTab, 0);
    tabGroup.addButton (&signalTab, 1);
    tabGroup.addButton (&modulationTab, 2);
    tabGroup.attach (params, PK::widescopetab, &undo);

    // Settings, undo and redo.
    settingsButton.setTooltip (settingsTooltip);
    settingsButtonLarge.setTooltip (settingsTooltip);
    settingsButton.onClick = [this] { showGlobalSettings(); };
    settingsButtonLarge.onClick = [this] { showGlobalSettings(); };

    // On Linux the command key is Ctrl: the tooltips name it.
    undoButton.setTooltip ("**Undo** the last step. \nShortcut: Ctrl/Cmd-Z");
    redoButton.setTooltip ("**Redo** the last undo step.\nShortcut Shift-Ctrl/Cmd Z, Ctrl/Cmd Y");
    undoButton.onClick = [this] { undoLastStep(); };
    redoButton.onClick = [this] { redoLastStep(); };

    // Icons.
    {
        auto gear = std::make_unique<juce::DrawablePath>();
        gear->setPath (gearIconPath());
        gear->setFill (contentColour);
        settingsButton.setImages (gear.get());
        settingsButton.iconInset = 0.0f;
    }
    {
        std::unique_ptr<juce::Drawable> arrow;
        plkv::makeUndoRedoIcon (arrow, false, contentColour);
        undoButton.setImages (arrow.get());
        plkv::makeUndoRedoIcon (arrow, true, contentColour);
        redoButton.setImages (arrow.get());
        undoButton.iconInset = redoButton.iconInset = 1.0f;
    }
    {
        auto power = plkv::makePowerIcon (contentColour);
        enableButton.setImages (power.get());
        enableButton.iconInset = 1.5f;
    }

    for (auto* solo : { &directSoloButton, &shapedSoloButton })
    {
        auto speaker = plkv::makeSpeakerIcon (contentColour);
        solo->setImages (speaker.get());
        solo->iconInset = 0.5f;
    }

    for (auto* b : { &settingsButton, &undoButton, &redoButton, &enableButton, &directSoloButton, &shapedSoloButton })
        b->resized();

    // The arrows show the history with held edits in it: a held click lights the undo arrow.
    updateUndoButtons();
    undo.addChangeListener (this);
    onHeldEditsChange = [this] { updateUndoButtons(); };

    // Level meters.
    setUpMeter (inputMeter, GK::inputmeter);
    setUpMeter (outputMeter, GK::outputmeter);
    inputMeter.edgeLeft = true;
    outputMeter.edgeRight = outputMeter.edgeBottom = true;

    // The input meter covers its area when its background does.
    inputMeter.setOpaque (getSchemeColour (CK::dispbackground).isOpaque());
    outputMeter.setOpaque (false);
}

void TornelGUI::registerCallbacks()
{
    paramsTree.addPropertyCallback (PK::solodirect, [this] (const juce::var& v) {
        directSoloButton.setToggleState (static_cast<bool> (v), juce::dontSendNotification);
    });

    paramsTree.addPropertyCallback (PK::soloshaped, [this] (const juce::var& v) {
        shapedSoloButton.setToggleState (static_cast<bool> (v), juce::dontSendNotification);
    });

    // Lit while processing is enabled.
    paramsTree.addPropertyCallback (GK::bypass, [this] (const juce::var& v) {
        enableButton.setToggleState (! static_cast<bool> (v), juce::dontSendNotification);
    });

    paramsTree.addPropertyCallback (PK::widescopetab, [this] (const juce::var& v) { showBottomSection (v); });

    // "naive" is always latency free and linear phase: the switch stays visible but unusable.
    paramsTree.addPropertyCallback (PK::renderquality, [this] (const juce::var& v) {
        linPhaseButton.setEnabled (static_cast<int> (v) != 2);
    });
}

void TornelGUI::showBottomSection (const juce::var& value)
{
    for (int i = bottomPanel.getNumChildComponents(); --i >= 0;)
        bottomPanel.removeChildComponent (i);

    juce::Component* section = nullptr;

    switch (static_cast<int> (value))
    {
        case 0: section = &spectrumSection; break;
        case 1: section = &signalSection; break;
        case 2: section = &modulationSection; break;
        default: return;
    }

    placeBottomSections();
    section->setVisible (true);
    bottomPanel.addAndMakeVisible (section);
}

void TornelGUI::placeBottomSections()
{
    // Hidden sections keep the panel's size too: the modulation pane lays its rows out whenever
    // the rules change, also while another section shows.
    for (auto* section : { static_cast<juce::Component*> (&spectrumSection), static_cast<juce::Component*> (&signalSection),
                           static_cast<juce::Component*> (&modulationSection) })
        section->setBounds (bottomPanel.getLocalBounds());

    if (modulationView != nullptr)
        modulationView->setBounds (modulationSection.getLocalBounds());
}

//==============================================================================
void TornelGUI::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());

    const auto fill = [&] (const juce::Identifier& key, float x, float y, float width, float height)
    {
        g.setColour (getSchemeColour (key));
        g.fillRect (x, y, width, height);
    };

    const auto marker = [&] (const juce::Identifier& key, float x, float y, float width, float height)
    {
        g.setColour (getSchemeColour (key));
        g.fillRoundedRectangle (x, y, width, height, 6.0f);
    };

    fill (CK::backgroundbottom, -2.0f, 26.0f, w + 4.0f, h - 24.0f);
    fill (CK::backgroundmiddle, -2.0f, 0.0f, w + 4.0f, 27.0f);
    fill (CK::backgroundtop, -2.0f, 28.0f, 56.0f, h - 138.0f);
    fill (CK::backgroundtop, -2.0f, h - 109.0f, 56.0f, 111.0f);
    fill (CK::backgroundtop, 55.0f, 28.0f, 202.0f, h - 26.0f);
    fill (CK::backgroundtop, 258.0f, 50.0f, 198.0f, 108.0f);
    fill (CK::backgroundtop, w - 227.0f, 50.0f, 227.0f, 108.0f);
    fill (CK::backgroundtop, 258.0f, h - 131.0f, 322.0f, 131.0f);
    fill (CK::backgroundtop, w - 103.0f, 159.0f, 105.0f, h - 157.0f);

    marker (PCK::labelmarkerinput, 16.0f, 35.0f, 32.0f, 12.0f);
    marker (PCK::labelmarkeroutput, w - 53.0f, 237.0f, 36.0f, 12.0f);
    marker (PCK::labelmarkerdirect, w - 95.5f, 205.0f, 22.0f, 12.0f);

    // The selected tab joins the bottom panel.
    for (auto* tab : { &spectrumTab, &signalTab, &modulationTab })
    {
        if (! tab->getToggleState())
            continue;

        const auto b = tab->getBounds().toFloat();
        const float joint = std::min (b.getHeight(), 2.0f);
        fill (CK::backgroundtop, b.getX(), b.getY() + b.getHeight() - joint, b.getWidth(), std::max (joint + 2.0f, 0.0f));
    }
}

//==============================================================================
juce::Rectangle<int> TornelGUI::presetBarBounds (int viewWidthNow)
{
    // Each halving truncates towards zero.
    return { viewWidthNow / 2 - presetNameLabelX - presetNameLabelWidth / 2, 5, presetBarWidth, 18 };
}

void TornelGUI::resized()
{
    const int w = getWidth(), h = getHeight();

    settingsButtonLarge.setBounds (0, 1, 140, 26);
    settingsButton.setBounds (3, 3, 22, 22);
    titleLabel.setBounds (22, 0, 125, 26);

    // The bar lays out its own children at its width first; then its name label is centred.
    presetBar.setBounds (0, 5, presetBarWidth, 18);
    presetBar.setBounds (presetBarBounds (w));

    undoButton.setBounds (presetBar.getRight() + 4, 4, 20, 20);
    redoButton.setBounds (undoButton.getRight(), 4, 20, 20);
    enableButton.setBounds (w - 24, 4, 20, 20);

    inputMeter.setBounds (0, 28, 10, 174);
    inputGainKnob.setBounds (13, 49, 38, 38);
    inputLabel.setBounds (10, 31, 44, 20);
    inputPhaseButton.setBounds (24, 87, 16, 16);

    antialiasLabel.setBounds (-1, 203, 56, 20);
    linPhaseButton.setBounds (8, 290, 38, 16);
    higherButton.setBounds (8, 238, 38, 16);
    highButton.setBounds (8, 254, 38, 16);
    naiveButton.setBounds (8, 270, 38, 16);
    maxButton.setBounds (8, 222, 38, 16);

    shaperSection.setBounds (55, 28, 202, h - 28);
    filterPanel.setBounds (258, 28, 198, 130);
    modulatorPanel.setBounds (w - 227, 28, 227, 130);
    bottomPanel.setBounds (258, h - 131, 322, 131);
    placeBottomSections();

    mixLabel.setBounds (w - 77, h - 152, 40, 20);
    mixKnob.setBounds (w - 77, h - 134, 40, 40);
    directSoloButton.setBounds (w - 93, h - 125, 16, 16);
    dirLabel.setBounds (w - 101, h - 111, 32, 20);
    shapedSoloButton.setBounds (w - 37, h - 125, 16, 16);
    shpLabel.setBounds (w - 45, h - 111, 32, 20);
    dcKillLabel.setBounds (w - 101, 233, 48, 20);
    dcKillKnob.setBounds (w - 97, h - 61, 40, 40);
    outputLabel.setBounds (w - 59, 233, 48, 20);
    outputGainKnob.setBounds (w - 55, h - 61, 40, 40);
    outputPhaseButton.setBounds (w - 43, h - 21, 16, 16);
    outputMeter.setBounds (w - 10, 159, 10, h - 159);
}

//==============================================================================
bool TornelGUI::keyPressed (const juce::KeyPress& key)
{
    using MK = juce::ModifierKeys;

    const int modifierFlags = key.getModifiers().getRawFlags();
    const int code = key.getKeyCode();

    const auto is = [code] (char letter)
    {
        return code == letter || (code <= 255 && juce::CharacterFunctions::toLowerCase (static_cast<juce::juce_wchar> (code))
                                                   == static_cast<juce::juce_wchar> (letter));
    };

    if (modifierFlags == MK::commandModifier && is ('z'))
    {
        undoButton.onClick();
        return true;
    }

    if ((modifierFlags == MK::commandModifier && is ('y')) || (modifierFlags == (MK::commandModifier | MK::shiftModifier) && is ('z')))
    {
        redoButton.onClick();
        return true;
    }

    if (modifierFlags == MK::ctrlModifier && is ('s'))
    {
        writeSnapshot();
        return true;
    }

    return false;
}

juce::File TornelGUI::writeSnapshot()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userPicturesDirectory);
    const auto preferred = folder.getChildFile (snapshotFileName);
    juce::File written;

    const auto result = folder == juce::File() || ! folder.isDirectory() ? plkv::PdfWriteResult::folderMissing
                                                                         : plkv::writeComponentPdf (*this, preferred, written);

    if (result == plkv::PdfWriteResult::written)
        return written;

    // The user asked for a file: when none came, say why and where.
    juce::String message;

    switch (result)
    {
        case plkv::PdfWriteResult::folderMissing:
            message = "The pictures folder " + folder.getFullPathName() + " does not exist.";
            break;
        case plkv::PdfWriteResult::cannotCreate:
            message = "No new file could be created in " + folder.getFullPathName() + " (" + preferred.getFileName() + " and its numbered names).";
            break;
        case plkv::PdfWriteResult::failed:
        case plkv::PdfWriteResult::written:
            message = "Writing the PDF into " + folder.getFullPathName() + " failed.";
            break;
    }

    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::WarningIcon)
                             .withTitle (snapshotFailedTitle)
                             .withMessage (message)
                             .withButton (" OK ")
                             .withAssociatedComponent (this);

    if (alertPresenter)
        alertPresenter (options);
    else
        juce::AlertWindow::showAsync (options, nullptr);

    return {};
}

//==============================================================================
plkv::FilterFactory* TornelGUI::getFilterFactory()
{
    if (filterFactory == nullptr)
        filterFactory = std::make_unique<plkv::TornelFilterFactory>();

    return filterFactory.get();
}

void TornelGUI::editorPropertyChanged (juce::ValueTree& tree, const juce::Identifier& key)
{
    plkv::PluginEditor::editorPropertyChanged (tree, key);

    if (key == GK::guicolorscheme && tree == globalParams)
        startColourSchemeRebuild();
}

void TornelGUI::startColourSchemeRebuild()
{
    // The editor base hears "globalparams" through two registrations: one rebuild per change.
    if (rebuildPosted)
        return;

    const bool settingsShowing = isSettingsPageShowing();
    juce::Component::SafePointer<plkv::ScalablePluginEditor> outer (dynamic_cast<plkv::ScalablePluginEditor*> (getParentComponent()));
    juce::Component::SafePointer<TornelGUI> self (this);
    auto* owner = &tornelProcessor;

    if (outer == nullptr)
        return;

    rebuildPosted = juce::MessageManager::callAsync ([outer, self, owner, settingsShowing] {
        // The editor may have closed meanwhile: then nothing is left to rebuild.
        if (outer == nullptr || self == nullptr || outer->getInnerEditor() != self.getComponent())
            return;

        auto view = std::make_unique<TornelGUI> (owner);

        if (settingsShowing)
            view->showGlobalSettings();

        outer->replaceInnerEditor (std::move (view));
    });
}

void TornelGUI::openProductPage()
{
    plkv::openExternally (juce::String (productPageAddress));
}

void TornelGUI::hideOverlay()
{
    if (settingsOverlay != nullptr)
    {
        removeChildComponent (settingsOverlay.get());
        settingsOverlay.reset();
    }
}

void TornelGUI::showGlobalSettings()
{
    if (settingsPane != nullptr)
        showSettingsPage (*this, settingsOverlay, *settingsPane);
}

bool TornelGUI::isSettingsPageShowing() const
{
    return settingsPage != nullptr && settingsPage->getParentComponent() != nullptr && settingsPage->isVisible();
}

void TornelGUI::refreshTick()
{
    if (spectrumSection.isVisible())
        spectrumSection.view->updateRangeAnimation();

    inputMeter.tick();
    outputMeter.tick();
    modulatorPanel.tickMeters();
}

void TornelGUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &getUndoManager())
        updateUndoButtons();
}

void TornelGUI::updateUndoButtons()
{
    const plkv::PluginProcessor::ScopedTreeLock lock (tornelProcessor);
    undoButton.setEnabled (canUndoStep());
    redoButton.setEnabled (canRedoStep());
}

//==============================================================================
std::array<juce::Point<float>, 28> TornelGUI::gearCorners()
{
    // Angles clockwise from straight up; the point at angle a and radius r is (r sin a, -r cos a).
    constexpr double degrees = juce::MathConstants<double>::pi / 180.0;
    constexpr double baseHalf = 90.0 / 7.0 + 3.5, tipHalf = 90.0 / 7.0 - 3.5;
    std::array<juce::Point<float>, 28> corners;
    int n = 0;

    const auto at = [] (double angle, double radius)
    {
        return juce::Point<float> (static_cast<float> (radius * std::sin (angle * degrees)),
                                   static_cast<float> (-radius * std::cos (angle * degrees)));
    };

    for (int k = 0; k < 7; ++k)
    {
        const double centre = k * 360.0 / 7.0;
        corners[static_cast<size_t> (n++)] = at (centre - baseHalf, 7.0);
        corners[static_cast<size_t> (n++)] = at (centre - tipHalf, 10.0);
        corners[static_cast<size_t> (n++)] = at (centre + tipHalf, 10.0);
        corners[static_cast<size_t> (n++)] = at (centre + baseHalf, 7.0);
    }

    return corners;
}

juce::Path TornelGUI::gearIconPath()
{
    const auto corners = gearCorners();
    juce::Path outline;
    outline.startNewSubPath (corners[0]);

    for (size_t i = 1; i < corners.size(); ++i)
        outline.lineTo (corners[i]);

    outline.closeSubPath();

    auto gear = outline.createPathWithRoundedCorners (0.4f);
    gear.addEllipse (-4.0f, -4.0f, 8.0f, 8.0f);
    gear.setUsingNonZeroWinding (false);
    return gear;
}
