#include "E2eAudio.h"

#include "core/RangeTable.h"
#include "filters/FilterFactory.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <string>

// The product through the built plug-ins, driven as a host drives it: parameters set through the
// host's parameter objects (or a state handed over), audio rendered in host blocks.

namespace
{
using testhost::FormatKind;

using namespace e2e::audio;


class ProductThroughTheHost : public EngineThroughTheHost
{
protected:
    /** Sets a parameter, found by its name or slot index, to a value of its range, as host
        automation writes it (normalised; hosts' text parsing differs between formats). */
    void set (const juce::String& name, const plkv::ParameterRange& range, double value)
    {
        setNormalised (name, range.convertTo0to1 (static_cast<float> (value)));
    }

    void setNormalised (const juce::String& name, float value)
    {
        auto* p = host->findParameter (name);
        ASSERT_NE (p, nullptr) << name;
        host->setParameter (*p, value);
    }

    /** Prepares (again) with 250 ms of silent blocks and message loop: host writes reach the state,
        the graph is rewired behind its bypass and prepared, ramps run out. */
    void prepare() { EngineThroughTheHost::prepare (250); }
};

//==============================================================================
// Each engine, chosen by "Shaper Type", with a setting that shapes: new harmonics at every quality.
TEST_P (ProductThroughTheHost, EveryEngineShapesASineAtEveryQuality)
{
    set ("Harmonic Level 3", plkv::pr::harmonicLevel, 0.0);
    set ("Saturation Drive", plkv::pr::saturationDrive, 20.0);
    set ("Wavefold Y2", plkv::pr::wavefoldY, -1.0); // the polygon's end point below zero: a fold
    set ("DC Kill Freq", plkv::pr::dcKillFreq, plkv::pr::dcKillFreq.minimum); // "off"

    const char* engines[] = { "harmonic", "tube", "saturation", "steps", "wavefold" };

    for (int engineIndex = 0; engineIndex < 5; ++engineIndex)
    {
        const auto* engine = engines[engineIndex];

        for (const auto& q : qualities)
        {
            SCOPED_TRACE (std::string (engine) + " at " + q.name);
            set ("Shaper Type", plkv::pr::shaperType, static_cast<double> (engineIndex));
            set ("Quality", plkv::pr::renderQuality, q.index);
            prepare();

            if (HasFatalFailure())
                return;

            const int length = (int) rate / 2;
            const auto output = render (testhost::makeSine (2, length, rate, 1000.0, -6.0));
            ASSERT_EQ (testhost::countNonFinite (output), 0);

            const int start = length / 2, span = length / 2;
            const double fundamental = amplitudeAt (output, 0, start, span, 1000.0);
            double harmonics = 0.0;

            for (int h = 2; h <= 7; ++h)
                harmonics = std::max (harmonics, amplitudeAt (output, 0, start, span, 1000.0 * h));

            std::printf ("[engines] %-10s %-6s fundamental %.3f, strongest harmonic %.1f dB re fundamental\n", engine, q.name,
                         fundamental, e2e::audio::levelDb (harmonics / fundamental));

            EXPECT_GT (harmonics, 0.01 * fundamental) << "no shaping";
            EXPECT_NEAR (amplitudeAt (output, 1, start, span, 1000.0), fundamental, 1.0e-4 * fundamental + 1.0e-6);
        }
    }
}

//==============================================================================
// A band of every type, set through band A's slots at "naive": the impulse response has the
// magnitude the filter class reports for those settings.
TEST_P (ProductThroughTheHost, EveryFilterTypeGivesTheResponseItsClassReports)
{
    plkv::TornelFilterFactory factory;
    set ("Quality", plkv::pr::renderQuality, 2);
    set ("DC Kill Freq", plkv::pr::dcKillFreq, plkv::pr::dcKillFreq.minimum); // "off"
    set ("Filter A Enabled", plkv::pr::onOff, 1.0);

    constexpr int length = 16384;
    std::vector<float> frequencies;

    for (double f = 20.0; f < 0.42 * rate; f *= 1.05)
        frequencies.push_back (static_cast<float> (f));

    for (int type = 0; type < factory.size(); ++type)
    {
        const auto& prototype = factory.getPrototype (type);
        const juce::String typeName = prototype.getName();
        SCOPED_TRACE (typeName.toStdString());

        setNormalised ("Filter A Type", static_cast<float> (type) / static_cast<float> (factory.size() - 1));
        prepare(); // the type reaches the state (LV2 hands writes over in its blocks): slots 91, 93 and 95 follow it
        const bool toneStack = prototype.hasCapability (plkv::Filter::capToneControls);

        if (toneStack)
        {
            // Slots 91, 93 and 95 now stand for bass, middle and treble (0 to 10); hosts may keep
            // the names they read at load time, so by index.
            set ("91", plkv::pr::toneStackControl, 8.0);
            set ("93", plkv::pr::toneStackControl, 3.0);
            set ("95", plkv::pr::toneStackControl, 7.0);
        }
        else
        {
            set ("Filter A Freq", plkv::pr::filterFreq, 1000.0);
            set ("Filter A BW", plkv::pr::filterBandwidth, 1.5);
            set ("Filter A Slope", plkv::pr::filterSlope, 24.0);
        }

        set ("Filter A Gain", plkv::pr::filterGain, 9.0);
        set ("Filter A Poles", plkv::pr::filterPoles, 4.0);
        testhost::pumpMessages (100);
        prepare();

        if (HasFatalFailure())
            return;

        const auto output = render (testhost::makeImpulse (2, length, 0.0, 0));
        ASSERT_EQ (testhost::countNonFinite (output), 0);

        // The class's own response for what the band node gives it.
        auto filter = prototype.clone();
        filter->setSampleRate (rate);
        filter->typeIndex = type;
        filter->frequency = toneStack ? 1000.0 : static_cast<double> (1000.0f);
        filter->gainDb = 9.0;
        filter->q = static_cast<double> (0.71f);
        filter->bandwidth = static_cast<double> (1.5f);
        filter->slope = static_cast<double> (24.0f);
        filter->bass = static_cast<double> ((8.0f - 0.0f) / 10.0f);
        filter->middle = static_cast<double> ((3.0f - 0.0f) / 10.0f);
        filter->treble = static_cast<double> ((7.0f - 0.0f) / 10.0f);

        if (! toneStack)
        {
            // The band node received the frequency as a note and turns it back into hertz.
            const auto note = (std::log2 (1000.0f) - static_cast<float> (std::log2 (440.0))) * 12.0f + 69.0f;
            filter->frequency = static_cast<double> (static_cast<float> (440.0 * std::exp2 ((static_cast<double> (note) - 69.0) / 12.0)));
        }

        filter->setPoles (4.0);
        filter->dirty = false;
        filter->design();

        auto expected = frequencies;
        filter->magnitudeResponseDb (expected);

        double worst = 0.0;
        int compared = 0;

        for (size_t i = 0; i < frequencies.size(); ++i)
        {
            if (expected[i] < -60.0f)
                continue;

            std::complex<double> sum;

            for (int n = 0; n < length; ++n)
                sum += static_cast<double> (output.getSample (0, n))
                       * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequencies[i] * n / rate);

            worst = std::max (worst, std::abs (e2e::audio::levelDb (std::abs (sum)) - static_cast<double> (expected[i])));
            ++compared;
        }

        std::printf ("[filters] %-12s largest deviation %.3f dB over %d frequencies\n", typeName.toRawUTF8(), worst, compared);
        EXPECT_GT (compared, 20);
        EXPECT_LT (worst, 0.5);
    }
}

