// The product's editor handled as a user handles it, with mouse input sent through its window:
// double-clicks on sliders that jump to the pointer, the vertical wheel (the only one X11
// reports) on horizontal sliders, and the reset gesture on every control bound to a host slot.

#include "support/EditorFixture.h"

#include "core/GlobalSettings.h"
#include "core/HostParam.h"
#include "core/Keys.h"
#include "gui/editor/TornelGUI.h"
#include "gui/modulation/ModulationRuleView.h"
#include "gui/modulation/ModulationView.h"
#include "gui/shaper/HarmonicTab.h"
#include "gui/shaper/ShaperSection.h"
#include "gui/toolkit/BorderlessPopup.h"
#include "gui/toolkit/DragLabel.h"
#include "gui/toolkit/Knob.h"
#include "gui/toolkit/LinearSlider.h"
#include "gui/toolkit/PopupValueEditor.h"
#include "gui/toolkit/ValueControl.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace
{
using GK = plkv::GlobalKeySet;
using PK = plkv::ProcessorKeySet;

using plkv::test::collect;

class EditorGestures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        h.show();
        plkv::test::pumpMessages (30);
        h.undo().clearUndoHistory();
    }

    juce::ValueTree child (const juce::Identifier& type) { return h.processor().state.getChildWithName (type); }

    /** A rule LFO A -> harmonic level 3 at `amount`, written while another page shows (as a preset
        load does), then the MODULATION page shown; its row. */
    ModulationRuleView& showRule (double amount)
    {
        h.params().setProperty (PK::widescopetab, 0, nullptr);
        plkv::test::pumpMessages (10);
        auto rules = child (GK::cablelist);
        rules.removeAllChildren (nullptr);
        juce::ValueTree rule (GK::cable);
        rule.setProperty (GK::enabled, true, nullptr);
        rule.setProperty ("source", 28160, nullptr);
        rule.setProperty ("target", 26372, nullptr);
        rule.setProperty ("amp", amount, nullptr);
        rules.appendChild (rule, nullptr);
        h.params().setProperty (PK::widescopetab, 2, nullptr);
        plkv::test::pumpMessages (30);
        h.undo().clearUndoHistory();

        auto& row = *h.view().modulationView->getRows()[0];
        EXPECT_EQ (row.getWidth(), h.view().modulationView->getWidth() - 10) << "rows built while the page was hidden";
        return row;
    }

    /** The harmonic engine shown with level 3 "off" (-80), no undo history; its node. */
    juce::ValueTree showHarmonicLevel3Off()
    {
        h.params().setProperty (PK::shapertype, 0, nullptr);
        auto harmonic = child ("harmonic");
        harmonic.setProperty ("h3", -80.0, nullptr);
        plkv::test::pumpMessages (20);
        h.undo().clearUndoHistory();
        return harmonic;
    }

    /** The popup value editor open in the editor, or null. */
    plkv::PopupValueEditor* openValueEditor()
    {
        std::vector<plkv::BorderlessPopup*> popups;
        collect (h.outer(), popups);

        for (auto* popup : popups)
            if (auto* box = dynamic_cast<plkv::PopupValueEditor*> (popup->getContent()); box != nullptr && popup->isVisible())
                return box;

        return nullptr;
    }

    /** The message loop stalled for longer than a click's hold, as while the second press of a
        double-click waits in the queue; then the timers that fell due meanwhile fire (JUCE fires
        a late timer once), as they do before the queued press. */
    static void stallTheMessageLoopPastTheHold()
    {
        juce::Thread::sleep (2 * juce::MouseEvent::getDoubleClickTimeout() + 100);
        ASSERT_TRUE (plkv::test::pumpPastTimersDueWithin (1)) << "the timers did not fire after the stall";
    }

    /** When the message loop is slow between a double-click's presses, or the user takes a while
        in the value editor. */
    enum class Pace
    {
        prompt,
        stalledBetweenClicks, // the editor's timer and the hold's run between the first release
                              // and the second press, whose event time is as close to the first
                              // one as ever: every countdown that closes steps runs out, the
                              // click's hold not
        loopStalledBetweenClicks, // the message loop runs nothing for longer than the click's hold
                                  // and the second press waits in the queue
        timerRunsWhileOpen        // the editor's own timer passes two points where it closes steps
                                  // while the value editor is open
    };

    static const char* nameOf (Pace pace)
    {
        switch (pace)
        {
            case Pace::prompt: return "prompt";
            case Pace::stalledBetweenClicks: return "stalled between clicks";
            case Pace::loopStalledBetweenClicks: return "loop stalled between clicks";
            case Pace::timerRunsWhileOpen: return "timer runs while open";
        }

        return "";
    }

    /** Runs the message loop until the editor's timer has come to its close point twice. */
    void letTheEditorTimerCloseSteps()
    {
        auto& editor = h.inner();
        int closes = 0, last = editor.undoCountdownMs;
        const bool ran = plkv::test::pumpUntil (
            [&] {
                closes += editor.undoCountdownMs > last ? 1 : 0;
                last = editor.undoCountdownMs;
                return closes >= 2;
            },
            20000);
        ASSERT_TRUE (ran) << "the editor's timer did not come to close a step";
    }

    /** Ctrl+Z or Ctrl+Shift+Z in the main view, as the keyboard gives them. */
    void undoKey() { h.view().keyPressed (plkv::test::commandKey ('z')); }
    void redoKey() { h.view().keyPressed (plkv::test::commandKey ('z', juce::ModifierKeys::shiftModifier)); }

    /** Double-clicks `control` at `at`, expects the value editor to open (on `expectedText` unless
        empty), then types `typed` and Return, or Escape when `typed` is empty. The history must
        read as a knob's does: after Escape no step and no redo state; after a typed value one step
        from `stored` (the value before the double-click) to `typedValue`, undone and redone by the
        editor's keys, and nothing beyond it either way. */
    void doubleClickAndEnter (juce::Component& control, juce::Point<float> at, const juce::String& expectedText,
                              juce::ValueTree tree, const juce::Identifier& key, double stored, Pace pace,
                              const juce::String& typed = {}, double typedValue = 0.0)
    {
        SCOPED_TRACE (juce::String (nameOf (pace)) + (typed.isEmpty() ? ", Escape" : ", typed " + typed));

        // Far from the last gesture's clicks, which would count it as a triple click.
        const auto t = time += 1000;
        plkv::test::clickInWindow (control, at, t);

        if (pace == Pace::loopStalledBetweenClicks)
        {
            ASSERT_NO_FATAL_FAILURE (stallTheMessageLoopPastTheHold());
        }
        else if (pace != Pace::stalledBetweenClicks)
        {
            plkv::test::pumpMessages (20);
        }
        else
        {
            // Just short of twice the double-click time of timer time: the hold lasts that long.
            const int period = h.inner().getTimerInterval();
            ASSERT_GT (period, 0);
            const int holdMs = 2 * juce::MouseEvent::getDoubleClickTimeout() - 1;
            h.tick (holdMs / period);

            for (int i = 0; i < holdMs / plkv::PluginEditor::holdTickMs; ++i)
                h.inner().holdTimer.timerCallback();
        }

        plkv::test::clickInWindow (control, at, t + 180);

        auto* box = openValueEditor();
        ASSERT_NE (box, nullptr) << "no value editor opened";

        if (expectedText.isNotEmpty())
        {
            EXPECT_EQ (box->getValueLabel().getText(), expectedText);
        }

        if (pace == Pace::timerRunsWhileOpen)
            letTheEditorTimerCloseSteps();

        auto* field = box->getValueLabel().getCurrentTextEditor();
        ASSERT_NE (field, nullptr);

        if (typed.isEmpty())
        {
            field->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        }
        else
        {
            field->setText (typed, true);
            field->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        }

        plkv::test::pumpUntil ([] { return plkv::PopupValueEditor::getNumLiveEditors() == 0; }, 20000);

        if (pace == Pace::timerRunsWhileOpen)
            letTheEditorTimerCloseSteps();

        const double entered = typed.isEmpty() ? stored : typedValue;
        EXPECT_NEAR (static_cast<double> (tree[key]), entered, 1.0e-6) << "entered";

        if (typed.isEmpty())
        {
            EXPECT_FALSE (h.undo().canUndo()) << "Escape left an undo step";
        }
        else
        {
            ASSERT_TRUE (h.undo().canUndo()) << "the typed value is no undo step";
            undoKey();
            EXPECT_EQ (static_cast<double> (tree[key]), stored) << "one undo gives back the value before the double-click";
            EXPECT_FALSE (h.undo().canUndo()) << "a second step";
            ASSERT_TRUE (h.undo().canRedo());
            redoKey();
            EXPECT_NEAR (static_cast<double> (tree[key]), typedValue, 1.0e-6) << "redone";
        }

        EXPECT_FALSE (h.undo().canRedo()) << "a redo state beyond the gesture";

        while (h.undo().canUndo())
            undoKey();

        EXPECT_EQ (static_cast<double> (tree[key]), stored) << "all undone";
        h.undo().clearUndoHistory();
        tree.setProperty (key, stored, nullptr);
        plkv::test::pumpMessages (10);
    }

    /** Both ends of a double-click on `control`, at every pace: Escape, and a typed value. */
    void doubleClicksAtEveryPace (juce::Component& control, juce::Point<float> at, const juce::String& expectedText,
                                  const juce::ValueTree& tree, const juce::Identifier& key, double stored,
                                  const juce::String& typed, double typedValue)
    {
        for (const auto pace : { Pace::prompt, Pace::stalledBetweenClicks, Pace::loopStalledBetweenClicks, Pace::timerRunsWhileOpen })
        {
            doubleClickAndEnter (control, at, expectedText, tree, key, stored, pace);
            doubleClickAndEnter (control, at, expectedText, tree, key, stored, pace, typed, typedValue);
        }
    }

    plkv::test::ScopedGui gui;
    plkv::test::EditorHarness h;
    juce::int64 time = juce::Time::currentTimeMillis();
};

