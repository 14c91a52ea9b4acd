#include "processor/TornelAudioProcessor.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "core/Version.h"
#include "gui/editor/PresetFiles.h"
#include "processor/OscilloscopeController.h"

#include <algorithm>
#include <cmath>
#include <limits>

using GK = plkv::GlobalKeySet;
using PK = plkv::ProcessorKeySet;
using DK = plkv::DynamicsKeys;
using OK = plkv::OscilloscopeKeys;

namespace
{
/** A loaded number by the range rule: no number (NaN) gives the range's default, or the fallback
    when one is given, a value beyond an end that end; a number within the range stays as stored. */
void limitLoadedValue (juce::ValueTree node, const juce::Identifier& key, const plkv::ParameterRange& range,
                       double fallback = std::numeric_limits<double>::quiet_NaN())
{
    if (! node.hasProperty (key))
        return;

    const double v = static_cast<double> (node.getProperty (key));
    const auto low = static_cast<double> (std::min (range.minimum, range.maximum));
    const auto high = static_cast<double> (std::max (range.minimum, range.maximum));

    if (v >= low && v <= high)
        return;

    node.setProperty (key, std::isnan (v) && ! std::isnan (fallback) ? fallback : static_cast<double> (range.limitValue (v)), nullptr);
}
} // namespace

void TornelAudioProcessor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key)
{
    plkv::PluginProcessor::valueTreePropertyChanged (tree, key);

    // Mono and stereo have different connection sets: behind the bypass.
    if (key == GK::numoutch && tree == params)
        requestRewire (true);

    // A node's latency followed a setting (the dynamics lookahead switch): the compensation is
    // compiled again, behind the bypass when the plug-in's latency changes with it.
    if (graph != nullptr && graph->rebuildRequested.exchange (false))
        requestRewire (false);
}

void TornelAudioProcessor::handleGuiEvent (juce::ValueTree& request)
{
    plkv::PluginProcessor::handleGuiEvent (request);

    if (pendingPresetPath.isNotEmpty())
        presetLoadWaiting = true;

    if (! request.hasType (GK::midipresetchange))
        return;

    const double value = static_cast<double> (request.getProperty (GK::val));

    if (! std::isfinite (value))
        return;

    const int program = static_cast<int> (juce::jlimit (0.0, 1.0e6, value));

    const auto presets = getDataSubfolder (presetsFolderName);

    if (presets == juce::File())
        return;

    // The same name-to-file rule and order as the preset menu and the preset bar's stepping; a name
    // that leads out of the presets folder ("../..") names no file.
    const auto current = plkv::presetFileForName (presets, params.getProperty (GK::progname).toString(), presetFileExtension);

    if (current == juce::File() || ! current.isAChildOf (presets))
        return;

    const auto folder = current.getParentDirectory();

    if (! folder.isDirectory())
        return;

    juce::Array<juce::File> subfolders, files;
    plkv::listPresetFolder (folder, presetFileExtension, subfolders, files);

    if (files.size() < 2)
        return;

    const auto& chosen = files.getReference (std::min (program, files.size() - 1));

    if (chosen.getFullPathName() == current.getFullPathName() || ! chosen.isAChildOf (presets))
        return;

    juce::ValueTree load (GK::loadprogram);
    load.setProperty (GK::filepath, chosen.getFullPathName(), nullptr);
    guiEvents.appendChild (load, nullptr);
}

void TornelAudioProcessor::sanitizeState (juce::ValueTree& tree)
{
    plkv::PluginProcessor::sanitizeState (tree);

    if (auto p = tree.getChildWithName (GK::params); p.isValid())
    {
        for (const auto* key : { &GK::inputmeter, &GK::outputmeter, &GK::testsignal })
            p.removeProperty (*key, nullptr);

        if (auto minMax = p.getChildWithName (PK::shaperminmax); minMax.isValid())
            p.removeChild (minMax, nullptr);
    }

    if (auto scope = tree.getChildWithName (plkv::OscilloscopeKeys::signaldisplay); scope.isValid())
        scope.removeProperty (GK::timestamp, nullptr);

    if (auto band = tree.getChildWithName (DK::dynamics); band.isValid())
        band.removeProperty (GK::sidechainlisten, nullptr);

    if (auto analyzer = tree.getChildWithName (plkv::FrequencyAnalyzerController::analyzerType); analyzer.isValid())
    {
        for (const auto* key : { &GK::anlzdatapre, &GK::anlzdatapost, &GK::anlzdatapre1, &GK::anlzdatapost1,
                                 &PK::anlzdatadyna, &PK::anlzdatadyna1, &PK::anlzdatadynb, &PK::anlzdatadynb1 })
            if (auto child = analyzer.getChildWithName (*key); child.isValid())
                analyzer.removeChild (child, nullptr);
    }
}

