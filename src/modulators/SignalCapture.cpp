/*
 * Records a signal as rings of minimum/maximum frames whose length doubles from level to level,
 * and hands a display the stretch of time it asks for at a fitting resolution. Samples enter
 * through pushBlock, which builds frames of the finest level and passes them to handUp, where two
 * frames of one level make one of the next. read counts back from the end time of the latest block
 * to find the slots for a view. A graph node feeds four such histories from its input pairs and
 * restarts them when its display gate reopens.
 */
#include "modulators/SignalCapture.h"

#include "graph/AudioProcessorGraphTS.h"
#include "modulators/DownmixToFloat.h"

#include <cmath>

namespace plkv
{

SignalCapture::SignalCapture()
{
    // Here 0.014512472 s is 640 samples, or 1.83 per point, which rounds to a finest frame of 2.
    // The rings start at 6 * 44100 / 2 + 1 = 132301 slots and roughly halve down to 518, which
    // makes nine levels with frames of 2 to 512 samples.
    reset (350, 6.0f, 0.014512472f, 44100.0);
}

void SignalCapture::reset (int newPointsPerView, float newLongestSpan, float newShortestSpan, double newSampleRate)
{
    const juce::ScopedLock sl (lock);

    levels.clear();
    pointsPerView = juce::jmax (1, newPointsPerView);
    longestSpan = newLongestSpan;
    shortestSpan = newShortestSpan;
    sampleRate = std::isfinite (newSampleRate) ? juce::jmax (1000.0, newSampleRate) : 1000.0;
    secondsPerSample = 1.0 / sampleRate;

    // The finest frame: the rounded samples per screen point at the shortest view (at least one).
    const double f = static_cast<double> (shortestSpan) / pointsPerView * sampleRate + 0.5;
    const int finest = static_cast<int> (juce::jlimit (1.0, 1.0e6, std::isfinite (f) ? f : 1.0));

    const double ring = static_cast<double> (longestSpan) * sampleRate / finest;
    int g = static_cast<int> (juce::jlimit (0.0, 1.0e8, std::isfinite (ring) ? ring : 0.0)) + 1;
    int frameLength = finest;

    // Levels stop once a ring would have fewer slots than a view has points. The + 1 in the
    // halving makes up for the truncated division, so a coarser ring covers no less time than the
    // finest.
    while (g >= pointsPerView)
    {
        Level level;
        level.ringLength = g;
        level.frameLength = frameLength;
        // remaining counts samples in the finest level, but frames of the level below in the
        // others, hence 2.
        level.decimation = levels.empty() ? finest : 2;
        level.remaining = level.decimation;
        level.minRing.setSize (1, g);
        level.minRing.clear();
        level.maxRing.setSize (1, frameLength >= 2 ? g : 0);
        level.maxRing.clear();
        level.filled = g; // the cleared rings are silence already
        levels.push_back (std::move (level));

        frameLength *= 2;
        g = g / 2 + 1;
    }
}

// After the store, writeIndex points at the oldest slot, which is overwritten next. t is the
// stream time just after the frame's last sample, and read dates every slot of the level from it.
void SignalCapture::writeFrame (Level& level, float frameMin, float frameMax, double t) noexcept
{
    level.minRing.getWritePointer (0)[level.writeIndex] = frameMin;

    if (level.maxRing.getNumSamples() > 0)
        level.maxRing.getWritePointer (0)[level.writeIndex] = frameMax;

    if (++level.writeIndex >= level.ringLength)
        level.writeIndex = 0;

    if (level.filled < level.ringLength)
        ++level.filled;

    level.lastFrameEnd = t;
}

void SignalCapture::restart() noexcept
{
    const juce::ScopedLock sl (lock);

    // The slots keep their old values; filled = 0 is what makes read show them as silence. The
    // negative lastFrameEnd makes read return early until the level completes a new frame.
    // writeIndex can stay, because slots are found relative to it.
    for (auto& level : levels)
    {
        level.lastFrameEnd = -1.0;
        level.remaining = level.decimation;
        level.runningMin = 1e8f;
        level.runningMax = -1e8f;
        level.filled = 0;
    }
}

// Merges a finished frame into levelIndex and goes on upward only when that completes a frame
// there. Level 1 is touched for each finest frame, level 2 for every second and level 3 for every
// fourth, so the average stays below two updates per finest frame.
void SignalCapture::handUp (size_t levelIndex, float frameMin, float frameMax, double t) noexcept
{
    for (size_t i = levelIndex; i < levels.size(); ++i)
    {
        auto& level = levels[i];
        level.runningMin = juce::jmin (level.runningMin, frameMin);
        level.runningMax = juce::jmax (level.runningMax, frameMax);

        if (--level.remaining > 0)
            return;

        frameMin = level.runningMin;
        frameMax = level.runningMax;
        writeFrame (level, frameMin, frameMax, t);
        level.runningMin = 1e8f;
        level.runningMax = -1e8f;
        level.remaining = 2;
    }
}

void SignalCapture::pushBlock (const juce::AudioBuffer<float>& block, double startTime) noexcept
{
    const juce::ScopedLock sl (lock);

    if (levels.empty() || block.getNumChannels() < 1)
        return;

    const float* s = block.getReadPointer (0);
    const int n = block.getNumSamples();
    const double sp = secondsPerSample;
    auto& finest = levels.front();
    const int frame = finest.frameLength;

    if (frame == 1)
    {
        float* ring = finest.minRing.getWritePointer (0);

        for (int i = 0; i < n; ++i)
        {
            const double t = startTime + (i + 1) * sp;
            ring[finest.writeIndex] = s[i];

            if (++finest.writeIndex >= finest.ringLength)
                finest.writeIndex = 0;

            if (finest.filled < finest.ringLength)
                ++finest.filled;

            finest.lastFrameEnd = t;
            handUp (1, s[i], s[i], t);
        }
    }
    else
    {
        double t = startTime;
        int consumed = 0;

        // An earlier block left a frame part-filled, and it has to be completed before whole
        // frames are cut. With frame = 4 and remaining = 1, one sample is taken and the frame ends
        // at startTime + sp. A block too short to complete it only lowers remaining.
        if (finest.remaining > 0 && finest.remaining < frame)
        {
            const int a = juce::jmin (finest.remaining, n);
            const auto range = juce::FloatVectorOperations::findMinAndMax (s, a);
            finest.runningMin = juce::jmin (finest.runningMin, range.getStart());
            finest.runningMax = juce::jmax (finest.runningMax, range.getEnd());
            finest.remaining -= a;
            consumed = a;
            t = startTime + a * sp;

            if (finest.remaining == 0)
            {
                const float frameMin = finest.runningMin, frameMax = finest.runningMax;
                writeFrame (finest, frameMin, frameMax, t);
                finest.runningMin = 1e8f;
                finest.runningMax = -1e8f;
                finest.remaining = frame;
                handUp (1, frameMin, frameMax, t);
            }
        }

        while (n - consumed >= frame)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (s + consumed, frame);
            consumed += frame;
            t += frame * sp;
            writeFrame (finest, range.getStart(), range.getEnd(), t);
            handUp (1, range.getStart(), range.getEnd(), t);
        }

        // These samples open a new frame: a part-filled one was either completed above or used up
        // the block. The running range is therefore assigned, not merged.
        if (const int leftover = n - consumed; leftover > 0)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (s + consumed, leftover);
            finest.runningMin = range.getStart();
            finest.runningMax = range.getEnd();
            finest.remaining = frame - leftover;
        }
    }

    time = startTime + n * sp;

    // Steps alignedTime by whole periods. From 1.0 with period 0.5 and time 2.3, floor (2.6) = 2
    // periods lead to 2.0.
    if (period > 0.0)
        alignedTime += std::floor ((time - alignedTime) / period) * period;
}