TEST_F (EditorGestures, ADoubleClickOnAHarmonicLevelEditsTheLevelFromBeforeItsFirstClick)
{
    auto harmonic = showHarmonicLevel3Off();

    // Through the row's cover, high up on slider 3, where a click alone sets about +10 dB.
    auto& slider = *h.view().shaperSection.harmonicTab->levelSliders[2];
    doubleClicksAtEveryPace (slider, { slider.getWidth() * 0.5f, 12.0f }, "off", harmonic, "h3", -80.0, "-12", -12.0);
}

TEST_F (EditorGestures, ADoubleClickOnARuleAmountEditsTheAmountFromBeforeItsFirstClick)
{
    auto& row = showRule (50.0);
    auto& amount = *row.amount;
    const auto shown = amount.getValueLabel().getText();
    doubleClicksAtEveryPace (amount, { 4.0f, amount.getHeight() * 0.5f }, shown, child (GK::cablelist).getChild (0), "amp", 50.0,
                             "25", 25.0);
}

TEST_F (EditorGestures, ADoubleClickOnTheScopesDurationEditsTheDurationFromBeforeItsFirstClick)
{
    h.params().setProperty (PK::widescopetab, 1, nullptr);
    plkv::test::pumpMessages (20);
    auto display = child (plkv::OscilloscopeKeys::signaldisplay);
    display.setProperty (GK::duration, 0.1, nullptr);
    plkv::test::pumpMessages (20);
    h.undo().clearUndoHistory();

    auto& duration = *h.view().signalSection.durationSlider;
    const auto shown = duration.getValueLabel().getText();
    doubleClicksAtEveryPace (duration, { 6.0f, duration.getHeight() * 0.5f }, shown, display, GK::duration, 0.1, "0.5", 0.5);
}