void TornelAudioProcessor::migrateLoadedState (juce::ValueTree& merged)
{
    graph->rebuildHeld = true;

    // The variable-length lists are emptied, so that the merge leaves exactly the loaded ones.
    // Both removals join the load's undo step: undoing the load brings the previous breakpoints
    // back, where a removal without undo would leave the polygon empty.
    if (auto wavefold = state.getChildWithName (PK::wavefold); wavefold.isValid())
    {
        auto breakpoints = wavefold.getChildWithName (PK::breakpointlist);

        for (int i = breakpoints.getNumChildren(); --i >= 0;)
            breakpoints.removeChild (i, &undoManager);
    }

    for (const auto* key : { &DK::dynamics, &DK::dynamics2 })
        if (auto band = merged.getChildWithName (*key); band.isValid())
            band.setProperty (GK::sidechainlisten, false, nullptr);

    // Numbers that no host slot guards, limited before any node or view reads them: breakpoints
    // (only those the live state binds to slots are limited by the base) and the scope's history
    // length and zoom (a NaN length or a zoom of 0 would leave the scope blank).
    // A breakpoint's NaN takes the default polygon's value where it has that breakpoint.
    if (auto list = merged.getChildWithName (PK::wavefold).getChildWithName (PK::breakpointlist); list.isValid())
    {
        const auto defaults = defaultState.getChildWithName (PK::wavefold).getChildWithName (PK::breakpointlist);

        for (int i = 0; i < list.getNumChildren(); ++i)
        {
            const auto fallback = defaults.getChild (i);
            const auto valueOf = [&fallback] (const juce::Identifier& key)
            { return fallback.hasProperty (key) ? static_cast<double> (fallback.getProperty (key)) : std::numeric_limits<double>::quiet_NaN(); };

            limitLoadedValue (list.getChild (i), PK::xp, plkv::pr::wavefoldX, valueOf (PK::xp));
            limitLoadedValue (list.getChild (i), PK::yp, plkv::pr::wavefoldY, valueOf (PK::yp));
        }
    }

    // The engine and quality choices decide the wiring, which reads the tree: a stored choice
    // beyond its list takes the end its host slot reports, so host, tab and sound agree.
    if (auto loadedParams = merged.getChildWithName (GK::params); loadedParams.isValid())
    {
        limitLoadedValue (loadedParams, PK::shapertype, plkv::pr::shaperType);
        limitLoadedValue (loadedParams, PK::renderquality, plkv::pr::renderQuality);
    }

    if (auto scope = merged.getChildWithName (OK::signaldisplay); scope.isValid())
    {
        limitLoadedValue (scope, GK::duration, plkv::pr::scopeDuration, plkv::OscilloscopeController::defaultDuration);
        limitLoadedValue (scope, OK::yscale, plkv::pr::scopeYScale, plkv::OscilloscopeController::defaultYScale);
    }

    // A band binds either its frequency, bandwidth and slope or its tone controls to host slots,
    // so the base replaces non-finite values of only one set; the other set gets the same rule
    // (a NaN takes the default band's value), as it comes into use with a change of type.
    if (auto filters = merged.getChildWithName (GK::filters); filters.isValid())
    {
        const auto defaults = defaultState.getChildWithName (GK::filters);
        const std::pair<const juce::Identifier*, const plkv::ParameterRange*> keys[] = {
            { &GK::freq, &plkv::pr::filterFreq },           { &GK::bw, &plkv::pr::filterBandwidth },
            { &GK::slope, &plkv::pr::filterSlope },         { &GK::bass, &plkv::pr::toneStackControl },
            { &GK::middle, &plkv::pr::toneStackControl },   { &GK::treble, &plkv::pr::toneStackControl },
        };

        for (int i = 0; i < filters.getNumChildren(); ++i)
        {
            auto band = filters.getChild (i);
            const auto fallback = defaults.getChild (std::min (i, defaults.getNumChildren() - 1));

            for (const auto& [key, range] : keys)
            {
                const double v = static_cast<double> (band.getProperty (*key));

                if (band.hasProperty (*key) && ! (std::isfinite (v) && std::abs (v) <= static_cast<double> (std::numeric_limits<float>::max())))
                    band.setProperty (*key, std::isnan (v) && fallback.hasProperty (*key) ? fallback.getProperty (*key) : juce::var (static_cast<double> (range->limitValue (v))), nullptr);
            }
        }
    }

    // There are three band nodes: further bands of a state are dropped.
    if (auto filters = merged.getChildWithName (GK::filters); filters.isValid())
        for (int i = filters.getNumChildren(); --i >= GraphNodeIds::numFilterBands;)
            filters.removeChild (i, nullptr);

    auto& cables = cableListBinding.tree;

    for (int i = cables.getNumChildren(); --i >= 0;)
        cables.removeChild (i, cableListBinding.undoManager);
}

bool TornelAudioProcessor::isStateAcceptable (const juce::ValueTree& loaded)
{
    return plkv::parseVersionString (loaded.getProperty (GK::version).toString())
           <= plkv::parseVersionString (pluginVersionText);
}