void SignalCapture::read (std::vector<LocatedData<juce::Range<float>>>& out, double t0, double t1)
{
    const juce::ScopedLock sl (lock);

    if (levels.empty() || ! std::isfinite (t0) || ! std::isfinite (t1))
        return;

    // With the constructor's settings a view of 1 s wants 126 samples per point, so the level with
    // 64-sample frames is chosen and gives about 689 frames for 350 points. A view finer than
    // every level uses level 0.
    const double wanted = sampleRate * (t1 - t0) / pointsPerView + 0.5;
    const int samplesPerPoint = static_cast<int> (juce::jlimit (-1.0, 1.0e9, wanted));
    size_t chosen = 0;

    for (size_t i = 0; i < levels.size(); ++i)
        if (levels[i].frameLength <= samplesPerPoint)
            chosen = i;

    const auto& level = levels[chosen];

    if (level.lastFrameEnd < 0.0)
        return;

    const int w = level.writeIndex;
    const int r = level.ringLength;
    const double framesPerSecond = sampleRate / level.frameLength;

    // Ring index of a time, or -1 when it lies outside the ring.
    auto indexOf = [&] (double t)
    {
        const double back = (time - t) * framesPerSecond;

        // Tested before the cast, which a far-off time would overflow; the negated form refuses
        // NaN too.
        if (! (std::abs (back) <= 2.0 * r + 2.0))
            return -1;

        // With r = 8 and w = 3, a time 5 frames back gives 3 - 5 = -2, which wraps to slot 6.
        int i = w - static_cast<int> (back);

        if (i < 0)
            i += r;

        return i >= 0 && i < r ? i : -1;
    };

    const int m = indexOf (t0);
    const int n = indexOf (t1);

    if (m < 0 || n < 0)
        return;

    const int back = m >= w ? w - m + r : w - m;
    const double frameSeconds = level.frameLength * secondsPerSample;
    const double start = level.lastFrameEnd - back * frameSeconds;
    // The slot of t1 itself is left out. Continuing with m = 6 and n = 2, back is 3 - 6 + 8 = 5
    // and count is 2 - 6 + 8 = 4: slots 6, 7, 0 and 1.
    const int count = n >= m ? n - m : n - m + r;

    const float* mins = level.minRing.getReadPointer (0);
    const float* maxs = level.maxRing.getNumSamples() > 0 ? level.maxRing.getReadPointer (0) : mins;

    out.resize (static_cast<size_t> (count));

    // Slots written before the last restart hold frames of an earlier span: they read as silence,
    // as the cleared rings do before anything was captured.
    const int firstHeld = back - level.filled;

    // With back = 5 and filled = 3, firstHeld is 2: two silent entries come first, then the oldest
    // frame written since the restart.
    for (int j = 0, i = m; j < count; ++j)
    {
        const auto range = j < firstHeld ? juce::Range<float>() : juce::Range<float> (mins[i], juce::jmax (maxs[i], mins[i]));
        out[static_cast<size_t> (j)] = { start + j * frameSeconds, range };

        if (++i >= r)
            i = 0;
    }
}