TEST_F (EditorGestures, ASingleClickOnALinearSliderIsOneUndoStepEvenWhenUndoneAtOnce)
{
    auto harmonic = showHarmonicLevel3Off();
    auto& slider = *h.view().shaperSection.harmonicTab->levelSliders[2];

    // Ctrl+Z at once, while the click could still become a double-click; then once the double-
    // click time has passed on its own.
    for (const bool atOnce : { true, false })
    {
        SCOPED_TRACE (atOnce ? "undone at once" : "undone later");
        plkv::test::clickInWindow (slider, { slider.getWidth() * 0.5f, 12.0f }, time += 1000);
        plkv::test::pumpUntil ([&] { return static_cast<double> (harmonic["h3"]) > -80.0; });
        const double clicked = harmonic["h3"];
        ASSERT_GT (clicked, 0.0) << "the click jumps to the pointer";

        if (! atOnce)
        {
            ASSERT_TRUE (plkv::test::pumpUntil ([&] { return ! slider.isHoldingClick(); }, 20000)) << "the click never entered the history";
        }

        undoKey();
        EXPECT_EQ (static_cast<double> (harmonic["h3"]), -80.0) << "undone";
        EXPECT_FALSE (h.undo().canUndo());
        redoKey();
        EXPECT_EQ (static_cast<double> (harmonic["h3"]), clicked) << "redone";
        EXPECT_FALSE (h.undo().canRedo());

        h.undo().clearUndoHistory();
        harmonic.setProperty ("h3", -80.0, nullptr);
        plkv::test::pumpMessages (10);
    }
}

