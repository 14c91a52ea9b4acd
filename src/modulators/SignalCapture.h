#pragma once

#include "graph/DisplayGate.h"
#include "graph/NodeProc.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace plkv
{

/** One display frame: its start time and the signal's range over it. */
template <typename ValueType>
struct LocatedData
{
    double time = 0.0;
    ValueType value {};
};

/*  A multi-resolution min/max history of one signal for the oscilloscope: rings of frames at
    frame lengths F, 2F, 4F … (F the rounded samples per screen point of the shortest view), each
    keeping at least the longest span, so any view can be read at about one frame per point.

    Threads: pushBlock on the audio thread, reset on the preparing thread, read and the period and
    time accessors on the message thread. `lock` (recursive, priority-inheriting) is held by each
    of them for its whole work; the audio thread never allocates here.
*/
class SignalCapture
{
public:
    struct Level
    {
        juce::AudioBuffer<float> minRing;
        juce::AudioBuffer<float> maxRing; // no samples when frameLength < 2
        int ringLength = 0;
        int decimation = 0;
        int frameLength = 0;
        double lastFrameEnd = -1.0;
        int writeIndex = 0;
        int remaining = 0;
        float runningMin = 1e8f;
        float runningMax = -1e8f;

        /** Frames written since the rings were last emptied (at most ringLength); older slots
            read as silence. */
        int filled = 0;
    };

    /** 350 points, 6 s of history, 0.014512472 s shortest view, at 44100 Hz. */
    SignalCapture();

    /** Rebuilds (and so empties) the levels. Rates below 1000 Hz count as 1000 Hz. Allocates. */
    void reset (int pointsPerView, float longestSpan, float shortestSpan, double sampleRate);

    /** Starts the history over after a pause: what was captured before reads as silence, as
        after reset, and the frames being collected are dropped. Costs nothing per ring slot.
        Audio thread (or wherever pushBlock runs). */
    void restart() noexcept;

    /** Appends the first channel of block, whose first sample has the stream time startTime. */
    void pushBlock (const juce::AudioBuffer<float>& block, double startTime) noexcept;

    /** Replaces the vector's contents with the frames from t0 to t1 of the level whose frame is
        closest below (t1 − t0) / pointsPerView; leaves it untouched when those times are not
        held or nothing has been pushed yet. */
    void read (std::vector<LocatedData<juce::Range<float>>>& out, double t0, double t1);

    /** The owner's period for alignedTime, at least 1e-6 s (smaller or undefined values count as
        1e-6 s). */
    void setPeriod (double seconds);

    double getTime() const;
    double getAlignedTime() const;
    double getSecondsPerSample() const;
    double getPeriod() const;

    int getNumLevels() const;
    const Level& getLevel (int index) const { return levels[static_cast<size_t> (index)]; }

    double sampleRate = 44100.0;
    double secondsPerSample = 1.0 / 44100.0;
    float shortestSpan = 0.014512472f;
    int pointsPerView = 350;
    juce::CriticalSection lock;
    float longestSpan = 6.0f;
    double time = 0.0;
    double alignedTime = 0.0;
    double period = 1e-6;

private:
    void handUp (size_t levelIndex, float frameMin, float frameMax, double t) noexcept;
    static void writeFrame (Level& level, float frameMin, float frameMax, double t) noexcept;

    std::vector<Level> levels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignalCapture)
};

/*  The oscilloscope's sink node: four capture stores fed from input pairs (0, 1), (2, 3), (4, 5)
    and (6, 7); a pair is captured only while its first input is connected, as the mean of both
    when its second input is connected too. Its single output is never written.

    Only an editor reads the stores: while `displays` is closed the node does nothing, and when it
    opens again every store restarts, so a view never joins old frames to new ones.
*/
class SignalDisplayProc : public NodeProc
{
public:
    static constexpr int numStores = 4;

    explicit SignalDisplayProc (NodeConnectionGraph* graph);
    ~SignalDisplayProc() override;

    using NodeProc::processBlock;

    /** Rebuilds (empties) the stores whose rate differs, for a shortest view of 350 samples;
        sizes the downmix. */
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;

    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    bool supportsDoublePrecisionProcessing() const override { return true; }
    bool isIdleWithoutConnections() const noexcept override { return true; }

    std::array<std::unique_ptr<SignalCapture>, numStores> stores;
    juce::AudioBuffer<float> scratch;
    DisplayGate displays;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignalDisplayProc)
};

} // namespace plkv
