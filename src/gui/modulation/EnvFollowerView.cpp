/*
 * Shows and edits one dynamics band. The constructor builds and lays out the controls unbound;
 * attachToData must follow to tie them to the band's tree, which from then on is the state they
 * share. An edit writes a property, and callbacks held by the binding bring stored values back to
 * the meter's marks and to the enabled state of the detection controls. The input level takes its
 * own path: the insignal property goes through showLevel and levelInDb to the meter, while
 * tickMeter, driven from outside, moves the meter on in time.
 */
#include "gui/modulation/EnvFollowerView.h"

#include "gui/modulation/ModulatorControls.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/Icons.h"
#include "gui/toolkit/PluginEditor.h"
#include "modulators/DynamicsController.h"

#include <algorithm>
#include <cmath>

namespace
{
using GK = plkv::GlobalKeySet;
using plkv::modulatorControls::makeCaption;
using plkv::modulatorControls::makeKnob;
using DK = plkv::DynamicsKeys;
using CK = plkv::ColourKeys;

// The five tip texts are constants because two components carry each of them, the value label and
// its caption, so both show the same help.
const char* const thresholdTip =
    "The **threshold level**. Once the signal level goes above the threshold level (taking the softknee value into "
    "consideration) the dynamics module will produce an output signal that is not zero.";
const char* const kneeTip = "The dB range of the **softknee** section. The higher this value the smoother the transition "
                            "from uncompressed to compressed.";
const char* const rangeTip = "The maximum **range** to detect. Once the signal rises above threshold + range, the env "
                             "detector output is constant.";
const char* const windowTip = "The **size** of the **time window** to use for signal level analysis.\nIn peak mode this is "
                              "the signal dilation (=peak hold) time. In RMS and transient modes, it is the RMS window size.";
const char* const lookaheadTip =
    "The **lookahead** time of the level detection algorithm. If above zero, the other audio going through the plugin gets "
    "delayed and this time is reported as latency to the host. Not all hosts support latency compensation and some need "
    "to restart playback to adjust.";

std::unique_ptr<plkv::DragLabelVT> makeDragLabel (const juce::String& name, const juce::String& tooltip)
{
    auto label = std::make_unique<plkv::DragLabelVT> (name);
    // Interval 0.0 leaves the slider continuous, without steps. Default values are set in
    // attachToData instead, in the parameter's own units: the threshold's -10.0 would lie outside
    // this range.
    label->setRange (0.0, 1.0, 0.0);
    label->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    label->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    label->setTooltip (tooltip);
    return label;
}

std::unique_ptr<juce::TextButton> makeModeButton (const juce::String& text, const juce::String& tooltip, int connected)
{
    auto button = std::make_unique<juce::TextButton> (text);
    button->setButtonText (text);
    button->setTooltip (tooltip);
    button->setConnectedEdges (connected);
    return button;
}

/** A knob whose value arc starts at a chosen position (the output knob's at unity gain). */
struct OriginKnob : plkv::kvKnob2
{
    using plkv::kvKnob2::kvKnob2;

    // Takes a position as positionOf returns it, not a gain value. The field is plain data, so the
    // knob has to be told to repaint.
    void setFillOrigin (float position)
    {
        bipolarOrigin = position;
        repaint();
    }
};

// Only leaves a number on the component for others to read. The value itself is bound separately,
// by the attach calls in attachToData.
void setParameterId (juce::Component& c, int slot)
{
    c.getProperties().set (GK::parameterid, slot);
}
} // namespace

