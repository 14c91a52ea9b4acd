// The editor open while a host calls the plug-in from threads of its own: a state loaded on a
// worker, offline rendering with host automation on the rendering thread. Components may only
// change on the message thread: no widget moves while the host's thread runs (the editor sits in a
// desktop window, where JUCE's own checks would log any component touched elsewhere), and once the
// message loop ran every widget shows what an editor opened on the new state shows.

#include "support/EditorFixture.h"
#include "support/Sanitizers.h"

#include "core/Keys.h"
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

/** Runs the message loop until two looks, 50 ms apart, find the same widgets (animations of the
    spectrum ranges have ended). */
WidgetStates settledWidgetsOf (EditorHarness& h)
{
    auto last = widgetsOf (h);

    for (int i = 0; i < 100; ++i)
    {
        plkv::test::pumpMessages (50);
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
        if (slot->tree.isValid() && slot->index != shaperTypeSlot)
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

INSTANTIATE_TEST_SUITE_P (EveryTabSectionAndPage, EditorOnHostThreads,
                          ::testing::Values (Layout { 0, 0, 0 }, Layout { 1, 1, 1 }, Layout { 2, 2, 2 }, Layout { 3, 0, 3 },
                                             Layout { 4, 1, 4 }),
                          layoutName);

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

    std::atomic<bool> stop { false };
    std::atomic<int> loads { 0 };
    std::thread worker ([&] {
        while (! stop)
        {
            const auto& bytes = loads % 2 == 0 ? second : first;
            proc.setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
            ++loads;
            std::this_thread::sleep_for (std::chrono::milliseconds (10) * plkv::test::sanitizerSlowdown);
        }
    });

    for (int run = 0; run < 5; ++run)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor;

        onHostThreadHoldingTheMessageManagerLock ([&] {
            editor.reset (proc.createEditorIfNeeded());
            editor->addToDesktop (0);
            editor->setVisible (true);
        });

        ASSERT_NE (editor, nullptr);
        plkv::test::pumpMessages (150);
        EXPECT_EQ (openEditors(), 1);

        onHostThreadHoldingTheMessageManagerLock ([&] {
            proc.editorBeingDeleted (editor.get());
            editor.reset();
        });

        plkv::test::pumpMessages (20);
        EXPECT_EQ (openEditors(), 0);
    }

    stop = true;
    worker.join();
    EXPECT_GT (loads.load(), 5) << "states were loaded while the editor came and went";
}

} // namespace
