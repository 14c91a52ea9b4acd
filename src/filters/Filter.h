#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace plkv
{

/*  The interface of every filter type: a parameter block that consumers write directly, a
    capability word, and a design that turns the block into coefficients once per change.

    Parameter protocol (every writer follows it):
    1. Compare the new value with the field; only when they differ, store it and set `dirty`.
    2. Pole counts go through setPoles(), never into `poles` directly.
    3. Before processing or asking for a response, call design() when `dirty` is set and clear it
       (designIfDirty()); processBlock() does this by itself, so a running filter that receives
       new parameters designs once, at the start of its next block, and glides to the new
       coefficients over its ramp.
    4. A change of sample rate is never ramped: setSampleRate() stores it and designs and resets
       at once.

    New objects come from a prototype's clone() in their default state (default block, typeIndex
    −1, nothing designed; a fresh filter passes its input unchanged until it is designed).

    Threads: one thread per object; nothing here locks or allocates after construction, so the
    band node designs and processes its filters on the audio thread.

    A design whose parameters are not finite, or whose digital image could not run (a non-finite
    coefficient, a pole on or outside the unit circle), is refused: the previous design stays in
    force (forgetDesign() first makes that a pass-through). A filter whose running coefficients or memory become non-finite (NaN input) resets
    itself after the block, so it recovers at once.
*/
class Filter
{
public:
    /** Capability bits (getFlags). */
    enum Capability : int
    {
        capBandwidth = 0x1,
        capGain = 0x4,
        capNoFrequency = 0x10,
        capPoles = 0x20,
        capEvenPoles = 0x40,
        capSlope = 0x80,
        capBit8 = 0x100,
        capKeepStateOnPoles = 0x200,
        capHidden = 0x8000,
        capLowShelf = 0x10000,
        capHighShelf = 0x20000,
        capHighPass = 0x100000,
        capLowPass = 0x200000,
        capBand = 0x400000,
        capDecadeMark = 0x800000,
        capToneControls = 0x1000000,
        capInvertible = 0x4000000
    };

    static constexpr double defaultSampleRate = 44100.0;
    static constexpr double defaultFrequency = 1000.0;
    static constexpr double defaultGainDb = 6.0205999132796;
    static constexpr double defaultQ = 0.7071067812;
    static constexpr double defaultSlope = 3.0102999566;

    /** Largest pole count of the ordinary designs. */
    static constexpr double maxPoles = 16.0;

    /** Response values (magnitudeResponseDb) for a power that is not finite and positive, and the
        floor of all others. */
    static constexpr float noResponseDb = -1000.0f;
    static constexpr float responseFloorDb = -200.0f;

    Filter() = default;
    virtual ~Filter() = default;

    Filter (const Filter&) = delete;
    Filter& operator= (const Filter&) = delete;

    //==============================================================================
    /** Designs first when dirty, then filters the buffer's channels (1 or 2) in place. */
    virtual void processBlock (juce::AudioBuffer<float>& buffer) noexcept = 0;
    virtual void processBlock (juce::AudioBuffer<double>& buffer) noexcept = 0;

    /** Multiplies count complex values in place by the analog prototype's H(jw) at the
        normalised frequencies (Hz / sample rate). */
    virtual void analogResponse (const float* frequencies, float* re, float* im, int count) const noexcept;

    /** Multiplies count powers in place by the analog prototype's |H(jw)|². */
    virtual void analogPowerResponse (const float* frequencies, float* powers, int count) const noexcept;

    /** Multiplies count complex values in place by the designed digital filter's H(e^jw), the
        points given as cos w and sin w. */
    virtual void digitalResponse (const float* cosW, const float* sinW, float* re, float* im, int count) const noexcept;

    /** True in every type; no caller relies on it. */
    virtual bool auxFlagA() const noexcept { return true; }

    /** Whether the response comes from an analog prototype (every type but the high-order tilt). */
    virtual bool usesAnalogDesign() const noexcept { return true; }

    /** Stores a pole count (see limitPoleCount and capEvenPoles); a change sets `dirty` and, unless
        the type keeps its state, resets the filter. No design runs here. */
    virtual void setPoles (double count) noexcept;

    /** 4 for low pass, high pass and band stop, 2 for the others; no caller relies on it. */
    virtual float auxValueA() const noexcept { return 2.0f; }
    virtual float auxValueB() const noexcept { return 0.0f; }

    /** Length in samples (at least 1) of the coefficient glide that follows every design (32). */
    virtual void setRampLength (int samples) noexcept = 0;

    /** A new object of the same type in its default state; nothing of this one is copied. */
    virtual std::unique_ptr<Filter> clone() const = 0;

    /** Copies the design and the target coefficients of a compatible filter (not the block, the
        running coefficients or the memory). The base copies nothing and answers false. */
    virtual bool copyStateFrom (const Filter* other) noexcept;

    /** The type's display name and capability word. */
    virtual const char* getName() const noexcept = 0;
    virtual int getFlags() const noexcept = 0;

    /** Stores the channel count (1 or 2) and resets that many channels. */
    virtual void setNumChannels (int numChannels) noexcept = 0;

    /** Clears the memory and ends any coefficient glide (coefficients jump to the design). */
    virtual void reset() noexcept = 0;

    /** Computes the design from the block and starts the glide towards it; leaves `dirty` alone. */
    virtual void design() noexcept = 0;

    /** Drops the design: the filter passes its input unchanged, as a fresh clone does, until it
        designs again; the parameter block stays. An owner that reuses an instance calls it
        first, so that a design refused then leaves a neutral filter, never an older design. */
    virtual void forgetDesign() noexcept = 0;

    /** Replaces each frequency (Hz) by the type's level in dB there: max(10 log10 p, −200) for
        the power p, −1000 where p is not finite and positive (or subnormal). */
    virtual void magnitudeResponseDb (std::vector<float>& frequencies) const noexcept = 0;

    /** magnitudeResponseDb on the frequencies (which then hold dB), and both members of out[i]
        set to value i for the indices that out has room for (it is not resized). */
    virtual void magnitudeResponsePairs (std::vector<float>& frequencies, std::vector<std::pair<float, float>>& out) const noexcept;

    /** Does nothing in every type. */
    virtual void auxHook() noexcept {}

    /** Advances the coefficient glide by one sample; returns the samples left. */
    virtual int advanceRamp() noexcept = 0;

    /** Two poles, the type's default frequency, gain, Q and bandwidth and the default slope, each
        group marking `dirty` when it differed; then designs in every case. */
    virtual void setDefaults() noexcept;

    /** One sample of one channel (0 or 1); the glide is not advanced. */
    virtual float tick (int channel, float sample) noexcept = 0;
    virtual double tick (int channel, double sample) noexcept = 0;

    //==============================================================================
    /** Protocol step 4: stores the rate (44100 for a rate that is not finite and positive) and its
        period, clears `dirty`, designs and resets. */
    void setSampleRate (double newSampleRate) noexcept;

    /** Protocol step 3: design() when `dirty` is set, clearing it first. */
    void designIfDirty() noexcept;

    /** The level in dB of a power as magnitudeResponseDb reports it. */
    static float powerToDb (double power) noexcept;

    bool hasCapability (int bits) const noexcept { return (getFlags() & bits) != 0; }

    //==============================================================================
    // The parameter block.

    double poles = 2.0;                       ///< as setPoles stored it (after even rounding)
    double sampleRate = defaultSampleRate;    ///< Hz, always positive
    double samplePeriod = 1.0 / defaultSampleRate;
    int32_t typeIndex = -1;                   ///< factory position, or the type number a consumer asked for
    bool dirty = false;                       ///< a parameter changed since the last design
    double frequency = defaultFrequency;      ///< Hz
    double gainDb = defaultGainDb;
    double q = defaultQ;                      ///< read by no type
    double bandwidth = 1.0;                   ///< octaves
    double slope = defaultSlope;              ///< dB per octave
    double bass = 0.5;                        ///< tone controls, 0..1
    double middle = 0.5;
    double treble = 0.5;

protected:
    /** The guard in front of every pole count: NaN gives 2, below 0 gives 0, above 16 gives
        maxPoleCountAbove16() (16, or 17 for a type with a high-order variant). */
    double limitPoleCount (double count) const noexcept;

    virtual double maxPoleCountAbove16() const noexcept { return maxPoles; }

    /** Writes the four values as one group, marking `dirty` when any differs. */
    void writeDefaults (double newFrequency, double newGainDb, double newQ, double newBandwidth) noexcept;
};

} // namespace plkv