EnvFollowerView::EnvFollowerView (plkv::PluginEditor* owner) : plkv::PluginComponent (owner)
{
    using B = juce::Button;

    thresholdLabel = makeDragLabel ("threshold", thresholdTip);
    windowLabel = makeDragLabel ("window", windowTip);
    attackKnob = makeKnob ("attack", "The **attack time** of the dynamics section. This sets the time the output signal takes "
                                     "to rise by 10 dB and can be used to smoothen the output signal.");
    releaseKnob = makeKnob ("release", "The **release time** of the dynamics section. This sets the time the output signal "
                                       "takes to fall by 10 dB and can be used to smoothen the output signal.");
    // Must stay an OriginKnob although the member is a plain kvKnob2 pointer: attachToData casts
    // it back with an unchecked static_cast.
    outKnob = std::make_unique<OriginKnob> ("out");
    outKnob->setRange (0.0, 1.0, 0.0);
    outKnob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    outKnob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    outKnob->setTooltip ("Output amplification factor.");
    meterSlider = std::make_unique<plkv::MeterSliderVT>();
    meterSlider->setName ("new component");
    lookaheadLabel = makeDragLabel ("lookahead", lookaheadTip);
    threshCaption = makeCaption ("new label", "thresh", juce::Justification::centredRight, thresholdTip);
    aheadCaption = makeCaption ("new label", "ahead", juce::Justification::centredRight, lookaheadTip);
    sizeCaption = makeCaption ("new label", "size", juce::Justification::centredRight, windowTip);
    kneeLabel = makeDragLabel ("softknee", kneeTip);
    kneeCaption = makeCaption ("new label", "knee\n", juce::Justification::centredRight, kneeTip);
    atCaption = makeCaption ("new label", "at", juce::Justification::centred);
    relCaption = makeCaption ("new label", "rel", juce::Justification::centred);
    outCaption = makeCaption ("new label", "out", juce::Justification::centred);

    sideChainButton = std::make_unique<juce::TextButton> ("buttonSideChain");
    sideChainButton->setButtonText ("ex");
    sideChainButton->setTooltip ("Use the sidechain/external signal for dynamics detection. This only works if set up "
                                 "properly in the host application.");
    listenButton = std::make_unique<plkv::IconButtonVT> ("buttonExtListen");
    listenButton->setButtonText ("L");
    listenButton->setTooltip ("Pre-listen to the signal at the input of the dynamics detection section.\nThe input is "
                              "directly connected to the plugin output. If **ext** is enabled, the sidechain is routed "
                              "directly to the output.");

    peakButton = makeModeButton ("peak",
                                 "**peak** hold mode: This captures fast transients and dynamics in the audio.\nPeak/Maximum "
                                 "sample values are held for the time set up by the size parameter.",
                                 B::ConnectedOnRight);
    rmsButton = makeModeButton ("rms",
                                "**rms** (root mean square): For the duration of the size parameter, squared sample values "
                                "are summed and the sum is divided by the size.\nrms mode is good for slower material and "
                                "corresponds to the energy contained in the signal.",
                                B::ConnectedOnLeft | B::ConnectedOnRight);
    transButton = makeModeButton ("trans",
                                  "**trans** mode detects transients in the audio - percussive attacks only.\nIn this mode "
                                  "the size parameter defines the scale of transients to capture. The transient mode only "
                                  "captures transients above the threshold.",
                                  B::ConnectedOnLeft | B::ConnectedOnRight);
    thruButton = makeModeButton ("thru",
                                 "**thru** mode feeds the dynamics input to the output without any processing.\n This allows "
                                 "using the sidechain input as a modulation signal in modular hosts.",
                                 B::ConnectedOnLeft);
    rangeLabel = makeDragLabel ("Range", rangeTip);
    rangeCaption = makeCaption ("Range", "range", juce::Justification::centredRight, rangeTip);

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             thresholdLabel.get(), windowLabel.get(), attackKnob.get(), releaseKnob.get(), outKnob.get(), meterSlider.get(),
             lookaheadLabel.get(), threshCaption.get(), aheadCaption.get(), sizeCaption.get(), kneeLabel.get(),
             kneeCaption.get(), atCaption.get(), relCaption.get(), outCaption.get(), sideChainButton.get(),
             listenButton.get(), peakButton.get(), rmsButton.get(), transButton.get(), thruButton.get(), rangeLabel.get(),
             rangeCaption.get() })
        addAndMakeVisible (c);

    // Setting the size runs resized() at once, and that dereferences the controls, so they must
    // all have been created by now.
    setSize (227, 108);

    // The meter: -60 to +10 dB along the width, its held peak falling at 60 dB/s.
    auto& slider = *meterSlider;
    // The slider and the meter inside it keep separate orientation flags, and both have to be set.
    slider.horizontal = true;
    slider.setSliderStyle (juce::Slider::LinearBar);
    auto& meter = *slider.meter;
    meter.horizontal = true;
    meter.topLevel = meterTop;
    meter.bottomLevel = meterBottom;
    meter.decayRate = 60.0f;
    meter.restLevel = meterBottom;
    // Both entries start at the bottom of the axis because 0 is not silence here: it means 0 dB,
    // 60 dB up an axis of 70. Afterwards showLevel feeds entry 0 only.
    meter.level[0] = meter.level[1] = meterBottom;
    meter.displayedPeak[0] = meter.displayedPeak[1] = meterBottom;
    meter.heldPeak[0] = meter.heldPeak[1] = meterBottom;
    // The text drops the minus sign, so the mark at -20 dB reads "20".
    for (int db : { 0, -20, -40, -60 })
        meter.addScaleLabel (juce::String (-db), static_cast<float> (db), 3.0f);
    meter.caption = "dB";
    meter.backgroundColour = getSchemeColour (CK::dispbackground);
    meter.foregroundColour = getSchemeColour (CK::dispruler);
    meter.barColour = getSchemeColour (CK::dispsignal);
    // The bounds were already set by setSize above, before the orientation and the labels, and
    // they do not change again here. The layout and the cached background are therefore renewed by
    // hand.
    meter.resized();
    meter.invalidateBackground();

    applySchemeColours (*this);

    // These numbers are the stored values of dynamode, and applyMode relies on thru being 3. They
    // are independent of the order of the calls and of the order on screen, where peak comes
    // first.
    modeGroup.addButton (rmsButton.get(), 1);
    modeGroup.addButton (peakButton.get(), 0);
    modeGroup.addButton (transButton.get(), 2);
    modeGroup.addButton (thruButton.get(), 3);

    // A drag label shows its text in a child juce::Label, which is reached by searching the
    // children; children of other types are passed over.
    for (auto* label : { thresholdLabel.get(), windowLabel.get(), lookaheadLabel.get(), kneeLabel.get(), rangeLabel.get() })
        for (auto* child : label->getChildren())
            if (auto* text = dynamic_cast<juce::Label*> (child))
                text->setColour (juce::Label::textColourId, getSchemeColour (CK::textmain));

    // Without this a click would leave the toggle state alone, and the property that attachToData
    // ties to that state would not change.
    sideChainButton->setClickingTogglesState (true);

    listenButton->setImages (plkv::makeSpeakerIcon (juce::Colour (0xff000000)).get());
    listenButton->setClickingTogglesState (true);
    listenButton->iconInset = 1.0f;
    // The inset was assigned after the button had received its bounds, so the icon is laid out
    // again explicitly.
    listenButton->resized();
}

