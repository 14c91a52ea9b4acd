// "Quality" changed in a bounce through the built plug-in, as a host exports: offline at 48 kHz in
// blocks of 1024, the saturation engine driven hard ("Saturation Drive" at 0.9), a 110 Hz sine
// at -6 dBFS, the change at 1.0 s. The output comes back to the settled render of the new quality
// without a thump: below 20 Hz it strays by no more than the DC removal's own restart did for
// this signal (0.0065, a change between two oversampled qualities), and half a second after the
// change it is within -60 dB of the settled render.

#include "E2eAudio.h"

#include "support/SettledResidual.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
using testhost::FormatKind;

using namespace e2e::audio;

constexpr int exportBlock = 1024;
constexpr int exportChangeBlock = 47; // the first block from 1.0 s on

class QualityChangeAudio : public EngineThroughTheHost
{
protected:
    /** Channel 0 of the tone rendered from `from`, with the host's change to `to` at 1.0 s (or
        `to` from the start when they are the same). */
    std::vector<double> renderChange (const Quality& from, const Quality& to)
    {
        setByText ("Quality", from.name);

        // Offline, no silent blocks before the render: its first block is the first after preparing.
        const auto ready = e2e::prepared (*host, { .sampleRate = rate, .blocks = testhost::BlockPattern (exportBlock), .channels = 2,
                                                   .offline = true, .settleMilliseconds = 0 });

        if (! ready)
        {
            ADD_FAILURE() << ready.message();
            return {};
        }

        auto* quality = host->findParameter ("Quality");
        const float toValue = quality->getValueForText (to.name);
        testhost::BlockPattern blocks (exportBlock);
        testhost::RenderStats stats;

        const auto out = host->render (testhost::makeSine (2, static_cast<int> (2.0 * rate), rate, 110.0, -6.0), blocks, stats,
                                       [&] (int block, int)
                                       {
                                           if (block == exportChangeBlock)
                                               host->setParameter (*quality, toValue);
                                       });

        std::vector<double> samples (static_cast<size_t> (out.getNumSamples()));

        for (int i = 0; i < out.getNumSamples(); ++i)
            samples[static_cast<size_t> (i)] = out.getSample (0, i);

        return samples;
    }
};
} // namespace

TEST_P (QualityChangeAudio, EveryQualityPairInBothPhaseModesLeavesNoThump)
{
    setByText ("Shaper Type", "saturation");
    host->setParameter (*host->findParameter ("Saturation Drive"), 0.9f);

    for (const bool linearPhase : { false, true })
    {
        editState ([&] (juce::XmlElement& state) { ASSERT_NE (setRendering (state, 1, linearPhase), nullptr); });

        for (const auto& from : qualities)
        {
            for (const auto& to : qualities)
            {
                if (from.index == to.index)
                    continue;

                const std::string name = std::string (from.name) + " -> " + to.name + ", " + phaseName (linearPhase) + " phase";
                SCOPED_TRACE (name);

                const auto settled = renderChange (to, to);
                const auto changed = renderChange (from, to);
                ASSERT_FALSE (settled.empty() || changed.empty());

                const auto r = testSignals::residualAgainstSettled (changed, settled, static_cast<size_t> (exportChangeBlock * exportBlock), rate);
                std::printf ("[%s] %-30s below 20 Hz %.5f, after 0.5 s %.1f dB\n", testhost::toString (GetParam()).toRawUTF8(), name.c_str(),
                             r.lowFrequencyPeak, r.lateDb);

                EXPECT_LT (r.lowFrequencyPeak, 0.0065);
                EXPECT_LT (r.lateDb, -60.0);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, QualityChangeAudio, ::testing::Values (FormatKind::vst3, FormatKind::lv2), e2e::formatName);