TEST_F (EditorGestures, AHeldClickLightsTheUndoArrowAndAClickOnTheArrowUndoesIt)
{
    auto harmonic = showHarmonicLevel3Off();
    auto& slider = *h.view().shaperSection.harmonicTab->levelSliders[2];
    auto& undoArrow = h.view().undoButton;
    auto& redoArrow = h.view().redoButton;
    const juce::Point<float> high { slider.getWidth() * 0.5f, 12.0f };
    const auto arrowsRead = [&] (bool undoLit, bool redoLit) {
        return undoArrow.isEnabled() == undoLit && redoArrow.isEnabled() == redoLit;
    };

    // Nothing to undo, one step to redo.
    const double gain = h.params()[PK::inputgain];
    h.params().setProperty (PK::inputgain, gain - 6.0, &h.undo());
    h.closeUndoStep();
    undoKey();
    ASSERT_TRUE (plkv::test::pumpUntil ([&] { return arrowsRead (false, true); }, 20000)) << "the arrows before the clicks";

    // A double-click's first click lights undo and puts out redo at once (entering the click would
    // drop the redo step); its second press takes the click back, and the arrows with it.
    const auto t = time += 1000;
    plkv::test::clickInWindow (slider, high, t);
    ASSERT_TRUE (slider.isHoldingClick());
    EXPECT_TRUE (arrowsRead (true, false)) << "the first click of a double-click";
    plkv::test::clickInWindow (slider, high, t + 180);
    auto* box = openValueEditor();
    ASSERT_NE (box, nullptr) << "no value editor opened";
    EXPECT_TRUE (arrowsRead (false, true)) << "the second press";
    box->getValueLabel().getCurrentTextEditor()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    plkv::test::pumpUntil ([] { return plkv::PopupValueEditor::getNumLiveEditors() == 0; }, 20000);
    EXPECT_TRUE (arrowsRead (false, true)) << "after Escape";

    // A single click, and at once a click on the arrow through the window.
    plkv::test::clickInWindow (slider, high, time += 1000);
    const double clicked = harmonic["h3"];
    ASSERT_GT (clicked, 0.0) << "the click jumps to the pointer";
    ASSERT_TRUE (slider.isHoldingClick());
    EXPECT_TRUE (arrowsRead (true, false)) << "a held click";

    plkv::test::clickInWindow (undoArrow, undoArrow.getLocalBounds().getCentre().toFloat(), time += 1000);
    EXPECT_EQ (static_cast<double> (harmonic["h3"]), -80.0) << "the arrow did not undo the click";
    EXPECT_TRUE (plkv::test::pumpUntil ([&] { return arrowsRead (false, true); }, 20000)) << "the arrows after the undo";

    redoKey();
    EXPECT_EQ (static_cast<double> (harmonic["h3"]), clicked) << "the step to redo is the click";
    EXPECT_EQ (static_cast<double> (h.params()[PK::inputgain]), gain) << "the gain's redo step outlived the click";
    EXPECT_FALSE (h.undo().canRedo());
}