EnvFollowerView::~EnvFollowerView()
{
    // Both handlers capture this. They are cleared first, while meterSlider still points to an
    // object; after its reset below the pointer is null.
    meterSlider->onBandWidthDrag = nullptr;
    meterSlider->onMarkerOffsetDrag = nullptr;

    // The controls in member order, then the group and the binding.
    thresholdLabel.reset();
    windowLabel.reset();
    attackKnob.reset();
    releaseKnob.reset();
    outKnob.reset();
    meterSlider.reset();
    lookaheadLabel.reset();
    threshCaption.reset();
    aheadCaption.reset();
    sizeCaption.reset();
    kneeLabel.reset();
    kneeCaption.reset();
    atCaption.reset();
    relCaption.reset();
    outCaption.reset();
    sideChainButton.reset();
    listenButton.reset();
    peakButton.reset();
    rmsButton.reset();
    transButton.reset();
    thruButton.reset();
    rangeLabel.reset();
    rangeCaption.reset();
}

float EnvFollowerView::levelInDb (double linear) noexcept
{
    const auto x = static_cast<float> (linear);

    // Zero, negative values and NaN all fail x > 0, which is why the test is written as a
    // negation. Positive infinity stays infinite, so that a clamp puts it at the top of a scale
    // rather than at the bottom. What remains is finite and positive, as the frexp step requires.
    if (! (x > 0.0f) || ! std::isfinite (x))
        return std::isinf (x) && x > 0.0f ? std::numeric_limits<float>::infinity() : -1000.0f;

    // x = f 2^k with f in [0.5, 1): m = 4 f in [2, 4), e = k - 2.
    int k = 0;
    const float m = 4.0f * std::frexp (x, &k);
    const auto e = static_cast<float> (k - 2);
    // The quotient approximates log2 of m on [2, 4). For x = 1, frexp gives f = 0.5 and k = 1, so
    // m = 2, e = -1, the quotient is about 1 and the sum about 0. For x = 0.1, f = 0.8 and k = -3,
    // so m = 3.2, e = -5 and the sum is about -3.32.
    const float log2x = e + (0.7114995f * m * m + 2.1369512f * m - 2.8286488f) / (0.12113383f * m * m + 1.4033582f * m + 1.0f);
    // One doubling is 20 log10 2, about 6.0206 dB, so the -3.32 of x = 0.1 becomes about -20 dB.
    return 6.0206f * log2x;
}

