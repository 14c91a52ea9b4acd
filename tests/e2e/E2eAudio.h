#pragma once

// Shared pieces of the end-to-end tests that render the engines through the built plug-in: the
// render settings, the qualities, the measurement of a harmonic and of an impulse's delay, and a
// fixture that edits the plug-in's state, sets parameters as a host does, prepares and renders.

#include "E2eSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace e2e::audio
{

inline constexpr double rate = 48000.0;
inline constexpr int blockSize = 512;

struct Quality
{
    int index; // stored position of "renderquality"
    const char* name;
};

inline constexpr Quality qualities[] = { { 2, "naive" }, { 1, "high" }, { 0, "higher" }, { 3, "max" } };

/** Amplitude of the component at frequency f over x[start, start + length) of one channel
    (whole periods of f make it exact). */
inline double amplitudeAt (const juce::AudioBuffer<float>& x, int channel, int start, int length, double f)
{
    double re = 0.0, im = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const double phase = 2.0 * juce::MathConstants<double>::pi * f * i / rate;
        const double v = x.getSample (channel, start + i);
        re += v * std::cos (phase);
        im += v * std::sin (phase);
    }

    return 2.0 * std::hypot (re, im) / length;
}

/** An amplitude ratio in dB, floored far below any measured level. */
inline double levelDb (double ratio)
{
    return 20.0 * std::log10 (std::max (ratio, 1.0e-30));
}

/** An amplitude relative to a reference, in dB. */
inline double ratioDb (double amplitude, double reference)
{
    return 20.0 * std::log10 (amplitude / reference);
}

/** The phase mode as the printed lines name it. */
inline const char* phaseName (bool linearPhase)
{
    return linearPhase ? "linear " : "minimum";
}

/** A 1 kHz sine rendered through the plug-in, analysed over the second half of the render (whole
    periods, long after the parameter ramps). */
struct SineResponse
{
    juce::AudioBuffer<float> output;
    int start = 0, span = 0;

    /** The amplitude of harmonic n (1: the fundamental) in one channel. */
    double harmonic (int channel, int n) const { return amplitudeAt (output, channel, start, span, 1000.0 * n); }
};

/** Renders through the built plug-in loaded by HostedPluginTest. */
class EngineThroughTheHost : public HostedPluginTest
{
protected:
    /** Edits the plug-in's own state and hands it back. */
    void editState (const std::function<void (juce::XmlElement&)>& edit)
    {
        auto xml = juce::parseXML (host->getPluginState().toString());
        ASSERT_NE (xml, nullptr) << "the state is not XML";
        edit (*xml);

        if (HasFatalFailure())
            return;

        const auto text = xml->toString();
        juce::String error;
        ASSERT_TRUE (host->setPluginState (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), error)) << error;
        testhost::pumpMessages (150);
    }

    /** The state's "params" with the quality and the linear-phase switch written, or nullptr. */
    static juce::XmlElement* setRendering (juce::XmlElement& state, int quality, bool linearPhase)
    {
        auto* params = state.getChildByName ("params");

        if (params != nullptr)
        {
            params->setAttribute ("renderquality", quality);
            params->setAttribute ("linphaseprocessing", linearPhase ? 1 : 0);
        }

        return params;
    }

    /** Sets a parameter by its name to the value of a text, as the host automates it. */
    void setByText (const juce::String& name, const juce::String& text)
    {
        auto* p = host->findParameter (name);
        ASSERT_NE (p, nullptr) << name;
        host->setParameter (*p, p->getValueForText (text));
    }

    /** Prepares (again) with silent blocks and message loop for a while, in which host writes
        reach the state, the graph is rewired and rebuilt and the level ramps run out. */
    void prepare (int settleMilliseconds = 200)
    {
        ASSERT_TRUE (prepared (*host, { .sampleRate = rate, .blocks = testhost::BlockPattern (blockSize), .channels = 2,
                                        .settleMilliseconds = settleMilliseconds }));
    }

    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input)
    {
        testhost::BlockPattern blocks (blockSize);
        testhost::RenderStats stats;
        return host->render (input, blocks, stats);
    }

    /** A stereo 1 kHz sine at levelDb, `length` samples long, through the plug-in. */
    SineResponse renderSine (double levelDb, int length = (int) rate)
    {
        return { render (testhost::makeSine (2, length, rate, 1000.0, levelDb)), length / 2, length / 2 };
    }

    /** Runs `body (quality, linearPhase)` for every quality with minimum and with linear phase,
        each under a trace that names them; stops at the first fatal failure. */
    template <typename Body>
    void forEachQualityAndPhase (Body&& body)
    {
        for (const auto& q : qualities)
        {
            for (const bool linearPhase : { false, true })
            {
                SCOPED_TRACE (std::string (q.name) + (linearPhase ? ", linear phase" : ", minimum phase"));
                body (q, linearPhase);

                if (HasFatalFailure())
                    return;
            }
        }
    }

    /** forEachQualityAndPhase, each time with the plug-in set up by `load (quality, linearPhase)`
        (state edits, host writes) and prepared; `body (quality, linearPhase)` runs unless that
        failed fatally. */
    template <typename Load, typename Body>
    void forEachPreparedQualityAndPhase (Load&& load, Body&& body)
    {
        forEachQualityAndPhase ([&] (const Quality& q, bool linearPhase) {
            load (q, linearPhase);
            prepare();

            if (HasFatalFailure())
                return;

            body (q, linearPhase);
        });
    }

    /** Renders an impulse at -20 dBFS and expects its peak after the latency the plug-in reports
        (within a sample for the minimum-phase filters, which move the peak a little), and a
        latency at every quality but the naive one. `label` starts the printed line. The output,
        its impulse at sample 1000. */
    juce::AudioBuffer<float> expectImpulseAtTheReportedLatency (const char* label, const Quality& q, bool linearPhase)
    {
        constexpr int position = 1000;
        auto output = render (testhost::makeImpulse (2, 8192, -20.0, position));
        const int latency = host->latencySamples();

        int peakIndex = 0;

        for (int i = 0; i < output.getNumSamples(); ++i)
            if (std::abs (output.getSample (0, i)) > std::abs (output.getSample (0, peakIndex)))
                peakIndex = i;

        const int delay = peakIndex - position;
        std::printf ("%s %-6s %s phase: reported %d, impulse peak after %d samples\n", label, q.name, phaseName (linearPhase),
                     latency, delay);

        if (linearPhase || q.index == 2)
            EXPECT_EQ (delay, latency);
        else
            EXPECT_LE (std::abs (delay - latency), 1) << "delay " << delay << ", latency " << latency;

        if (q.index == 2)
            EXPECT_EQ (latency, 0);
        else
            EXPECT_GT (latency, 0);

        return output;
    }
};

} // namespace e2e::audio