void SignalCapture::setPeriod (double seconds)
{
    const juce::ScopedLock sl (lock);
    period = std::isfinite (seconds) ? juce::jmax (1e-6, seconds) : 1e-6;
}

double SignalCapture::getTime() const
{
    const juce::ScopedLock sl (lock);
    return time;
}

double SignalCapture::getAlignedTime() const
{
    const juce::ScopedLock sl (lock);
    return alignedTime;
}

double SignalCapture::getSecondsPerSample() const
{
    const juce::ScopedLock sl (lock);
    return secondsPerSample;
}

double SignalCapture::getPeriod() const
{
    const juce::ScopedLock sl (lock);
    return period;
}

int SignalCapture::getNumLevels() const
{
    const juce::ScopedLock sl (lock);
    return static_cast<int> (levels.size());
}

//==============================================================================
SignalDisplayProc::SignalDisplayProc (NodeConnectionGraph* g)
    : NodeProc (g, 8, 1)
{
    for (auto& s : stores)
        s = std::make_unique<SignalCapture>();
}

SignalDisplayProc::~SignalDisplayProc() = default;

void SignalDisplayProc::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    const auto shortest = static_cast<float> (350.0 / newSampleRate);

    for (auto& store : stores)
    {
        if (store->sampleRate != newSampleRate)
        {
            // reset takes this lock again, which works because a juce::CriticalSection is
            // re-entrant. Holding it from here keeps a reader from seeing the new rate with the
            // old levels.
            const juce::ScopedLock sl (store->lock);
            store->sampleRate = newSampleRate;

            // A zero rate gives infinity and a negative or NaN rate fails the first test; the
            // earlier span then stays.
            if (shortest > 0.0f && std::isfinite (shortest))
                store->shortestSpan = shortest;

            store->reset (store->pointsPerView, store->longestSpan, store->shortestSpan, newSampleRate);
        }
    }

    scratch.setSize (1, juce::jmax (1, maximumBlockSize));
}

void SignalDisplayProc::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    bool resumed = false;

    if (! displays.pass (resumed))
        return;

    // Comes before the connection test, so that reopening with nothing connected still drops the
    // old history.
    if (resumed)
        for (auto& store : stores)
            store->restart();

    if (numConnectedInputs.load (std::memory_order_relaxed) == 0)
        return;

    const double blockTime = graph != nullptr ? graph->runningTime : 0.0;

    for (int k = 0; k < numStores; ++k)
    {
        const int first = 2 * k;

        if (! isInputConnected (first) || first >= buffer.getNumChannels())
            continue;

        // With one usable input its pointer is passed twice, so no channel beyond the buffer is
        // asked for.
        const bool both = isInputConnected (first + 1) && first + 1 < buffer.getNumChannels();
        downmixToFloat (buffer.getReadPointer (first), buffer.getReadPointer (both ? first + 1 : first), buffer.getNumSamples(),
                        both ? downmixMeanOfTwo : downmixFirstChannel, scratch);
        stores[static_cast<size_t> (k)]->pushBlock (scratch, blockTime);
    }
}

} // namespace plkv