TEST_F (EditorGestures, ADoubleClickAndEscapeLeaveNoStepAtEveryRedrawRate)
{
    auto harmonic = showHarmonicLevel3Off();
    auto& slider = *h.view().shaperSection.harmonicTab->levelSliders[2];
    auto& editor = h.inner();
    const juce::Point<float> high { slider.getWidth() * 0.5f, 12.0f };
    const int doubleClickMs = juce::MouseEvent::getDoubleClickTimeout();
    const int gapMs = 270; // between the presses, in event time and about so on the clock
    const auto now = [] { return juce::Time::getMillisecondCounterHiRes(); };

    for (const double rate : { plkv::GlobalSettings::minGuiRate, 20.0, 30.0, 60.0, plkv::GlobalSettings::maxGuiRate })
    {
        for (const bool loopStalls : { false, true })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz" + (loopStalls ? ", loop stalled between the presses" : ""));
            std::vector<int> lateGaps;

            // A try whose presses the busy machine kept further apart than the hold (about 600 ms
            // of its ticks) cannot tell; it is tried again.
            for (int attempt = 0; attempt < 5; ++attempt)
            {
                // A new rate restarts the editor's timer: the first press comes 150 ms before its
                // next tick falls due, so a slow timer ticks between the presses.
                h.setSetting (GK::guirate, rate + 1.0);
                h.setSetting (GK::guirate, rate);
                const int period = editor.getTimerInterval();
                const auto restarted = now();
                plkv::test::pumpUntil ([&] { return now() - restarted >= period - 150; }, 20000);

                const auto t = time += 1000;
                const auto pressed = now();
                plkv::test::clickInWindow (slider, high, t);
                ASSERT_TRUE (slider.isHoldingClick());

                if (loopStalls)
                {
                    ASSERT_NO_FATAL_FAILURE (stallTheMessageLoopPastTheHold());
                }
                else
                {
                    // The release set the click countdown; a tick of the editor's timer shortens it.
                    const bool ticked = plkv::test::pumpUntil (
                        [&] { return editor.clickCountdown.msLeft < doubleClickMs && now() - pressed >= gapMs; }, 20000);
                    ASSERT_TRUE (ticked) << "the editor's timer did not tick";

                    if (const auto gap = static_cast<int> (now() - pressed); gap > 2 * doubleClickMs - 50)
                    {
                        lateGaps.push_back (gap);
                        editor.enterHeldEdits();
                        h.undo().clearUndoHistory();
                        harmonic.setProperty ("h3", -80.0, nullptr);
                        continue;
                    }
                }

                plkv::test::clickInWindow (slider, high, t + gapMs);
                auto* box = openValueEditor();
                ASSERT_NE (box, nullptr) << "no value editor opened";
                box->getValueLabel().getCurrentTextEditor()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
                plkv::test::pumpUntil ([] { return plkv::PopupValueEditor::getNumLiveEditors() == 0; }, 20000);
                ASSERT_TRUE (plkv::test::pumpUntil ([&] { return ! slider.isHoldingClick(); }, 20000));

                EXPECT_EQ (static_cast<double> (harmonic["h3"]), -80.0) << "Escape keeps the value from before";
                EXPECT_FALSE (h.undo().canUndo()) << "Escape left an undo step";
                EXPECT_FALSE (h.undo().canRedo()) << "Escape left a redo step";
                h.undo().clearUndoHistory();
                harmonic.setProperty ("h3", -80.0, nullptr);
                lateGaps.clear();
                break;
            }

            juce::String gaps;

            for (const int gap : lateGaps)
                gaps << (gaps.isEmpty() ? "" : ", ") << gap;

            EXPECT_TRUE (lateGaps.empty()) << "the message thread ran too late to judge: the presses were " << gaps << " ms apart";
        }
    }
}

