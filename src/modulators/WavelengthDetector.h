#pragma once

#include "dsp/AlignedArray.h"
#include "dsp/RealFft.h"
#include "graph/DisplayGate.h"
#include "graph/NodeProc.h"

#include <atomic>
#include <memory>

namespace plkv
{

/** The transform and work buffers of one period detection over n samples (the transform is
    2n points long, so the autocorrelation does not wrap). */
struct FftWorkspace
{
    /** Sizes everything for analysis length n (2n within the FFT layer's sizes); nothing when n is
        the current length. Allocates: not on the audio thread. */
    void resize (int n);

    std::unique_ptr<RealFft> fft;
    SplitComplexBuffer split;            // n values each: the packed transform
    AlignedArray<float> correlation;     // 2n: zero-padded frame, autocorrelation, difference
    AlignedArray<float> normalized;      // n / 2: head energy, then the normalised difference
    AlignedArray<float> tailEnergy;      // n / 2
    int length = 0;
};

/*  Estimates the fundamental period of the newest 4096 samples a few times per second: the
    autocorrelation by FFT, the cumulative-mean-normalised difference of the YIN method, a dip
    search that stops about 20 % beyond the first dip below 0.1, and parabolic refinement.

    process runs on the audio thread and never allocates. The period is read from any thread.
*/
class WavelengthDetector
{
public:
    static constexpr int analysisLength = 4096;

    WavelengthDetector();

    /** Rate and detections per second; restarts the collection with a cleared ring. Not while
        process runs. */
    void setRate (double newSampleRate, double newDetectionsPerSecond) noexcept;

    /** Analysis length n; resizes the ring (allocates) and restarts. Only 4096 is used. */
    void setBlockSize (int n);

    /** Starts the collection over after a pause, as preparation does: no detection sees samples
        from before it, and the period reads 1e-6 s until the first one. The ring is cleared only
        where a detection could reach back into it (a hop shorter than the analysis). Audio
        thread. */
    void restart() noexcept;

    /** Appends samples; runs a detection each time `hop` samples have arrived. Audio thread. */
    void process (const float* samples, int count) noexcept;

    /** Seconds; 1e-6 until the first detection. */
    double getPeriod() const noexcept { return period.load (std::memory_order_relaxed); }

    int samplesSinceDetection = 0;
    int writePosition = 0;
    int blockSize = 0;
    int hop = 2205;
    double sampleRate = 44100.0;
    double detectionsPerSecond = 20.0;
    std::atomic<double> period { 1e-6 };
    juce::AudioBuffer<float> ring;
    AlignedArray<float> frame;
    FftWorkspace workspace;

private:
    void detect() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WavelengthDetector)
};

/*  The oscilloscope's period detector as a graph sink: the mean of inputs 0 and 1 when input 1 is
    connected, else input 0 alone, analysed ten times per second while `enabled` and while
    `displays` is open (only an editor reads the period); reopened, the detector restarts. Its
    single output is never written.
*/
class WavelengthDetectProc : public NodeProc
{
public:
    explicit WavelengthDetectProc (NodeConnectionGraph* graph);
    ~WavelengthDetectProc() override;

    using NodeProc::processBlock;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    bool supportsDoublePrecisionProcessing() const override { return true; }
    bool isIdleWithoutConnections() const noexcept override { return true; }

    /** Set on the message thread (view duration below 0.2 s); read at the next block. */
    std::atomic<bool> enabled { true };
    DisplayGate displays;
    juce::AudioBuffer<float> scratch;
    WavelengthDetector detector;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WavelengthDetectProc)
};

} // namespace plkv
