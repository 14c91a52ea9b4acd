// The editor open while a host calls the plug-in from threads of its own: a state loaded on a
// worker, offline rendering with host automation on the rendering thread. Components may only
// change on the message thread: no widget moves while the host's thread runs (the editor sits in a
// desktop window, where JUCE's own checks would log any component touched elsewhere), and once the
// message loop ran every widget shows what an editor opened on the new state shows.

#include "support/EditorFixture.h"
#include "support/HostThreads.h"
#include "support/Sanitizers.h"

#include "core/Keys.h"
#include "engines/SaturationController.h"
#include "filters/Filter.h"
#include "gui/spectrum/FrequencyView.h"
#include "gui/toolkit/GraphDisplay.h"
#include "gui/toolkit/Meter.h"
#include "modulators/FrequencyAnalyzerController.h"
#include "processor/KnobController.h"
#include "processor/OscilloscopeController.h"

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iomanip>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using GK = plkv::GlobalKeySet;
using PK = plkv::ProcessorKeySet;
using KK = plkv::KnobKeys;
using OK = plkv::OscilloscopeKeys;
using plkv::test::EditorHarness;

constexpr int shaperTypeSlot = 1;

/** What a user sees of each component below a root, keyed by its place in the tree: class, name,
    visibility, enablement and bounds of every component, the value of sliders, the text of labels
    and text editors, the toggle state of buttons and the choice of combo boxes. */
using WidgetStates = std::map<std::string, std::string>;