TEST_F (EditorGestures, ADoubleClickOnAKnobOrADragLabelLeavesNoOtherValueInTheHistoryWhenTheLoopStalls)
{
    auto& knob = h.view().inputGainKnob;
    h.params().setProperty (PK::inputgain, -3.0, nullptr);

    // A drag label on the saturation page.
    h.params().setProperty (PK::shapertype, 2, nullptr);
    plkv::test::pumpMessages (20);
    std::vector<plkv::DragLabelVT*> labels;
    collect (h.outer(), labels);
    plkv::DragLabelVT* label = nullptr;

    for (auto* l : labels)
        if (label == nullptr && l->isShowing() && l->isEnabled() && l->getTree().isValid())
            label = l;

    ASSERT_NE (label, nullptr);
    auto labelTree = label->getTree();
    const auto labelKey = label->getKey();
    plkv::test::pumpMessages (20);
    h.undo().clearUndoHistory();

    doubleClickAndEnter (knob, { 19.0f, 19.0f }, {}, h.params(), PK::inputgain, -3.0, Pace::stalledBetweenClicks);
    doubleClickAndEnter (*label, label->getLocalBounds().getCentre().toFloat(), {}, labelTree, labelKey,
                         static_cast<double> (labelTree[labelKey]), Pace::stalledBetweenClicks);
}

TEST_F (EditorGestures, TheVerticalWheelMovesTheHorizontalSliders)
{
    auto& row = showRule (50.0);
    const auto rule = child (GK::cablelist).getChild (0);

    juce::MouseWheelDetails up {};
    up.deltaY = 1.0f; // as X11 reports a notch: no sideways part

    plkv::test::wheelInWindow (*row.amount, { 30.0f, 8.0f }, juce::Time::currentTimeMillis(), up);
    EXPECT_GT (static_cast<double> (rule["amp"]), 50.0) << "the rule amount";

    h.params().setProperty (PK::widescopetab, 1, nullptr);
    plkv::test::pumpMessages (20);
    auto display = child (plkv::OscilloscopeKeys::signaldisplay);
    display.setProperty (GK::duration, 0.1, nullptr);
    plkv::test::pumpMessages (20);

    auto& duration = *h.view().signalSection.durationSlider;
    plkv::test::wheelInWindow (duration, { 100.0f, 8.0f }, juce::Time::currentTimeMillis() + 500, up);
    EXPECT_GT (static_cast<double> (display[GK::duration]), 0.1) << "the oscilloscope's duration (up: longer)";
}

