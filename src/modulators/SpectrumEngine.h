#pragma once

#include "dsp/AlignedArray.h"
#include "dsp/RealFft.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace plkv
{

/** Writes `length` values of the periodic 4-term Nuttall window (x = i / length never reaches 1),
    computed in double and stored as float. */
void fillWindow (float* out, int length);

/** The spectrum engine's window: `length` values, 64-byte aligned. */
struct WindowTable
{
    AlignedArray<float> data;
    int length = 0;
};

/*  Turns a stream of mono float samples into a smoothed power spectrum and, on request, into a
    display curve of log-spaced points in dB.

    Every hopSize samples (sampleRate / spectraPerSecond) the newest fftSize samples are windowed
    (Nuttall, normalised to mean 1) and transformed; each bin takes the larger of its decayed
    previous power and the new power, so the spectrum holds peaks and falls by `decay` dB per
    second. With these scalings a full-scale sine centred on a bin reads 0 dB.

    Threads: setRate, setFftSize and push run on the audio thread and never allocate: every buffer
    and every FFT plan for 4096 … 32768 points exists from construction. makeCurve and the
    read-and-clear of newData run on the message thread. `lock` (recursive, priority-inheriting)
    guards the spectrum, its size and its time: the audio thread takes it normally to change the
    size or rate, and only with a try-lock to store a new spectrum, skipping that refresh when a
    curve is being read.
*/
class SpectrumEngine
{
public:
    static constexpr int minFftSize = 4096;
    static constexpr int maxFftSize = 32768;
    static constexpr int maxBins = maxFftSize / 2 + 1;

    /** Power of a cleared bin (-160 dB) and the level a spectrum must reach to be published. */
    static constexpr float floorPower = 1e-16f;
    static constexpr float publishThreshold = 1e-15f;

    /** Allocates for the largest size, then 4096 points at 44100 Hz and 20 spectra per second. */
    SpectrumEngine();
    ~SpectrumEngine();

    /** Rate of the pushed samples and spectra per second; restarts the spectrum. Audio thread. */
    void setRate (double newSampleRate, double newSpectraPerSecond) noexcept;

    /** Switches the transform length (4096, 8192, 16384 or 32768; anything else is ignored) and
        restarts the spectrum. Nothing when n is the current length. Audio thread. */
    void setFftSize (int n) noexcept;

    /** Silence: empties the ring and sets every bin to floorPower. newData is left as it is. */
    void clear() noexcept;

    /** As clear, after a pause in the pushes, without touching the buffers: slots not written
        since read as silence and the next spectrum starts from the floor. A spectrum still
        waiting for publication is dropped (it shows the time before the pause). Audio thread. */
    void restart() noexcept;

    /** Appends samples whose first one has the stream time blockTime (seconds); makes a spectrum
        each time hopSize samples have arrived. Audio thread. */
    void push (const float* samples, int count, double blockTime) noexcept;

    /** Writes `points` levels in dB at frequencies spaced logarithmically from minFrequency to
        maxFrequency, and the stream time of the spectrum they come from. Requires
        0 < minFrequency < maxFrequency and points ≥ 1. Message thread. */
    void makeCurve (float* out, int points, double* time, double minFrequency, double maxFrequency);

    /** The number of curve points drawn by the bin spline before the band averages take over. */
    static int splinePointCount (int fftSize, double sampleRate, int points, double minFrequency, double maxFrequency) noexcept;

    //==============================================================================
    int samplesSinceSpectrum = 0;
    int writePosition = 0;
    int fftSize = 0;
    int hopSize = 0;
    double spectraPerSecond = 0.0;

    /** Set when a spectrum reached publishThreshold; the publisher exchanges it to false. */
    std::atomic<bool> newData { false };

    double spectrumTime = 0.0;

    /** Samples written into the ring since it was last emptied (at most fftSize); older slots read
        as silence. */
    int filled = 0;

    /** The next spectrum starts from the floor instead of the decayed previous one. */
    bool startFromFloor = false;

    AlignedArray<float> ring;
    juce::CriticalSection lock;
    AlignedArray<float> power;
    AlignedArray<float> frame;
    SplitComplexBuffer split;
    RealFft fft;
    WindowTable window;
    double sampleRate = 0.0;

    /** Fall rate in dB per second (0 holds the maxima). Set by the owner before every push;
        a negative or non-finite value acts as 0. */
    float decay = 20.0f;

private:
    void makeSpectrum (double time) noexcept;

    /** The unnormalised window for the largest size; smaller sizes take every k-th value. */
    AlignedArray<float> masterWindow;

    /** The power decay per spectrum for the hop, rate and decay it was computed from. */
    float decayFactor = 1.0f;
    int decayHop = -1;
    double decayRate = -1.0;
    float decayDb = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumEngine)
};

} // namespace plkv