std::string className (const juce::Component& c)
{
    int status = 0;
    std::unique_ptr<char, void (*) (void*)> name (abi::__cxa_demangle (typeid (c).name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name != nullptr ? name.get() : typeid (c).name();
}

void collect (juce::Component& c, const std::string& path, WidgetStates& out)
{
    std::ostringstream s;
    s << std::setprecision (9) << className (c) << " '" << c.getName() << "' " << (c.isVisible() ? "shown" : "hidden")
      << (c.isEnabled() ? "" : " disabled") << " " << c.getBounds().toString();

    if (auto* slider = dynamic_cast<juce::Slider*> (&c))
    {
        if (slider->isTwoValue())
            s << " range " << slider->getMinValue() << ".." << slider->getMaxValue();
        else
            s << " value " << slider->getValue();
    }
    else if (auto* label = dynamic_cast<juce::Label*> (&c))
    {
        s << " text '" << label->getText() << "'";
    }
    else if (auto* text = dynamic_cast<juce::TextEditor*> (&c))
    {
        s << " text '" << text->getText() << "'";
    }
    else if (auto* button = dynamic_cast<juce::Button*> (&c))
    {
        s << (button->getToggleState() ? " on" : " off");
    }
    else if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
    {
        s << " choice " << box->getSelectedId() << " '" << box->getText() << "'";
    }

    out[path] = s.str();

    for (int i = 0; i < c.getNumChildComponents(); ++i)
        collect (*c.getChildComponent (i), path + "/" + std::to_string (i), out);
}

WidgetStates widgetsOf (EditorHarness& h)
{
    WidgetStates states;
    collect (h.view(), "view", states);
    return states;
}

/** The entries that differ, both sides, for a failure message; empty when equal. */
std::string differences (const WidgetStates& expected, const WidgetStates& actual, size_t limit = 12)
{
    std::ostringstream s;
    size_t n = 0;

    const auto note = [&] (const std::string& path, const std::string& want, const std::string& got) {
        if (n++ < limit)
            s << "\n  " << path << "\n    expected " << want << "\n    actual   " << got;
    };

    for (const auto& [path, want] : expected)
    {
        const auto found = actual.find (path);

        if (found == actual.end())
            note (path, want, "(missing)");
        else if (found->second != want)
            note (path, want, found->second);
    }

    for (const auto& [path, got] : actual)
        if (expected.count (path) == 0)
            note (path, "(missing)", got);

    if (n > limit)
        s << "\n  ... " << (n - limit) << " more";

    return s.str();
}

size_t changedCount (const WidgetStates& before, const WidgetStates& after)
{
    size_t n = 0;

    for (const auto& [path, state] : after)
        if (const auto found = before.find (path); found == before.end() || found->second != state)
            ++n;

    return n;
}

/** Runs the message loop until two looks with two ticks of the editor's timer between them find
    the same widgets (the spectrum ranges animate on its ticks: a look after a fixed time may come
    before the next tick on a loaded machine), for at most a minute. */
WidgetStates settledWidgetsOf (EditorHarness& h)
{
    auto last = widgetsOf (h);
    const auto giveUp = juce::Time::getMillisecondCounterHiRes() + 60000.0;

    while (juce::Time::getMillisecondCounterHiRes() < giveUp)
    {
        if (! h.pumpEditorTicks (2))
        {
            ADD_FAILURE() << "the editor's timer does not tick";
            break;
        }

        auto now = widgetsOf (h);

        if (now == last)
            return now;

        last = std::move (now);
    }

    return last;
}

juce::MemoryBlock stateOf (TornelAudioProcessor& p)
{
    juce::MemoryBlock bytes;
    p.getStateInformation (bytes);
    return bytes;
}

/** A normalised value clearly away from the slot's present one: the other end of a switch or a
    choice, 0.3 or 0.7 of a continuous range. */
float valueAwayFrom (const plkv::HostParam& slot)
{
    const float v = slot.getValue();

    if (slot.isBoolean() || slot.isDiscrete())
        return v < 0.5f ? 1.0f : 0.0f;

    return v < 0.5f ? 0.7f : 0.3f;
}

/** The slots a host can automate here: every bound one but the shaper engine's, which would show
    another engine's page. */
std::vector<int> automatedSlots (TornelAudioProcessor& p)
{
    std::vector<int> slots;

    for (auto* slot : p.hostParams)
        if (slot->tree().isValid() && slot->index != shaperTypeSlot)
            slots.push_back (slot->index);

    return slots;
}

/*  One editor layout per round: the shaper engine's tab, the bottom panel's section (spectrum with
    its bands, scope, modulation rules) and the modulator panel's page; five rounds show every tab,
    section and page.
*/
struct Layout
{
    int shaperType, bottomSection, modulatorPage;
};

const Layout everyLayout[] { { 0, 0, 0 }, { 1, 1, 1 }, { 2, 2, 2 }, { 3, 0, 3 }, { 4, 1, 4 } };

/** Writes the layout into "params" as the editor's own switches do (under the tree lock). */
void showLayout (TornelAudioProcessor& proc, const Layout& layout)
{
    const plkv::PluginProcessor::ScopedTreeLock lock (proc);
    proc.params.setProperty (PK::shapertype, layout.shaperType, nullptr);
    proc.params.setProperty (PK::widescopetab, layout.bottomSection, nullptr);
    proc.params.setProperty (PK::visibleenvlfotab, layout.modulatorPage, nullptr);
}

class EditorOnHostThreads : public ::testing::TestWithParam<Layout>
{
protected:
    void SetUp() override
    {
        auto params = p.params();
        params.setProperty (PK::shapertype, GetParam().shaperType, nullptr);
        params.setProperty (PK::widescopetab, GetParam().bottomSection, nullptr);
        params.setProperty (PK::visibleenvlfotab, GetParam().modulatorPage, nullptr);

        p.open();
        p.show();
        plkv::test::pumpMessages (100);
    }

    /** The state of the open editor's processor with every automatable value moved away, a rule
        more, other knob names, another breakpoint, other analyser and scope switches; the layout
        stays. */
    juce::MemoryBlock changedState()
    {
        TornelAudioProcessor other;
        const auto current = stateOf (p.processor());
        other.setStateInformation (current.getData(), static_cast<int> (current.getSize()));

        for (const int i : automatedSlots (other))
            other.hostParams[(size_t) i]->setValue (valueAwayFrom (*other.hostParams[(size_t) i]));

        other.pushHostParameterChangesToPluginData (false);

        auto state = other.state;
        auto rules = state.getChildWithName (GK::cablelist);
        juce::ValueTree rule (GK::cable);
        rule.setProperty (GK::enabled, true, nullptr);
        rule.setProperty (GK::source, 110 * 256, nullptr);
        rule.setProperty (GK::target, 130 * 256 + 2, nullptr);
        rule.setProperty (GK::amp, 25.0, nullptr);
        rules.appendChild (rule, nullptr);

        auto knobs = state.getChildWithName (KK::knobs);
        knobs.setProperty (KK::knob1name, "Tone", nullptr);
        knobs.setProperty (KK::knob3name, "Air", nullptr);

        auto breakpoints = state.getChildWithName (PK::wavefold).getChildWithName (PK::breakpointlist);

        if (breakpoints.getNumChildren() > 0 && breakpoints.getNumChildren() < 8)
            breakpoints.appendChild (breakpoints.getChild (breakpoints.getNumChildren() - 1).createCopy(), nullptr);

        auto analyzer = state.getChildWithName (plkv::FrequencyAnalyzerController::analyzerType);

        for (const auto& key : { GK::analyzerpreenabled, GK::analyzerpostenabled })
            analyzer.setProperty (key, ! static_cast<bool> (analyzer[key]), nullptr);

        auto scope = state.getChildWithName (OK::signaldisplay);
        scope.setProperty (OK::yscale, static_cast<double> (scope[OK::yscale]) > 1.5 ? 1.0 : 2.0, nullptr);

        return stateOf (other);
    }

    /** Runs `change` on a host thread while this (message) thread waits for it: no widget may
        move before the message loop runs. Once it ran, the editor shows what an editor shows
        that was open on the same state when the same change was made on the message thread. */
    void expectShownOnlyFromTheMessageLoop (const std::function<void (TornelAudioProcessor&)>& change, const char* what,
                                            size_t leastChanged)
    {
        const auto stateBefore = stateOf (p.processor());
        const auto before = settledWidgetsOf (p);

        std::thread host ([&] { change (p.processor()); });
        host.join();

        const auto during = widgetsOf (p);
        EXPECT_EQ (during, before) << what << " changed widgets on the host's thread:" << differences (before, during);

        const auto after = settledWidgetsOf (p);
        EXPECT_GE (changedCount (before, after), leastChanged) << what << " changes what the editor shows";

        EditorHarness reference;
        reference.processor().setStateInformation (stateBefore.getData(), static_cast<int> (stateBefore.getSize()));
        reference.open();
        reference.show();
        settledWidgetsOf (reference);
        change (reference.processor());
        const auto wanted = settledWidgetsOf (reference);

        EXPECT_EQ (after, wanted) << "widgets that differ from the same change made on the message thread:" << differences (wanted, after);
    }

    EditorHarness p;
};

TEST_P (EditorOnHostThreads, AStateLoadedOnAWorkerShowsOnlyFromTheMessageLoop)
{
    const auto saved = changedState();

    expectShownOnlyFromTheMessageLoop ([&saved] (TornelAudioProcessor& proc) {
        proc.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    }, "the state load", 20);
}

TEST_P (EditorOnHostThreads, OfflineRenderingWithHostWritesShowsOnlyFromTheMessageLoop)
{
    // Written before the first block and mid-file, as a host's automation lanes are.
    std::vector<std::pair<int, float>> writes;

    for (const int i : automatedSlots (p.processor()))
        writes.emplace_back (i, valueAwayFrom (*p.processor().hostParams[(size_t) i]));

    const auto render = [&writes] (TornelAudioProcessor& proc) {
        proc.setNonRealtime (true);
        proc.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (4, 512);
        juce::MidiBuffer midi;
        const size_t half = writes.size() / 2;

        for (int block = 0; block < 16; ++block)
        {
            if (block == 0 || block == 8)
            {
                for (size_t k = block == 0 ? 0 : half; k < (block == 0 ? half : writes.size()); ++k)
                {
                    auto& slot = *proc.hostParams[(size_t) writes[k].first];
                    slot.setValue (writes[k].second);
                    slot.sendValueChangedMessageToListeners (writes[k].second);
                }
            }

            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, ch < 2 ? 0.5f * std::sin (0.03f * static_cast<float> (block * 512 + i)) : 0.0f);

            proc.processBlock (buffer, midi);
        }
    };

    expectShownOnlyFromTheMessageLoop (render, "offline rendering with host writes", 10);
}

std::string layoutName (const ::testing::TestParamInfo<Layout>& info)
{
    static const char* const engines[] { "Harmonic", "Tube", "Saturation", "Steps", "Wavefold" };
    static const char* const sections[] { "Spectrum", "Scope", "Rules" };
    static const char* const pages[] { "Knobs", "DynA", "LfoA", "LfoB", "DynB" };
    return std::string (engines[info.param.shaperType]) + sections[info.param.bottomSection] + pages[info.param.modulatorPage];
}

INSTANTIATE_TEST_SUITE_P (EveryTabSectionAndPage, EditorOnHostThreads, ::testing::ValuesIn (everyLayout), layoutName);

//==============================================================================
/** Runs `work` on a thread of its own that holds JUCE's message-manager lock, as a host's UI
    thread does when JUCE's Linux wrappers build or delete an editor; this (message) thread keeps
    running its loop, which the lock needs. */
void onHostThreadHoldingTheMessageManagerLock (const std::function<void()>& work)
{
    std::atomic<bool> done { false };
    std::thread host ([&] {
        const juce::MessageManagerLock lock;
        work();
        done = true;
    });

    while (! done)
        plkv::test::pumpMessages (2);

    host.join();
}

TEST (EditorOnAHostThread, OpensAndClosesUnderTheMessageManagerLockWhileAWorkerLoadsStates)
{
    TornelAudioProcessor proc;
    proc.prepareToPlay (48000.0, 512);
    const auto first = stateOf (proc);

    TornelAudioProcessor other;

    for (const int i : automatedSlots (other))
        other.hostParams[(size_t) i]->setValue (valueAwayFrom (*other.hostParams[(size_t) i]));

    other.pushHostParameterChangesToPluginData (false);
    const auto second = stateOf (other);

    const auto openEditors = [&proc] {
        const plkv::PluginProcessor::ScopedTreeLock lock (proc);
        return static_cast<int> (proc.params[GK::editorsopen]);
    };

    // Loads go on while the host thread holds the message-manager lock.
    std::atomic<bool> stop { false }, hostHoldsTheLock { false };
    std::atomic<int> loads { 0 };
    std::thread worker ([&] {
        while (! stop)
        {
            const auto& bytes = loads % 2 == 0 ? second : first;
            proc.setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
            ++loads;
            std::this_thread::sleep_for (std::chrono::milliseconds (10 * plkv::test::sanitizerSlowdown));
            plkv::test::waitForMessageLoop (stop, &hostHoldsTheLock);
        }
    });

    for (int run = 0; run < 5; ++run)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor;

        onHostThreadHoldingTheMessageManagerLock ([&] {
            hostHoldsTheLock = true;
            editor.reset (proc.createEditorIfNeeded());
            editor->addToDesktop (0);
            editor->setVisible (true);
            hostHoldsTheLock = false;
        });

        ASSERT_NE (editor, nullptr);

        // The editor stays open, the message loop running, until the worker has loaded twice.
        const int loadsWhenOpened = loads.load();
        EXPECT_TRUE (plkv::test::pumpUntil ([&] { return loads.load() >= loadsWhenOpened + 2; }, 60000))
            << "no state was loaded while the editor was open";
        EXPECT_EQ (openEditors(), 1);

        onHostThreadHoldingTheMessageManagerLock ([&] {
            hostHoldsTheLock = true;
            proc.editorBeingDeleted (editor.get());
            editor.reset();
            hostHoldsTheLock = false;
        });

        plkv::test::pumpMessages (20);
        EXPECT_EQ (openEditors(), 0);
    }

    stop = true;
    worker.join();
    EXPECT_GT (loads.load(), 5) << "states were loaded while the editor came and went";
}

