// A tone stack near bass 0 through the built VST3, as a user reaches it: a saved state with band A
// on and of type "vintage 1", loaded, then the host writes bass, middle and treble.

#include "E2eAudio.h"

#include "filters/FilterTestSupport.h"

#include <cmath>
#include <cstdio>

namespace
{
using testhost::FormatKind;

using namespace e2e::audio;

class ToneStackThroughTheHost : public EngineThroughTheHost
{
};

TEST_P (ToneStackThroughTheHost, BassJustAboveZeroPlaysAtTheCircuitsLevel)
{
    auto* enabled = host->findParameter ("Filter A Enabled");
    auto* type = host->findParameter ("Filter A Type");
    ASSERT_NE (enabled, nullptr);
    ASSERT_NE (type, nullptr);
    host->setParameter (*enabled, 1.0f);
    host->setParameter (*type, 0.75f); // "vintage 1"
    prepare();

    // Saved and loaded: the band's slots 91, 93, 95 are now bass, middle and treble.
    const auto saved = host->getPluginState();
    juce::String error;
    ASSERT_TRUE (host->setPluginState (saved, error)) << error;

    // The new names reach the host from the message thread, as late as a busy machine runs it.
    const auto renamed = [this] {
        for (const auto* name : { "Filter A Bass", "Filter A Mid", "Filter A Treble" })
            if (host->findParameter (name) == nullptr)
                return false;

        return true;
    };

    testhost::pumpUntil (renamed);

    for (const auto& [name, value] : { std::pair { "Filter A Bass", 0.0004169f }, std::pair { "Filter A Mid", 1.0f },
                                       std::pair { "Filter A Treble", 0.5f } })
    {
        auto* p = host->findParameter (name);
        ASSERT_NE (p, nullptr) << name;
        host->setParameter (*p, value);
    }

    prepare (400);

    if (HasFatalFailure())
        return;

    const int length = (int) rate / 2;
    const auto output = render (testhost::makeSine (2, length, rate, 10000.0, -40.0));
    float peak = 0.0f;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = length / 2; i < length; ++i)
            peak = std::max (peak, std::abs (output.getSample (ch, i)));

    // Bass 0.004169 of 10, middle 10, treble 5, band gain 0 dB.
    const plkv::test::ToneStackCircuit circuit (0, 0.0004169, 1.0, 0.5, 0.0);
    const double expected = -40.0 + 10.0 * std::log10 (circuit.powerAt (10000.0));
    const double peakDb = 20.0 * std::log10 (static_cast<double> (peak));
    std::printf ("[tone stack] a -40 dBFS 10 kHz sine comes out at %.2f dBFS, the circuit gives %.2f dBFS\n", peakDb, expected);
    EXPECT_NEAR (peakDb, expected, 1.0);
    EXPECT_EQ (testhost::countNonFinite (output), 0);
}

INSTANTIATE_TEST_SUITE_P (Formats, ToneStackThroughTheHost, ::testing::Values (FormatKind::vst3), e2e::formatName);
} // namespace