//==============================================================================
// A rule from LFO A onto the output gain's modulation input: the level of a steady sine moves
// at the LFO's rate.
TEST_P (ProductThroughTheHost, LfoRuleOnTheOutputGainMovesTheLevelAtTheLfoRate)
{
    set ("Lfo A Freq", plkv::pr::lfoFreq, 4.0);
    set ("Quality", plkv::pr::renderQuality, 2);
    prepare();

    editState ([] (juce::XmlElement& xml)
    {
        auto* cables = xml.getChildByName ("cablelist");
        ASSERT_NE (cables, nullptr);
        auto* rule = cables->createNewChildElement ("cable");
        rule->setAttribute ("enabled", 1);
        rule->setAttribute ("source", 110 * 256);     // LFO A
        rule->setAttribute ("target", 131 * 256 + 2); // output gain, modulation input
        rule->setAttribute ("amp", 25.0);             // 0.25 * 40 dB: +-10 dB
    });
    prepare();

    const int length = 2 * (int) rate;
    const auto output = render (testhost::makeSine (2, length, rate, 1000.0, -12.0));
    ASSERT_EQ (testhost::countNonFinite (output), 0);

    // Level per millisecond-wide window (one period of the 1 kHz sine each).
    const int window = (int) rate / 1000;
    std::vector<double> level;

    for (int start = 0; start + window <= length; start += window)
    {
        double sum = 0.0;

        for (int i = 0; i < window; ++i)
            sum += output.getSample (0, start + i) * output.getSample (0, start + i);

        level.push_back (e2e::audio::levelDb (std::sqrt (2.0 * sum / window)));
    }

    double lo = 1.0e9, hi = -1.0e9;

    for (const double l : level)
    {
        lo = std::min (lo, l);
        hi = std::max (hi, l);
    }

    // The level's own spectrum: its strongest component lies at the LFO's 4 Hz.
    const double levelRate = 1000.0;
    double best = 0.0, bestFrequency = 0.0;

    for (double f = 0.5; f <= 20.0; f += 0.5)
    {
        std::complex<double> sum;

        for (size_t i = 0; i < level.size(); ++i)
            sum += level[i] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * f * static_cast<double> (i) / levelRate);

        if (std::abs (sum) > best)
        {
            best = std::abs (sum);
            bestFrequency = f;
        }
    }

    std::printf ("[modulation] level from %.1f to %.1f dBFS, strongest movement at %.1f Hz\n", lo, hi, bestFrequency);
    EXPECT_NEAR (hi - lo, 20.0, 1.0);
    EXPECT_EQ (bestFrequency, 4.0);
}