//==============================================================================
/** A text of about `length` characters, "|" starting a line now and then (band names show lines). */
juce::String longText (const juce::String& seed, int length)
{
    juce::String text;

    while (text.length() < length)
        text << seed << (text.length() % 7 == 0 ? "|" : " ") << text.length();

    return text;
}

/** Sets the clock by which the filter range animations of the analyser views below `root` run. */
void setRangeAnimationClock (juce::Component& root, const std::function<double()>& clockMs)
{
    if (auto* view = dynamic_cast<FrequencyView*> (&root))
        view->clockMs = clockMs;

    for (auto* child : root.getChildren())
        setRangeAnimationClock (*child, clockMs);
}

/** Drops the cached grid layers below `root`: the next paint draws them anew. */
void redrawCachedLayers (juce::Component& root)
{
    if (auto* display = dynamic_cast<plkv::GraphDisplay*> (&root))
        display->invalidateBackground();

    for (auto* child : root.getChildren())
        redrawCachedLayers (*child);
}

/*  States that differ in everything the views draw from: band types (tone stacks too), positions,
    switches, selection and names (up to thousands of characters), a fourth band, the analyser's
    switches, tilt and range, the scope's span and zoom, knob names, breakpoints, the shaper
    engine, the bottom section and the modulator page, preset name and description.
*/
std::vector<juce::MemoryBlock> variedStates()
{
    std::vector<juce::MemoryBlock> states;
    TornelAudioProcessor other;
    const auto& factory = *other.filterFactory;
    std::vector<int> types;

    for (int i = 0; i < factory.size(); ++i)
        if ((factory.getPrototype (i).getFlags() & plkv::Filter::capHidden) == 0)
            types.push_back (i);

    for (int v = 0; v < 8; ++v)
    {
        const plkv::PluginProcessor::ScopedTreeLock lock (other);
        auto state = other.state;
        auto params = other.params;
        params.setProperty (PK::shapertype, v % 5, nullptr);
        params.setProperty (PK::widescopetab, v % 3, nullptr);
        params.setProperty (PK::visibleenvlfotab, (v + 2) % 5, nullptr);
        params.setProperty (GK::progname, longText ("Preset " + juce::String (v), v % 2 == 0 ? 12 : 20000), nullptr);
        params.setProperty (GK::presetdesc, longText ("About", 300 * v), nullptr);

        auto filters = state.getChildWithName (GK::filters);

        if (v == 3 && filters.getNumChildren() < 4)
            filters.appendChild (filters.getChild (0).createCopy(), nullptr);

        filters.setProperty (GK::visibletab, v % 3, nullptr);

        for (int k = 0; k < filters.getNumChildren(); ++k)
        {
            auto band = filters.getChild (k);
            band.setProperty (GK::type, types[(size_t) (v * 3 + k * 5) % types.size()], nullptr);
            band.setProperty (GK::position, (v + k) % 8, nullptr);
            band.setProperty (GK::enabled, (v + k) % 2 == 0, nullptr);
            band.setProperty (GK::selected, k == v % 3, nullptr);
            band.setProperty (GK::freq, 100.0 * (k + 1) * (v + 1), nullptr);
            band.setProperty (GK::gain, (v % 2 == 0 ? 1.0 : -1.0) * 3.0 * (k + 1), nullptr);
            band.setProperty (GK::nam, longText ("Band", (v + k) % 3 == 0 ? 4 : 3000 * (k + 1)), nullptr);
            band.setProperty ("stereomode", v % 2, nullptr);
        }

        auto analyzer = state.getChildWithName (plkv::FrequencyAnalyzerController::analyzerType);
        analyzer.setProperty (GK::analyzerpreenabled, (v & 1) != 0, nullptr);
        analyzer.setProperty (GK::analyzerpostenabled, (v & 2) != 0, nullptr);
        analyzer.setProperty (PK::analyzerdynaenabled, (v & 4) != 0, nullptr);
        analyzer.setProperty (PK::analyzerdynbenabled, v % 3 == 0, nullptr);
        analyzer.setProperty (GK::analyzertilt, v % 4, nullptr);
        analyzer.setProperty (GK::filterviewrange, v % 3 == 0 ? 10.0 : (v % 3 == 1 ? 20.0 : 40.0), nullptr);

        auto scope = state.getChildWithName (OK::signaldisplay);
        scope.setProperty (GK::duration, 0.05 * (v + 1), nullptr);
        scope.setProperty (OK::yscale, 1.0 + 0.25 * v, nullptr);

        auto knobs = state.getChildWithName (KK::knobs);
        knobs.setProperty (KK::knob1name, longText ("Knob", v % 2 == 0 ? 3 : 5000), nullptr);

        auto wavefold = state.getChildWithName (PK::wavefold);
        wavefold.setProperty (PK::asym, v % 2 == 1, nullptr);
        auto breakpoints = wavefold.getChildWithName (PK::breakpointlist);

        if (v == 5 && breakpoints.getNumChildren() > 0 && breakpoints.getNumChildren() < 8)
            breakpoints.appendChild (breakpoints.getChild (breakpoints.getNumChildren() - 1).createCopy(), nullptr);

        state.getChildWithName (plkv::SaturationKeys::saturation).setProperty (plkv::SaturationKeys::floorlink, v % 2 == 0, nullptr);
        states.push_back (stateOf (other));
    }

    return states;
}