//==============================================================================
TEST_F (EditorGestures, EveryControlWithAHostSlotResetsToTheSlotsDefault)
{
    auto& processor = h.processor();
    std::vector<std::pair<juce::String, std::function<void()>>> pages;

    for (int type = 0; type <= 4; ++type)
        pages.emplace_back ("shaper type " + juce::String (type), [this, type] {
            // Stages on, so the knee knobs are enabled.
            for (const auto* engine : { "harmonic", "tube" })
            {
                child (engine).setProperty (PK::clippreenabled, 1, nullptr);
                child (engine).setProperty (PK::clippostenabled, 1, nullptr);
            }

            // The first breakpoint selected, so its fields show.
            child ("wavefold").getChildWithName ("breakpointlist").getChild (0).setProperty (GK::selected, true, nullptr);
            h.params().setProperty (PK::shapertype, type, nullptr);
        });

    for (int page = 0; page <= 4; ++page)
        pages.emplace_back ("modulator page " + juce::String (page),
                            [this, page] { h.params().setProperty (PK::visibleenvlfotab, page, nullptr); });

    for (int band = 0; band < 3; ++band)
        for (const int type : { 2, 9 }) // a peak, a tone stack
            pages.emplace_back ("band " + juce::String (band) + " type " + juce::String (type), [this, band, type] {
                auto filters = child (GK::filters);
                filters.getChild (band).setProperty (GK::type, type, nullptr);
                filters.setProperty (GK::visibletab, band, nullptr);
            });

    std::set<int> slotsReset;
    juce::int64 t = juce::Time::currentTimeMillis();

    for (const auto& [what, apply] : pages)
    {
        apply();
        // The page is rebuilt by the time a timer due after the editor's next tick has fired.
        ASSERT_TRUE (plkv::test::pumpPastTimersDueWithin (2 * h.inner().getTimerInterval()));

        std::vector<juce::Slider*> sliders;
        collect (h.outer(), sliders);

        struct Reset
        {
            juce::String name;
            plkv::HostParam* slot;
            float value;
            std::function<bool()> shown;
        };
        std::vector<Reset> resets;

        for (auto* control : sliders)
        {
            const bool bound = dynamic_cast<plkv::kvKnobVT*> (control) != nullptr || dynamic_cast<plkv::DragLabelVT*> (control) != nullptr
                               || dynamic_cast<plkv::kvSlider2VT*> (control) != nullptr;
            const int id = control->getProperties().getWithDefault (GK::parameterid, -1);

            if (! bound || id < 0 || ! control->isShowing() || ! control->isEnabled())
                continue;

            SCOPED_TRACE (what + ": " + control->getName() + ", slot " + juce::String (id));
            ASSERT_LT (static_cast<size_t> (id), processor.hostParams.size());
            auto* slot = processor.hostParams[static_cast<size_t> (id)];
            ASSERT_TRUE (slot->tree().isValid());
            ASSERT_NE (slot->range(), nullptr);

            // Far from the default first (under the tree lock, as the editor writes), shown by the
            // control, then Alt-click through the window.
            const float d = slot->defaultValue.load();
            const auto* range = slot->range();
            const float far = std::abs (range->maximum - d) > std::abs (range->minimum - d) ? range->maximum : range->minimum;
            {
                const plkv::PluginProcessor::ScopedTreeLock locked (processor);
                slot->tree().setProperty (slot->key(), static_cast<double> (far), nullptr);
            }

            // In the control's own range (a wavefold x field's follows the mode).
            const auto* shown = [control]() -> const plkv::ParameterRange* {
                if (auto* knob = dynamic_cast<plkv::kvKnobVT*> (control))
                    return knob->getParameterRange();
                if (auto* label = dynamic_cast<plkv::DragLabelVT*> (control))
                    return label->getParameterRange();
                return dynamic_cast<plkv::kvSlider2VT*> (control)->getParameterRange();
            }();
            ASSERT_NE (shown, nullptr);

            const auto shows = [control, shown] (float value) {
                return std::abs (control->getValue() - static_cast<double> (plkv::valuecontrol::positionOf (*shown, value))) < 1.0e-4;
            };
            ASSERT_TRUE (plkv::test::pumpUntil ([&] { return shows (far); })) << slot->name() << ": the control does not follow its slot's property";

            t += 1000;
            plkv::test::clickInWindow (*control, control->getLocalBounds().getCentre().toFloat(), t, juce::ModifierKeys::altModifier);

            const auto isDefault = [&] {
                return std::abs (static_cast<float> (slot->tree()[slot->key()]) - d) <= 1.0e-5f * std::max (1.0f, std::abs (d));
            };
            EXPECT_TRUE (isDefault()) << slot->name() << " after the click: " << slot->tree()[slot->key()].toString() << ", default " << d;
            resets.push_back ({ what + ": " + control->getName(), slot, d, [shows, d] { return shows (d); } });
            slotsReset.insert (id);
        }

        // Nothing that a click or a far value set going puts another value back: not a posted
        // notification, nor a held click's timers. One wait per page covers all its clicks.
        ASSERT_TRUE (plkv::test::pumpPastTimersDueWithin (2 * juce::MouseEvent::getDoubleClickTimeout() + h.inner().getTimerInterval()));

        for (const auto& reset : resets)
        {
            const auto now = static_cast<float> (reset.slot->tree()[reset.slot->key()]);
            EXPECT_LE (std::abs (now - reset.value), 1.0e-5f * std::max (1.0f, std::abs (reset.value)))
                << reset.name << " (" << reset.slot->name() << ") later: " << now << ", default " << reset.value;
            EXPECT_TRUE (reset.shown()) << reset.name << " (" << reset.slot->name() << ")";
        }
    }

    // Every engine, modulator and band page took part.
    for (const int id : { 3, 5, 6, 9, 11, 15, 28, 31, 32, 36, 40, 43, 44, 45, 46, 47, 48, 64, 65, 68, 69, 70, 73, 74, 76, 78, 82,
                          91, 92, 93, 94, 99, 107 })
        EXPECT_EQ (slotsReset.count (id), 1u) << "slot " << id << " was not reset";
}

} // namespace
