/*
 * Tests the frequency view: its axes and frequency table, the published curves, rubber-band
 * selection, edge scrolling, the gliding filter range, band overlays and the cached background
 * layer. Data arrives through the bench's analyzer and band trees, whose property changes the view
 * handles synchronously; selections, scrolled spans and menu choices go back into the same trees.
 * Mouse handlers are called directly with made-up events, and time comes from a clock the fixture
 * controls, so no test waits for real time. Tests that need a size or a visible view call place()
 * first.
 */
#include "SpectrumFixture.h"

#include "core/RangeTable.h"
#include "gui/spectrum/FrequencyView.h"
#include "gui/toolkit/WidgetFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace
{
using namespace plkv;
using plkv::test::leftButton;
using plkv::test::mouseEventOn;
using GK = GlobalKeySet;

// Builds a block of n floats falling by 0.25 from the first value, for example -3.5, -3.75, -4.0.
// The steps are exact in binary and neighbours differ, so a shifted or shortened copy fails a byte
// comparison.
juce::MemoryBlock floatBlock (size_t n, float first)
{
    juce::MemoryBlock block (n * sizeof (float));
    auto* data = static_cast<float*> (block.getData());

    for (size_t i = 0; i < n; ++i)
        data[i] = first - static_cast<float> (i) * 0.25f;

    return block;
}

/** A drag event from the press point `from` to `to`. */
juce::MouseEvent dragEvent (juce::Component& c, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    // The press point is passed separately from the current position, since the drag distance is
    // measured between the two. The closing false leaves JUCE's own "was dragged" flag unset, so
    // the outcome rests on the positions.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), to, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             now, from, now, 1, false);
}

/** An overlay that records what the view asks of it. */
struct RecordingOverlay : public FrequencyView::BandOverlay
{
    void attachToBand (const juce::ValueTree& b) override { band = b; }
    // The conditional yields one of the two counters itself, and the increment applies to
    // whichever was chosen.
    void updateResponse (bool force) override { (force ? forced : unforced)++; }

    juce::ValueTree band;
    int forced = 0, unforced = 0;
};

struct SpectrumView : public ::testing::Test
{
    plkv::test::SpectrumBench bench;
    std::unique_ptr<FrequencyView> view;
    // The fake time in milliseconds. Tests advance it by hand, so a glide can be stopped at an
    // exact moment.
    double now = 1000.0;

    void SetUp() override
    {
        view = std::make_unique<FrequencyView> (&bench.editor());
        // The clock reads the fixture through this pointer, so the view must be gone before the
        // fixture is; TearDown sees to that.
        view->clockMs = [this] { return now; };
    }

    void TearDown() override { view.reset(); }

    juce::ValueTree freqRange() { return bench.analyzer().getChildWithName (GK::freqrange); }

    // Gives the view a parent, a size and visibility. It is kept out of SetUp because some tests
    // need the view hidden or without a size.
    void place (int width = 310, int height = 115)
    {
        bench.add (*view, { 0, 0, width, height });
    }
};

TEST_F (SpectrumView, FrequencyTableFollowsTheSpanNotTheWidth)
{
    EXPECT_EQ (view->getFrequencyTable().size(), 388u);

    view->setSize (310, 115);
    EXPECT_EQ (view->getFrequencyTable().size(), 388u) << "a resize alone keeps the table";

    freqRange().setProperty (GK::min, 50.0, nullptr);
    freqRange().setProperty (GK::max, 15000.0, nullptr);
    freqRange().setProperty (GK::min, 50.0, nullptr); // unchanged: no notification
    // The values written above may equal those already stored, in which case the tree notifies
    // nobody. Sending the message by hand makes the view read the span in any case.
    freqRange().sendPropertyChangeMessage (GK::min);

    const auto& table = view->getFrequencyTable();
    ASSERT_EQ (table.size(), 301u);
    EXPECT_FLOAT_EQ (table.front(), 50.0f);
    // The points are evenly spaced in logarithm and stop one step short of the maximum: 50 *
    // 300^(300/301) = 14718.4, where the next step would land on 15000.
    EXPECT_NEAR (table.back(), 14718.4f, 0.5f);

    // The points must rise strictly, with no repeats.
    for (size_t i = 1; i < table.size(); ++i)
        ASSERT_GT (table[i], table[i - 1]);

    // A width of 1000 pixels still gives 301 points, so code that pairs table entries with pixels
    // has to go through the axis.
    view->setSize (1000, 115);
    EXPECT_EQ (view->getFrequencyTable().size(), 301u);
    EXPECT_DOUBLE_EQ (view->getFrequencyAxis().minimum, 50.0);
    EXPECT_DOUBLE_EQ (view->getFrequencyAxis().maximum, 15000.0);
}

TEST_F (SpectrumView, SpansThatAxesCannotShowAreRefused)
{
    view->setSize (310, 115);
    freqRange().setProperty (GK::max, 12000.0, nullptr);
    // This is a copy, not a reference, because the comparisons below need the table as it was
    // before the bad values arrive.
    const auto table = view->getFrequencyTable();

    for (const double bad : { 0.0, -20.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        freqRange().setProperty (GK::min, bad, nullptr);
        // The node keeps the bad value, but the view stays on its last good span and leaves the
        // table alone.
        EXPECT_DOUBLE_EQ (view->getFrequencyAxis().minimum, 50.0) << bad;
        EXPECT_EQ (view->getFrequencyTable(), table) << bad;
    }

    // The minimum is made valid again first, so that the maximum alone is to blame for the next
    // refusal.
    freqRange().setProperty (GK::min, 50.0, nullptr);
    freqRange().setProperty (GK::max, std::numeric_limits<double>::quiet_NaN(), nullptr);
    EXPECT_DOUBLE_EQ (view->getFrequencyAxis().maximum, 12000.0);
    EXPECT_EQ (view->getFrequencyTable(), table);

    // A maximum below the minimum gives the narrowest span, never an inverted axis.
    freqRange().setProperty (GK::max, 20.0, nullptr);
    // The narrowest span is 0.01 wide: a minimum of 50 with a requested maximum of 20 gives 50.01.
    EXPECT_DOUBLE_EQ (view->getFrequencyAxis().maximum, 50.01);

    auto gain = bench.analyzer().getChildWithName (GK::gainrange);
    // The level axis follows the same rule: a non-finite end is ignored, and the next finite one
    // is taken up.
    gain.setProperty (GK::min, std::numeric_limits<double>::quiet_NaN(), nullptr);
    EXPECT_DOUBLE_EQ (view->getLevelAxis().minimum, -80.0);
    gain.setProperty (GK::min, -60.0, nullptr);
    EXPECT_DOUBLE_EQ (view->getLevelAxis().minimum, -60.0);
}

TEST_F (SpectrumView, PublishedCurvesAreCopiedWholeAndOnlyFromBinaryBlocks)
{
    auto post = bench.analyzer().getOrCreateChildWithName (GK::anlzdatapost, nullptr);
    const auto block = floatBlock (400, -3.5f);
    post.setProperty (GK::vd, block, nullptr);

    // Held by reference on purpose: the later checks look at the same buffer after further
    // publications, so its identity must not change.
    const auto& curve = view->getCurve (2);
    ASSERT_EQ (curve.size(), 400u);
    EXPECT_EQ (std::memcmp (curve.data(), block.getData(), block.getSize()), 0);
    // The samples must start on a 64-byte boundary.
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (curve.data()) % 64, 0u);
    EXPECT_EQ (view->getCurve (0).size(), 0u) << "other curves untouched";

    // A value of the wrong type is ignored; the last good curve stays in full and is not emptied.
    post.setProperty (GK::vd, "not a curve", nullptr);
    ASSERT_EQ (curve.size(), 400u);
    EXPECT_EQ (std::memcmp (curve.data(), block.getData(), block.getSize()), 0);

    // A timestamp-only change copies again (the buffer is scribbled over first).
    post.setProperty (GK::vd, block, nullptr);
    // Zeroing the buffer makes the next check meaningful, because without a fresh copy it would
    // hold zeros where the block starts at -3.5.
    std::memset (view->curves[2].data(), 0, 400 * sizeof (float));
    post.setProperty (GK::timestamp, 17.0, nullptr);
    EXPECT_EQ (std::memcmp (curve.data(), block.getData(), block.getSize()), 0);

    // The second engines' children fill their own buffers; a shorter curve reuses the storage.
    auto dynb1 = bench.analyzer().getOrCreateChildWithName (ProcessorKeySet::anlzdatadynb1, nullptr);
    dynb1.setProperty (GK::vd, floatBlock (100, 1.0f), nullptr);
    EXPECT_EQ (view->getCurve (7).size(), 100u);
    const auto* storage = curve.data();
    post.setProperty (GK::vd, floatBlock (300, 2.0f), nullptr);
    EXPECT_EQ (curve.size(), 300u);
    // The same address after shrinking from 400 to 300 samples shows that the storage was reused
    // and not allocated anew.
    EXPECT_EQ (curve.data(), storage);
}

TEST_F (SpectrumView, RubberBandSelectsBandsInsideItsHalfOpenBox)
{
    place();
    const juce::Point<float> from { 60.0f, 30.0f }, to { 200.0f, 90.0f };
    // The box's edges are computed through the view's own axes and rounded to float, so the bands
    // can be placed exactly on its limits.
    const auto fLo = static_cast<float> (view->getFrequencyAxis().toValue (from.x));
    const auto fHi = static_cast<float> (view->getFrequencyAxis().toValue (to.x));
    // Pixel y grows downwards while gain grows upwards, so the lower gain limit comes from the end
    // point at y = 90 and not from the start at y = 30.
    const auto dLo = static_cast<float> (view->getFilterAxis().toValue (to.y));

    bench.band (0).setProperty (GK::freq, static_cast<double> (fLo), nullptr);
    bench.band (0).setProperty (GK::gain, static_cast<double> (dLo), nullptr);
    bench.band (1).setProperty (GK::freq, static_cast<double> (fHi), nullptr);
    bench.band (1).setProperty (GK::gain, static_cast<double> (dLo), nullptr);
    // 100 kHz lies beyond the axis, so this band cannot fall inside the box. It serves to show
    // what a press does to an existing selection.
    bench.band (2).setProperty (GK::freq, 100000.0, nullptr);
    bench.band (2).setProperty (GK::selected, true, nullptr);

    view->mouseDown (mouseEventOn (*view, from, leftButton()));
    EXPECT_FALSE (static_cast<bool> (bench.band (2)[GK::selected])) << "a press without Shift deselects";

    view->mouseDrag (dragEvent (*view, from, to, leftButton()));

    EXPECT_TRUE (view->rubberBandActive);
    EXPECT_TRUE (static_cast<bool> (bench.band (0)[GK::selected])) << "the lower bounds are inside";
    EXPECT_FALSE (static_cast<bool> (bench.band (1)[GK::selected])) << "the upper frequency is outside";
    EXPECT_FALSE (static_cast<bool> (bench.band (2)[GK::selected]));

    view->mouseUp (mouseEventOn (*view, to));
    EXPECT_FALSE (view->rubberBandActive);

    // With Shift the earlier selection stays and the box adds to it.
    bench.band (2).setProperty (GK::selected, true, nullptr);
    // Band 0 is deselected so that the box has to add it again, while band 2 can stay selected
    // only if the press spared it.
    bench.band (0).setProperty (GK::selected, false, nullptr);
    const auto shift = leftButton (juce::ModifierKeys::shiftModifier);
    view->mouseDown (mouseEventOn (*view, from, shift));
    view->mouseDrag (dragEvent (*view, from, to, shift));
    EXPECT_TRUE (static_cast<bool> (bench.band (0)[GK::selected]));
    EXPECT_TRUE (static_cast<bool> (bench.band (2)[GK::selected]));
}

TEST_F (SpectrumView, ARubberBandStartsAtThreePixels)
{
    place();
    const juce::Point<float> from { 100.0f, 50.0f };

    // The first pair spells out its type so that the list's element type can be deduced; the
    // others convert to it.
    for (const auto& [dx, starts] : { std::pair<float, bool> { 2.0f, false }, { 2.4f, false }, { 3.0f, true } })
    {
        view->mouseDown (mouseEventOn (*view, from, leftButton()));
        const juce::Point<float> to { from.x + dx, from.y };
        view->mouseDrag (dragEvent (*view, from, to, leftButton()));
        EXPECT_EQ (view->rubberBandActive, starts) << dx;
        // The release ends the gesture, so each distance is tried from an inactive state.
        view->mouseUp (mouseEventOn (*view, to));
    }
}

TEST_F (SpectrumView, DragsAtTheEdgesScrollTheSpanWithoutUndo)
{
    place();
    freqRange().setProperty (GK::min, 50.0, nullptr);
    freqRange().setProperty (GK::max, 15000.0, nullptr);
    bench.clearUndo();

    // A point exactly 16 pixels from an edge is still outside the scroll zone; 10 pixels from the
    // right edge, as below, is inside it.
    EXPECT_FALSE (view->autoScrollAt (16, 50, 16, 10));
    EXPECT_FALSE (view->autoScrollAt (view->getWidth() - 16, 50, 16, 10));

    ASSERT_TRUE (view->autoScrollAt (view->getWidth() - 10, 50, 16, 10));
    // The step is a twentieth of the visible span in logarithm, so both ends grow by the same
    // factor: 300^0.05 = 1.330, which turns 50 into 66.50 and 15000 into 19950.2.
    EXPECT_NEAR (static_cast<double> (freqRange()[GK::min]), 66.50, 0.01);
    EXPECT_NEAR (static_cast<double> (freqRange()[GK::max]), 19950.2, 0.1);
    EXPECT_FALSE (bench.undo().canUndo());
    EXPECT_EQ (bench.actionsInStep(), 0);

    const auto& range = pr::displayFreq;
    // Measures the span on the normalised scale, where equal widths are equal frequency ratios. In
    // hertz the width would change with every scroll.
    const auto widthOf = [&] {
        return range.convertTo0to1 (static_cast<float> (static_cast<double> (freqRange()[GK::max])))
               - range.convertTo0to1 (static_cast<float> (static_cast<double> (freqRange()[GK::min])));
    };
    const float width = widthOf();

    // Far more steps than needed, so the span runs into the top. It has to stop as a whole there:
    // with the maximum at 30000 the minimum rests near 100, and the ratio of 300 is kept.
    for (int i = 0; i < 40; ++i)
        view->autoScrollAt (view->getWidth() - 1, 50, 16, 10);

    EXPECT_NEAR (static_cast<double> (freqRange()[GK::max]), 30000.0, 0.5);
    EXPECT_NEAR (widthOf(), width, 1.0e-4f);

    // The same at the other end: the minimum stops at 10 Hz with the maximum near 3000, not
    // squeezed against the limit.
    for (int i = 0; i < 60; ++i)
        view->autoScrollAt (2, 50, 16, 10);

    EXPECT_NEAR (static_cast<double> (freqRange()[GK::min]), 10.0, 0.01);
    EXPECT_NEAR (widthOf(), width, 1.0e-4f);
}

TEST_F (SpectrumView, FilterViewRangeAppliesAtOnceWhileHiddenAndGlidesWhileVisible)
{
    auto analyzer = bench.analyzer();
    // A hidden view has no glide to show, so the new range takes effect within the property change
    // itself.
    ASSERT_FALSE (view->isVisible());
    analyzer.setProperty (GK::filterviewrange, 40.0, nullptr);
    EXPECT_DOUBLE_EQ (view->getFilterAxis().maximum, 40.0);
    EXPECT_DOUBLE_EQ (view->getFilterAxis().minimum, -40.0);
    EXPECT_EQ (view->rangeButton.getButtonText(), "40dB");

    place();
    analyzer.setProperty (GK::filterviewrange, 20.0, nullptr);
    view->updateRangeAnimation();
    EXPECT_NEAR (view->getFilterAxis().maximum, 40.0, 1.0e-6) << "no time has passed";
    // The button shows the target straight away, while the axis still stands at the old range.
    EXPECT_EQ (view->rangeButton.getButtonText(), "20dB");

    now += 125.0;
    view->updateRangeAnimation();
    // Half of the 250 ms glide has passed, so the axis is halfway from 40 to 20, at 30, and stays
    // symmetrical about zero.
    EXPECT_NEAR (view->getFilterAxis().maximum, 30.0, 1.0e-4);
    EXPECT_NEAR (view->getFilterAxis().minimum, -30.0, 1.0e-4);

    now += 125.0;
    view->updateRangeAnimation();
    EXPECT_DOUBLE_EQ (view->getFilterAxis().maximum, 20.0);
    EXPECT_FALSE (view->animating);

    // Done: further ticks leave the background layer alone.
    const int renders = view->getLayerRenderCount();
    now += 500.0;
    view->updateRangeAnimation();
    plkv::test::renderToImage (*view);
    plkv::test::renderToImage (*view);
    EXPECT_EQ (view->getLayerRenderCount(), renders + 1);
}

TEST_F (SpectrumView, UnreachableOrNonFiniteRangesEndOrChangeNothing)
{
    place();
    auto analyzer = bench.analyzer();

    // The axis never narrows to zero: its maximum stops at 0.01, so a glide that waited for the
    // target value would not finish. Elapsed time ends it.
    analyzer.setProperty (GK::filterviewrange, 0.0, nullptr);
    now += 250.0;
    view->updateRangeAnimation();
    EXPECT_FALSE (view->animating) << "a range of 0 ends with the time";
    EXPECT_DOUBLE_EQ (view->getFilterAxis().maximum, 0.01);
    EXPECT_EQ (view->rangeButton.getButtonText(), "0dB");

    analyzer.setProperty (GK::filterviewrange, 20.0, nullptr);
    // 300 ms is longer than the glide, so one update lands exactly on 20 and leaves a settled
    // range for the next case.
    now += 300.0;
    view->updateRangeAnimation();
    ASSERT_DOUBLE_EQ (view->getFilterAxis().maximum, 20.0);

    // A non-finite range starts no glide and leaves the button text and the axis as they were,
    // even after more time has passed.
    analyzer.setProperty (GK::filterviewrange, std::numeric_limits<double>::quiet_NaN(), nullptr);
    EXPECT_FALSE (view->animating);
    now += 300.0;
    view->updateRangeAnimation();
    EXPECT_DOUBLE_EQ (view->getFilterAxis().maximum, 20.0);
    EXPECT_EQ (view->rangeButton.getButtonText(), "20dB");
}

TEST_F (SpectrumView, RangePopupTicksTheStoredValueAndWritesWithUndo)
{
    auto analyzer = bench.analyzer();
    // 15 dB can be stored and shown on the button although the menu does not offer it, so the menu
    // opens with nothing ticked.
    analyzer.setProperty (GK::filterviewrange, 15.0, nullptr);
    EXPECT_EQ (view->rangeButton.getButtonText(), "15dB");

    const auto ticked = [this] {
        std::vector<std::pair<juce::String, bool>> items;
        // The menu is kept in a local variable because the iterator walks it by reference. It is
        // rebuilt on each call, so the ticks reflect the value stored at that moment.
        const auto menu = view->buildRangeMenu();

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.emplace_back (it.getItem().text, it.getItem().isTicked);

        return items;
    };

    const juce::String thin (juce::CharPointer_UTF8 ("\xe2\x80\x89"));
    auto items = ticked();
    ASSERT_EQ (items.size(), 4u);
    EXPECT_EQ (items[0].first, "Filter View Range");
    EXPECT_EQ (items[1].first, "10" + thin + "dB");
    EXPECT_EQ (items[3].first, "40" + thin + "dB");

    for (const auto& item : items)
        EXPECT_FALSE (item.second);

    bench.clearUndo();
    const double values[] { 10.0, 20.0, 40.0 };

    for (int result = 1; result <= 3; ++result)
    {
        view->applyRangeMenuResult (result);
        EXPECT_DOUBLE_EQ (static_cast<double> (analyzer[GK::filterviewrange]), values[result - 1]);
        // The title occupies item 0, so a result of 1 to 3 is also the index of the chosen item.
        EXPECT_TRUE (ticked()[static_cast<size_t> (result)].second);
    }

    // JUCE reports 0 when a menu is closed without a choice, and the stored range must then stay
    // as it is.
    view->applyRangeMenuResult (0);
    EXPECT_DOUBLE_EQ (static_cast<double> (analyzer[GK::filterviewrange]), 40.0);

    // The three choices form one undo step, so a single undo goes from 40 past 20 and 10 back to
    // 15.
    ASSERT_TRUE (bench.undo().undo());
    EXPECT_DOUBLE_EQ (static_cast<double> (analyzer[GK::filterviewrange]), 15.0);
}

TEST_F (SpectrumView, BandOverlaysAreAttachedAndRecomputedOnlyWhenAsked)
{
    // The fixture's view goes first, so two views never react to the tree together. The factory is
    // then set on the new view before place(), which is when the overlays are created.
    view = nullptr;
    view = std::make_unique<FrequencyView> (&bench.editor());
    std::vector<RecordingOverlay*> overlays;
    view->makeBandOverlay = [&overlays] (FrequencyView&) {
        auto overlay = std::make_unique<RecordingOverlay>();
        // Plain pointers are kept for the checks while the view owns the overlays, so they are
        // valid for as long as this view lives.
        overlays.push_back (overlay.get());
        return overlay;
    };

    place();
    ASSERT_EQ (overlays.size(), 3u);

    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ (overlays[static_cast<size_t> (k)]->band, bench.band (k));
        EXPECT_EQ (overlays[static_cast<size_t> (k)]->getBounds(), view->getLocalBounds());
    }

    const int forced = overlays[0]->forced, unforced = overlays[0]->unforced;
    bench.band (1).setProperty (GK::gain, 3.0, nullptr);
    // The edit is to band 1, yet overlay 0 is asked too. Unforced leaves it to the overlay to
    // decide whether its own curve is affected.
    EXPECT_EQ (overlays[0]->unforced, unforced + 1) << "a band edit asks every overlay, unforced";
    EXPECT_EQ (overlays[0]->forced, forced);

    freqRange().setProperty (GK::max, 16000.0, nullptr);
    // A new frequency span changes the points at which the responses are computed, so this update
    // is forced.
    EXPECT_EQ (overlays[0]->forced, forced + 1);
}