TEST (EditorUnderStateLoads, EveryLayoutPaintsFromItsOwnCopiesWhileAWorkerLoadsStatesBackToBack)
{
    // The message thread paints every tab, section and page while a host's worker loads states
    // 20 ms apart; the views paint from copies taken under the tree lock, never from the tree
    // the worker rewrites (the sanitizer builds see any such read). Once the loads stop, the
    // editor shows, in every layout, what an editor opened on the same state shows.
    //
    // The pointer away from both editors and no tooltips: a hovered control, or a tooltip shown
    // where an earlier test left the pointer, would differ between the two editors compared below.
    juce::Desktop::setMousePosition ({ 1910, 1070 });

    // The meters' peaks fall, and a state's new filter range animates in, by a clock of the
    // test's: before each comparison both editors' peaks have fallen back to rest and the range
    // has arrived, however long either editor took to settle.
    double meterSeconds = 0.0;
    const plkv::MeterClock::ScopedSource meterClock ([&meterSeconds] { return meterSeconds; });

    EditorHarness h;
    h.setSetting (GK::tooltips, false);
    h.processor().prepareToPlay (48000.0, 512);
    h.open();
    h.show();
    setRangeAnimationClock (h.outer(), [&meterSeconds] { return 1000.0 * meterSeconds; });
    plkv::test::pumpMessages (50);

    const auto states = variedStates();
    std::atomic<bool> stop { false };
    std::atomic<int> loads { 0 };
    std::thread worker ([&] {
        while (! stop)
        {
            const auto& bytes = states[(size_t) loads.load() % states.size()];
            h.processor().setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
            ++loads;
            std::this_thread::sleep_for (std::chrono::milliseconds (20 * plkv::test::sanitizerSlowdown));
            plkv::test::waitForMessageLoop (stop);
        }
    });

    // Each layout at least twice, over at least five passes through the states.
    const auto giveUp = juce::Time::getMillisecondCounterHiRes() + 300000.0;
    int paints = 0;

    while ((paints < 2 * (int) std::size (everyLayout) || loads < 5 * (int) states.size())
           && juce::Time::getMillisecondCounterHiRes() < giveUp)
    {
        showLayout (h.processor(), everyLayout[(size_t) paints % std::size (everyLayout)]);
        h.tick();
        h.render();
        ++paints;
        plkv::test::pumpMessages (1);
    }

    stop = true;
    worker.join();
    EXPECT_GE (loads.load(), 5 * (int) states.size()) << "the worker loaded states while the editor painted";

    // The last state once more, loaded on a worker after the painting stopped.
    std::thread ([&] {
        const auto& last = states.back();
        h.processor().setStateInformation (last.getData(), static_cast<int> (last.getSize()));
    }).join();

    settledWidgetsOf (h);
    const auto finalState = stateOf (h.processor());

    EditorHarness reference;
    reference.setSetting (GK::tooltips, false);
    reference.processor().prepareToPlay (48000.0, 512);
    reference.processor().setStateInformation (finalState.getData(), static_cast<int> (finalState.getSize()));
    reference.open();
    reference.show();

    for (const auto& layout : everyLayout)
    {
        showLayout (h.processor(), layout);
        showLayout (reference.processor(), layout);
        const auto name = layoutName ({ layout, 0 });

        meterSeconds += 1000.0;
        h.tick();
        reference.tick();
        const auto shown = settledWidgetsOf (h);
        const auto wanted = settledWidgetsOf (reference);
        // A cached grid layer drawn in an earlier paint may sit a pixel off a fresh one.
        redrawCachedLayers (h.view());
        redrawCachedLayers (reference.view());
        EXPECT_TRUE (shown == wanted) << name << ": widgets that differ from an editor opened on the same state:"
                                      << differences (wanted, shown);

        const auto image = h.render(), expected = reference.render();
        ASSERT_EQ (image.getBounds(), expected.getBounds());
        int differing = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y) != expected.getPixelAt (x, y))
                    ++differing;

        EXPECT_EQ (differing, 0) << name << ": pixels that differ from an editor opened on the same state";
    }
}

} // namespace