void EnvFollowerView::attachToData (int index, juce::ValueTree bandTree)
{
    // Without an editor the pointer is null, and ValueTree writes made with it are not recorded
    // for undo.
    auto* undo = getEditor() != nullptr ? &getEditor()->getUndoManager() : nullptr;
    binding.setTree (bandTree, undo);
    const bool bandA = index == 0;

    // Does nothing for an index other than 0, so the same sequence of attach calls below serves
    // both bands.
    const auto slot = [bandA] (juce::Component& c, int id) {
        if (bandA)
            setParameterId (c, id);
    };

    outKnob->attachWithParamRange (bandTree, GK::amp, &plkv::pr::dynamicsAmp, undo);
    // The arc starts at unity gain.
    if (const auto& r = plkv::pr::dynamicsAmp; r.minimum <= 1.0f && 1.0f <= r.maximum)
        static_cast<OriginKnob&> (*outKnob).setFillOrigin (plkv::valuecontrol::positionOf (r, 1.0f));
    outKnob->setDefaultValue (1.0);
    slot (*outKnob, 73);

    windowLabel->attachWithParamRange (bandTree, DK::windowtime, &plkv::pr::dynamicsWindow, "Size", undo);
    windowLabel->setDefaultValue (20.0);
    slot (*windowLabel, 69);

    attackKnob->attachWithParamRange (bandTree, GK::attack, &plkv::pr::dynamicsAttack, undo);
    attackKnob->setDefaultValue (10.0);
    slot (*attackKnob, 70);
    releaseKnob->attachWithParamRange (bandTree, GK::release, &plkv::pr::dynamicsRelease, undo);
    releaseKnob->setDefaultValue (100.0);
    slot (*releaseKnob, 71);

    kneeLabel->attachWithParamRange (bandTree, GK::softknee, &plkv::pr::dynamicsSoftKnee, "softknee", undo);
    kneeLabel->setDefaultValue (10.0);
    slot (*kneeLabel, 72);
    lookaheadLabel->attachWithParamRange (bandTree, GK::lookahead, &plkv::pr::dynamicsLookahead, "lookahead", undo);
    lookaheadLabel->setDefaultValue (0.0);
    slot (*lookaheadLabel, 74);

    // The threshold has two controls, this slider and thresholdLabel. They meet in the same
    // property and carry the same slot number, 68.
    meterSlider->bind (bandTree, GK::threshold, undo);
    // The two other marks only report a drag. The handlers store the value, and the softknee and
    // range callbacks further down set the mark from what was stored.
    meterSlider->onMarkerOffsetDrag = [this] (double v) { writeClamped (GK::range, v); };
    meterSlider->onBandWidthDrag = [this] (double v) { writeClamped (GK::softknee, v); };
    slot (*meterSlider, 68);

    thresholdLabel->attachWithParamRange (bandTree, GK::threshold, &plkv::pr::dynamicsThreshold, "threshold", undo);
    thresholdLabel->setDefaultValue (-10.0);
    slot (*thresholdLabel, 68);
    rangeLabel->attachWithParamRange (bandTree, GK::range, &plkv::pr::dynamicsRange, "range", undo);
    rangeLabel->setDefaultValue (static_cast<double> (plkv::pr::dynamicsRange.maximum));

    modeGroup.attach (bandTree, DK::dynamode, undo);
    // The four buttons are choices of one property, so they share one slot.
    for (auto* button : { peakButton.get(), rmsButton.get(), transButton.get(), thruButton.get() })
        slot (*button, 67);

    binding.propertyCallbacks[DK::dynamode] = [this] (const juce::var& mode) { applyMode (mode); };
    // A band stored in thru shows its detection controls disabled from the start.
    applyMode (bandTree.getProperty (DK::dynamode));

    // referTo makes the toggle state and the property one shared value: a click writes the tree,
    // and a change of the tree flips the button.
    sideChainButton->getToggleStateValue().referTo (plkv::boundPropertyValue (bandTree, GK::sidechain, undo, *this));
    listenButton->getToggleStateValue().referTo (plkv::boundPropertyValue (bandTree, GK::sidechainlisten, undo, *this));

    // Runs for changes from kneeLabel as well as from a drag on the meter, so the drawn knee
    // follows the stored value whichever control made the edit.
    binding.addPropertyCallback (GK::softknee, [this] (const juce::var& v) {
        meterSlider->bandWidth = static_cast<float> (v);
        meterSlider->repaint();
    });
    binding.addPropertyCallback (GK::range, [this] (const juce::var& v) {
        meterSlider->markerOffset = static_cast<float> (v);
        meterSlider->repaint();
    });
    binding.addPropertyCallback (GK::insignal, [this] (const juce::var& v) { showLevel (v); });
}

