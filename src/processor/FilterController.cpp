/*
 * Keeps the filter nodes and the host's parameter slots in step with the band trees. Property
 * callbacks limit or convert a stored value and pass it through send to two nodes, the band's own
 * and its twin, which gets the same value or, for gain and tone controls, the opposite one. A
 * position change reaches no node but asks the owner to rewire. The type also decides which
 * controls three of a band's eight host slots mirror, so its callback binds the slots again before
 * the nodes hear of it.
 */
#include "processor/FilterController.h"

#include "core/Keys.h"
#include "core/PluginProcessor.h"
#include "core/RangeTable.h"
#include "core/Tuning.h"

#include <cmath>
#include <limits>

namespace plkv
{

using GK = GlobalKeySet;

namespace
{
/** Every value reaches the nodes as the band's host slot reports it: limited to the slot's
    range, a NaN its default. The exceptions: a pole count above 16, which a tilt shelf turns into
    its high-order variant (the slot shows 16), and the type, which the nodes limit to their list
    themselves. */
double limited (const ParameterRange& range, const juce::var& v)
{
    return static_cast<double> (range.limitValue (static_cast<double> (v)));
}
} // namespace

float FilterController::noteForFrequency (double hz) noexcept
{
    // Narrowed before the test, so a double too small or too large for float ends as 0 or infinity
    // and is caught below. The NaN returned then makes send drop the value, and the nodes keep
    // their last note.
    const auto f = static_cast<float> (hz);

    if (! (f > 0.0f) || ! std::isfinite (f))
        return std::numeric_limits<float>::quiet_NaN();

    const auto a4 = static_cast<float> (tuningReferenceA4Log2.load (std::memory_order_relaxed));
    // Twelve notes per octave around A4 = 69: with a reference of log2(440), 880 Hz gives 1 * 12 +
    // 69 = 81.
    return (std::log2 (f) - a4) * 12.0f + 69.0f;
}

int FilterController::flagsForType (const juce::var& type) const noexcept
{
    if (factory == nullptr || factory->size() == 0)
        return 0;

    const double t = static_cast<double> (type);
    // Limited before the cast because converting a double outside int's range is undefined; a NaN
    // or infinite type reads as position 0.
    const int position = std::isfinite (t) ? factory->clampTypeNumber (static_cast<int> (juce::jlimit (-1.0e9, 1.0e9, t))) : 0;
    return factory->getPrototype (position).getFlags();
}

void FilterController::send (int band, int parameter, double bandValue, double twinValue) const
{
    // One bad value stops both sends, so a band and its twin never end up holding values from
    // different changes.
    if (! std::isfinite (bandValue) || ! std::isfinite (twinValue))
        return;

    if (auto* node = nodes[static_cast<size_t> (band)])
        node->setParameter (parameter, bandValue);

    // The second half of the node array holds the twins: band k pairs with entry k + numBands.
    // Either entry may be null and is then skipped.
    if (auto* twin = nodes[static_cast<size_t> (band + numBands)])
        twin->setParameter (parameter, twinValue);
}

void FilterController::attachToData (juce::ValueTree filters, std::function<void()> onRewire)
{
    filtersData.setTree (filters, nullptr);
    // The position callbacks look this member up when they run, so an empty function simply means
    // that no rewiring follows.
    rewire = std::move (onRewire);

    const auto& tone = pr::toneStackControl;
    const auto toneMin = tone.minimum, toneSpan = tone.maximum - tone.minimum;

    // Maps the tone range to 0..1, limiting first so that the twin's 1 - n stays within 0..1 as
    // well.
    auto normalisedTone = [toneMin, toneSpan] (double v)
    { return static_cast<float> ((pr::toneStackControl.limitValue (v) - toneMin) / toneSpan); };

    for (int k = 0; k < numBands; ++k)
    {
        auto& b = bands[static_cast<size_t> (k)];
        b.setTree (filters.getChild (k), nullptr);

        b.addPropertyCallback (GK::freq, [this, k] (const juce::var& v)
        {
            const double note = static_cast<double> (noteForFrequency (limited (pr::filterFreq, v)));
            send (k, FilterProc::paramNote, note, note);
        });

        b.addPropertyCallback (GK::gain, [this, k] (const juce::var& v)
        {
            const double g = limited (pr::filterGain, v);
            // The twin gets the mirrored gain: 6 for the band is -6 for the twin.
            send (k, FilterProc::paramGain, g, -g);
        });

        b.addPropertyCallback (GK::bw, [this, k] (const juce::var& v)
        {
            const double bw = limited (pr::filterBandwidth, v);
            send (k, FilterProc::paramBandwidth, bw, bw);
        });

        b.addPropertyCallback (GK::slope, [this, k] (const juce::var& v)
        {
            const double slope = limited (pr::filterSlope, v);
            send (k, FilterProc::paramSlope, slope, slope);
        });

        const std::pair<const juce::Identifier*, int> tones[] = { { &GK::bass, FilterProc::paramBass },
                                                                  { &GK::middle, FilterProc::paramMiddle },
                                                                  { &GK::treble, FilterProc::paramTreble } };

        for (const auto& [key, parameter] : tones)
        {
            // A plain copy, since a structured binding cannot be captured by a lambda before
            // C++20.
            const int index = parameter;
            b.addPropertyCallback (*key, [this, k, index, normalisedTone] (const juce::var& v)
            {
                const float n = normalisedTone (static_cast<double> (v));
                // Opposite settings around the middle: 0.25 for the band is 0.75 for the twin, and
                // 0.5 is the same for both.
                send (k, index, static_cast<double> (n), static_cast<double> (1.0f - n));
            });
        }

        b.addPropertyCallback (GK::poles, [this, k] (const juce::var& v)
        {
            // Above 16 the tilt shelf's high-order variant, for which 17 stands for any count.
            const double stored = static_cast<double> (v);
            // With maxPoles at 16, a stored 24 is sent as 17, while 12 takes the ordinary limit. A
            // NaN fails the comparison and so also goes through limited, which turns it into the
            // default.
            const double poles = stored > Filter::maxPoles ? std::min (stored, Filter::maxPoles + 1.0) : limited (pr::filterPoles, v);
            send (k, FilterProc::paramPoles, poles, poles);
        });

        b.addPropertyCallback (GK::enabled, [this, k] (const juce::var& v)
        {
            const double enabled = limited (pr::onOff, v);
            send (k, FilterProc::paramEnable, enabled, enabled);
        });

        b.addPropertyCallback (GK::type, [this, k] (const juce::var& v)
        {
            // As stored: the node takes the nearest end of its list, as the slot reports it.
            bindHostParameters (k, processor);
            send (k, FilterProc::paramType, v, v);
        });

        // The position only matters to how the nodes are connected, so the value itself is ignored
        // here and no parameter is sent.
        b.addPropertyCallback (GK::position, [this] (const juce::var&)
        {
            if (rewire)
                rewire();
        });
    }
}

void FilterController::handHostWritesTo (PluginProcessor& processorToHandTo)
{
    for (int k = 0; k < numBands; ++k)
    {
        const auto& b = bands[static_cast<size_t> (k)];

        // These are the keys given a callback in attachToData, except the type, whose callback
        // does more than send a value. A key added there has to be considered here too.
        processorToHandTo.handHostWritesTo (b, { GK::enabled, GK::position, GK::gain, GK::poles, GK::freq, GK::bw,
                                                 GK::slope, GK::bass, GK::middle, GK::treble });

        // The slots' re-binding is tree work, done where the tree is written.
        processorToHandTo.setDirectTarget (b.tree, GK::type, [this, k] (double type) { send (k, FilterProc::paramType, type, type); });
    }
}

// Gives a band its eight consecutive slots. Five mirror the same controls for every type; offsets
// 3, 5 and 7 follow the type's flags. A null processor or a band out of range binds nothing, which
// lets the type callback call this unconditionally.
void FilterController::bindHostParameters (int band, PluginProcessor* processorToBind)
{
    if (processorToBind == nullptr || band < 0 || band >= numBands)
        return;

    auto tree = bands[static_cast<size_t> (band)].tree;
    const int flags = flagsForType (tree.getProperty (GK::type));
    const auto letter = juce::String::charToString (static_cast<juce::juce_wchar> ('A' + band));
    const auto longPrefix = "Filter " + letter;
    const auto shortPrefix = "Filt" + letter;
    // Band 0 takes slots 88 to 95, band 1 takes 96 to 103. Band 1 is also letter B, so its
    // frequency is named "Filter B Freq", or "FiltBFrq" in short.
    const int b = 88 + 8 * band;

    // Binding again to what a slot already mirrors changes nothing; a slot that moves to another
    // control tells the host its new value and name (PluginProcessor::bindHostParam).
    auto bind = [&] (const juce::Identifier& key, const ParameterRange* range, const char* name, const char* shortName, int slot)
    {
        processorToBind->bindHostParam (tree, key, range, longPrefix + name, shortPrefix + shortName, slot);
    };

    bind (GK::enabled, &pr::onOff, " Enabled", "Ena", b);
    bind (GK::type, &filterTypeRange(), " Type", "Typ", b + 1);
    bind (GK::position, &pr::filterPosition, " Pos", "Pos", b + 2);
    bind (GK::gain, &pr::filterGain, " Gain", "Gn", b + 4);
    bind (GK::poles, &pr::filterPoles, " Poles", "Pls", b + 6);

    // Both branches fill the same three offsets, so a change of type replaces what each slot
    // mirrors and leaves no slot on a control of the previous kind.
    if ((flags & Filter::capToneControls) != 0)
    {
        bind (GK::bass, &pr::toneStackControl, " Bass", "Bas", b + 3);
        bind (GK::middle, &pr::toneStackControl, " Mid", "Mid", b + 5);
        bind (GK::treble, &pr::toneStackControl, " Treble", "Trb", b + 7);
    }
    else
    {
        bind (GK::freq, &pr::filterFreq, " Freq", "Frq", b + 3);
        bind (GK::bw, &pr::filterBandwidth, " BW", "BW", b + 5);
        bind (GK::slope, &pr::filterSlope, " Slope", "Slp", b + 7);
    }
}

} // namespace plkv