//==============================================================================
// The latency the plug-in reports is the delay of a quiet click, found by cross-correlation:
// exact in linear phase and at "naive", within one sample in minimum phase.
TEST_P (ProductThroughTheHost, ReportedLatencyIsTheDelayOfAQuietClick)
{
    set ("DC Kill Freq", plkv::pr::dcKillFreq, plkv::pr::dcKillFreq.minimum); // "off"

    forEachQualityAndPhase ([&] (const Quality& q, bool linearPhase) {
        editState ([&] (juce::XmlElement& xml) { ASSERT_NE (setRendering (xml, q.index, linearPhase), nullptr); });
        prepare();

        if (HasFatalFailure())
            return;

        constexpr int position = 1000, length = 8192;
        const auto input = testhost::makeImpulse (2, length, -40.0, position);
        const auto output = render (input);
        const int latency = host->latencySamples();

        int bestLag = 0;
        double best = -1.0;

        for (int lag = 0; lag < 1000; ++lag)
        {
            double c = 0.0;

            for (int i = position; i < position + 400 && i + lag < length; ++i)
                c += static_cast<double> (input.getSample (0, i)) * output.getSample (0, i + lag);

            if (c > best)
            {
                best = c;
                bestLag = lag;
            }
        }

        std::printf ("[latency] %-6s %s phase: reported %d, click delayed by %d\n", q.name, linearPhase ? "linear " : "minimum",
                     latency, bestLag);

        const int expected = q.index == 2 ? 0 : linearPhase ? (q.index == 1 ? 145 : q.index == 0 ? 147 : 150) : (q.index == 3 ? 7 : 6);
        EXPECT_EQ (latency, expected);

        if (linearPhase || q.index == 2)
        {
            EXPECT_EQ (bestLag, latency);
        }
        else
        {
            EXPECT_LE (std::abs (bestLag - latency), 1);
        }
    });
}

INSTANTIATE_TEST_SUITE_P (Formats, ProductThroughTheHost, ::testing::Values (FormatKind::vst3, FormatKind::lv2), e2e::formatName);

} // namespace
