/*
 * Connects one LFO's settings in the tree to its host slots and its node. Defaults are written to
 * a new tree first; binding it later runs each callback, which converts the setting to the node's
 * unit and passes it through one common send. The host time sync flag takes a separate path, from
 * the global settings straight into an atomic of the node.
 */
#include "processor/LFOController.h"

#include "core/Keys.h"
#include "core/PluginProcessor.h"
#include "core/RangeTable.h"
#include "core/Tuning.h"

#include <cmath>

namespace plkv
{

using GK = GlobalKeySet;

void LFOController::attachToList (int lfo, juce::ValueTree lfoTree)
{
    lfoData.setTree (lfoTree, nullptr);

    // Written without an undo manager, so the defaults leave no undo step.
    lfoTree.setProperty (GK::type, lfo != 0 ? 1 : 0, nullptr);
    lfoTree.setProperty (GK::freq, lfo == 0 ? 1.0 : 2.5, nullptr);
    lfoTree.setProperty (GK::amp, 100.0, nullptr);
    lfoTree.setProperty (GK::offset, 0.0, nullptr);
    lfoTree.setProperty (GK::smoothing, 0.0, nullptr);
    lfoTree.setProperty (GK::syncmode, 0, nullptr);
}

double LFOController::noteForFrequency (double hz) noexcept
{
    // The negated comparison also catches NaN, for which hz > 0.0 is false.
    if (! (hz > 0.0) || ! std::isfinite (hz))
        return std::numeric_limits<double>::quiet_NaN();

    // Twelve notes per octave around A4 = 69: with a reference of 440 Hz, 880 Hz lies one octave
    // above and gives 81.
    return (std::log2 (hz) - tuningReferenceA4Log2.load (std::memory_order_relaxed)) * 12.0 + 69.0;
}

void LFOController::send (int parameter, double value) const
{
    // The node ignores non-finite values as well; nothing that is not a number goes out.
    if (node != nullptr && std::isfinite (value))
        node->setParameter (parameter, value);
}

void LFOController::attachToData (int lfo, juce::ValueTree lfoTree, PluginProcessor* processor)
{
    lfoData.setTree (lfoTree, nullptr);

    const auto letter = juce::String::charToString (static_cast<juce::juce_wchar> ('A' + lfo));
    const auto longPrefix = "Lfo " + letter;
    const auto shortPrefix = "Lfo" + letter;
    // Six consecutive slots per LFO: 75 to 80 for LFO 0, 81 to 86 for LFO 1.
    const int base = 75 + 6 * lfo;

    struct Binding
    {
        const juce::Identifier* key;
        const ParameterRange* range;
        const char* name;
        const char* shortName;
        int slot;
        std::function<void (double)> callback;
    };

    // The rows follow the order of the bindings array, not that of the slots: smoothing takes base
    // + 2 although it comes after amplitude at base + 3. Percentages go out as fractions, so 100
    // becomes 1.0, and a type of 1.9 is cut to 1.
    const Binding table[numBindings] = {
        { &GK::type,      &pr::lfoType,     " Type",   "Type", base,     [this] (double v) { send (LfoProc::waveform, std::trunc (v)); } },
        { &GK::freq,      &pr::lfoFreq,     " Freq",   "Freq", base + 1, [this] (double v) { send (LfoProc::frequency, noteForFrequency (v)); } },
        { &GK::amp,       &pr::percent200,  " Amp",    "Amp",  base + 3, [this] (double v) { send (LfoProc::amplitude, v * 0.01); } },
        { &GK::offset,    &pr::percent,     " Phase",  "Phas", base + 4, [this] (double v) { send (LfoProc::phaseOffset, v * 0.01); } },
        { &GK::smoothing, &pr::percent,     " Smooth", "Smth", base + 2, [this] (double v) { send (LfoProc::smoothing, v * 0.01); } },
        { &GK::syncmode,  &pr::lfoSyncMode, " Sync",   "Sync", base + 5, [this] (double v) { send (LfoProc::syncMode, v); } },
    };

    for (size_t i = 0; i < static_cast<size_t> (numBindings); ++i)
    {
        const auto& b = table[i];
        bindings[i].attach (processor, lfoTree, *b.key, b.range, longPrefix + b.name, shortPrefix + b.shortName, b.slot, b.callback);
    }

    auto root = lfoTree;

    // Climbs to the "plugindata" ancestor; without one, root ends up invalid and so does the tree
    // given to globalData.
    while (root.isValid() && ! root.hasType (GK::plugindata))
        root = root.getParent();

    globalData.setTree (root.getChildWithName (GK::globalparams), nullptr);
    globalData.addPropertyCallback (GK::hosttimesync, [this] (const juce::var& v)
    {
        if (node != nullptr)
            node->hostTimeSync.store (static_cast<bool> (v), std::memory_order_relaxed);
    });
}

} // namespace plkv