void EnvFollowerView::writeClamped (const juce::Identifier& key, double value)
{
    // NaN has to be refused here because std::clamp would let it through: both of its comparisons
    // are false for NaN.
    if (! binding.tree.isValid() || std::isnan (value))
        return;

    // Taken before the write and held until the function returns, so it also covers the tree
    // listeners that setProperty calls synchronously.
    const plkv::EditorTreeLock lock (this);
    // Range and knee share these limits: a drag to -3 stores 0, and one to 72 stores 60.
    binding.tree.setProperty (key, std::clamp (value, 0.0, 60.0), binding.undoManager);
}

void EnvFollowerView::applyMode (const juce::var& mode)
{
    // 3 is the number given to thruButton in the constructor. A missing property converts to 0,
    // the peak mode, and leaves the controls enabled. Lookahead, output gain and the two switches
    // are not in the list below, so they stay usable in thru.
    const bool enabled = static_cast<int> (mode) != 3;

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             thresholdLabel.get(), kneeLabel.get(), rangeLabel.get(), windowLabel.get(), threshCaption.get(),
             kneeCaption.get(), rangeCaption.get(), sizeCaption.get(), attackKnob.get(), releaseKnob.get(),
             atCaption.get(), relCaption.get(), meterSlider.get() })
        c->setEnabled (enabled);
}

void EnvFollowerView::showLevel (const juce::var& level)
{
    // A property that has not been written yet counts as silence.
    const double x = level.isVoid() ? 0.0 : static_cast<double> (level);
    // Clamping turns the special results of levelInDb into axis ends: silence gives -1000 and is
    // shown at -60, infinity is shown at +10. A level of 0.1 passes unchanged as about -20 dB.
    const float db = std::clamp (levelInDb (x), meterBottom, meterTop);
    // Meter::setLevel repaints only on a new level or a new held peak.
    meterSlider->meter->setLevel (0, db);
}

void EnvFollowerView::tickMeter()
{
    // Time passes for the meter only through this call; showLevel just hands over new levels.
    meterSlider->meter->tick();
}

void EnvFollowerView::resized()
{
    const int w = getWidth(), h = getHeight();

    sideChainButton->setBounds (2, 3, 20, 14);
    listenButton->setBounds (22, 3, 17, 14);
    // The width leaves 39 pixels on the left for the two switches and 2 on the right: 186 at the
    // page's own width of 227.
    meterSlider->setBounds (39, 4, w - 41, 12);
    threshCaption->setBounds (9, 19, 40, 18);
    thresholdLabel->setBounds (49, 19, 46, 18);
    kneeCaption->setBounds (9, 36, 40, 18);
    kneeLabel->setBounds (49, 36, 46, 18);
    rangeCaption->setBounds (9, 53, 40, 18);
    rangeLabel->setBounds (49, 53, 46, 18);
    // Starts at -1 but is 50 wide, so its right edge is at 49 like that of the captions above, and
    // the right-aligned texts line up.
    sizeCaption->setBounds (-1, 71, 50, 18);
    windowLabel->setBounds (50, 71, 46, 18);
    aheadCaption->setBounds (-1, 88, 50, 18);
    lookaheadLabel->setBounds (50, 88, 46, 18);
    // Each mode button begins where the previous one ends (132, 156, 186), which the connected
    // edges set in the constructor depend on.
    peakButton->setBounds (100, 23, 32, 16);
    rmsButton->setBounds (132, 23, 24, 16);
    transButton->setBounds (156, 23, 30, 16);
    thruButton->setBounds (186, 23, 28, 16);
    // The knob row hangs from the bottom edge. At height 108 the captions start at 42 and the
    // knobs at 58, so a caption's 20 pixels reach 4 into its knob's bounds.
    atCaption->setBounds (92, h - 66, 42, 20);
    attackKnob->setBounds (92, h - 50, 42, 42);
    relCaption->setBounds (136, h - 66, 42, 20);
    releaseKnob->setBounds (136, h - 50, 42, 42);
    outCaption->setBounds (180, h - 66, 42, 20);
    outKnob->setBounds (180, h - 50, 42, 42);
}