TEST_F (SpectrumView, SetBandsSelectedCountsItsWrites)
{
    bench.clearUndo();
    // The first argument names a band to leave alone; an empty tree exempts none, so all three are
    // written.
    EXPECT_EQ (view->setBandsSelected ({}, true), 3);
    EXPECT_EQ (bench.actionsInStep(), 3);
    // Bands already in the requested state are neither written nor counted, and callers can read 0
    // as "nothing changed".
    EXPECT_EQ (view->setBandsSelected ({}, true), 0);
    EXPECT_EQ (view->setBandsSelected (bench.band (1), false), 2);
    EXPECT_TRUE (static_cast<bool> (bench.band (1)[GK::selected]));
}

TEST_F (SpectrumView, TheBandKeyIsConsumed)
{
    EXPECT_TRUE (view->keyPressed (juce::KeyPress ('b')));
    EXPECT_TRUE (view->keyPressed (juce::KeyPress ('B')));
    // Keys the view does not use return false, which lets JUCE offer them to the parent
    // components.
    EXPECT_FALSE (view->keyPressed (juce::KeyPress ('c')));
    EXPECT_FALSE (view->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
}

TEST_F (SpectrumView, LayoutAndGridFollowTheAnalyserSwitches)
{
    place (310, 115);
    // The button ends at 276 + 32 = 308, two pixels short of the view's right edge.
    EXPECT_EQ (view->rangeButton.getBounds(), juce::Rectangle<int> (276, 2, 32, 16));
    // The filter axis starts at the bottom and ends at the top, because pixel y runs opposite to
    // gain. It leaves 3.5 pixels below and 4.5 above.
    EXPECT_FLOAT_EQ (view->getFilterAxis().pixelStart, 111.5f);
    EXPECT_FLOAT_EQ (view->getFilterAxis().pixelEnd, 4.5f);
    EXPECT_FLOAT_EQ (view->getFrequencyAxis().pixelEnd, 310.0f);
    EXPECT_EQ (view->mouseGuides[2]->readout->getBounds().getY(), 102);

    auto analyzer = bench.analyzer();

    for (const auto& key : { GK::analyzerpreenabled, GK::analyzerpostenabled, ProcessorKeySet::analyzerdynaenabled,
                             ProcessorKeySet::analyzerdynbenabled })
        analyzer.setProperty (key, false, nullptr);

    // Painting comes before counting, so that the grid and label lists belong to a layer drawn
    // with the four analysers off.
    plkv::test::renderToImage (*view);
    const auto withoutLevelGrid = view->gridRects.size() + view->labels.size();
    const int renders = view->getLayerRenderCount();

    analyzer.setProperty (ProcessorKeySet::analyzerdynaenabled, true, nullptr);
    plkv::test::renderToImage (*view);
    EXPECT_EQ (view->getLayerRenderCount(), renders + 1) << "the switch drops the cached layer";
    // The two lists are compared by their combined size, so the check holds for any number of
    // level lines and labels as long as some are added.
    EXPECT_GT (view->gridRects.size() + view->labels.size(), withoutLevelGrid);
}

} // namespace
