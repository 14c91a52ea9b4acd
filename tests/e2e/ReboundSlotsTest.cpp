// A band's type moves three of its slots between frequency, bandwidth and slope and the tone
// controls bass, middle and treble. Through the built plug-ins, whatever changes the type (a host
// write, live or offline, or a state load), the host's own value of every band slot is then the
// value of the control the slot shows, and a saved and reloaded instance reports the same values.

#include "E2eSupport.h"

#include "core/RangeTable.h"
#include "filters/FilterFactory.h"

#include <array>
#include <cmath>
#include <functional>
#include <string>

namespace
{
using testhost::FormatKind;

constexpr int firstBandSlot = 88;
constexpr int slotsPerBand = 8;
constexpr int numBands = 3;

class ReboundSlots : public e2e::HostedPluginTest
{
protected:
    void SetUp() override
    {
        e2e::HostedPluginTest::SetUp();

        for (int i = 0; i < factory.size() && toneStack < 0; ++i)
            if (factory.getPrototype (i).hasCapability (plkv::Filter::capToneControls))
                toneStack = i;

        ASSERT_GE (toneStack, 0);
    }

    float typePosition (int type) const { return plkv::filterTypeRange().convertTo0to1 (static_cast<float> (type)); }

    /** The control band slot `slot` shows for the band's type, with its range. */
    std::pair<const char*, const plkv::ParameterRange*> controlOf (int slot, double bandType) const
    {
        const int type = factory.clampTypeNumber (static_cast<int> (std::lround (bandType)));
        const bool tone = factory.getPrototype (type).hasCapability (plkv::Filter::capToneControls);

        switch ((slot - firstBandSlot) % slotsPerBand)
        {
            case 0: return { "enabled", &plkv::pr::onOff };
            case 1: return { "type", &plkv::filterTypeRange() };
            case 2: return { "position", &plkv::pr::filterPosition };
            case 3: return tone ? std::pair { "bass", &plkv::pr::toneStackControl } : std::pair { "freq", &plkv::pr::filterFreq };
            case 4: return { "gain", &plkv::pr::filterGain };
            case 5: return tone ? std::pair { "middle", &plkv::pr::toneStackControl } : std::pair { "bw", &plkv::pr::filterBandwidth };
            case 6: return { "poles", &plkv::pr::filterPoles };
            default: return tone ? std::pair { "treble", &plkv::pr::toneStackControl } : std::pair { "slope", &plkv::pr::filterSlope };
        }
    }

    /** Every band slot whose host value differs from its control's value in the plug-in's own
        state, as text; empty when all agree. */
    std::string bandSlotsAgainstState (testhost::HostedPlugin& h) const
    {
        const auto xml = juce::parseXML (h.getPluginState().toString());
        const auto* filters = xml == nullptr ? nullptr : xml->getChildByName ("filters");

        if (filters == nullptr)
            return "no filters in the state";

        const auto own = h.ownParameters();
        juce::String text;

        for (int band = 0; band < numBands; ++band)
        {
            const auto* node = filters->getChildElement (band);

            if (node == nullptr)
                return "no band " + std::to_string (band) + " in the state";

            for (int slot = firstBandSlot + slotsPerBand * band; slot < firstBandSlot + slotsPerBand * (band + 1); ++slot)
            {
                const auto [key, range] = controlOf (slot, node->getDoubleAttribute ("type"));
                const auto expected = range->convertTo0to1 (range->limitValue (node->getDoubleAttribute (key)));
                const auto hostValue = own[static_cast<size_t> (slot)]->getValue();

                if (std::abs (hostValue - expected) > 1.0e-5f)
                    text << " " << slot << " " << key << " (state " << expected << ", host " << hostValue << ")";
            }
        }

        return text.toStdString();
    }

    /** Every slot whose host value differs from the one the host sees in a fresh instance that
        loaded h's saved state, as text; empty when all agree. */
    std::string everySlotAgainstReloaded (testhost::HostedPlugin& h)
    {
        const auto saved = h.getPluginState();
        auto reloaded = loadInstance();

        if (reloaded == nullptr)
            return loadError.toStdString();

        if (! e2e::prepared (*reloaded, {}))
            return "the reloaded instance does not prepare";

        juce::String error;

        if (! reloaded->setPluginState (saved, error))
            return error.toStdString();

        reloaded->settle (200);

        const auto own = h.ownParameters();
        const auto other = reloaded->ownParameters();
        juce::String text;

        for (size_t slot = 0; slot < own.size(); ++slot)
            if (std::abs (own[slot]->getValue() - other[slot]->getValue()) > 1.0e-5f)
                text << " " << (int) slot << " " << own[slot]->getName (64) << " (" << own[slot]->getValue() << ", reloaded "
                     << other[slot]->getValue() << ")";

        return text.toStdString();
    }

    /** A saved state of a fresh instance whose band types are the ones given. */
    juce::MemoryBlock stateWithTypes (std::array<int, numBands> types)
    {
        auto other = loadInstance();

        if (other == nullptr || ! e2e::prepared (*other, {}))
            return {};

        for (int band = 0; band < numBands; ++band)
            other->setParameter (*other->ownParameters()[static_cast<size_t> (firstBandSlot + slotsPerBand * band + 1)],
                                 typePosition (types[static_cast<size_t> (band)]));

        other->settle (200);
        return other->getPluginState();
    }

    juce::AudioProcessorParameter& typeSlot (int band) const
    {
        return *host->ownParameters()[static_cast<size_t> (firstBandSlot + slotsPerBand * band + 1)];
    }

    const plkv::TornelFilterFactory factory;
    int toneStack = -1;
};

TEST_P (ReboundSlots, HostKnowsEveryBandSlotsValueAfterEachTypeChange)
{
    struct Step
    {
        const char* name;
        bool offline;
        std::function<void()> change;
    };

    const auto loadedState = stateWithTypes ({ toneStack, 0, toneStack });
    ASSERT_FALSE (loadedState.isEmpty());

    const Step steps[] = {
        { "band A written to a tone stack", false, [&] { host->setParameter (typeSlot (0), typePosition (toneStack)); } },
        { "band A back to a peak and band B to a tone stack", false,
          [&]
          {
              host->setParameter (typeSlot (0), 0.0f);
              host->setParameter (typeSlot (1), typePosition (toneStack));
          } },
        { "a state with bands A and C tone stacks loaded", false,
          [&]
          {
              juce::String error;
              ASSERT_TRUE (host->setPluginState (loadedState, error)) << error;
          } },
        { "band C written to a peak before an offline block", true,
          [&]
          {
              testhost::BlockPattern blocks (256);
              testhost::RenderStats stats;
              host->render (testhost::makeSine (2, 2048, 48000.0, 1000.0, -12.0), blocks, stats,
                            [&] (int block, int) { if (block == 2) host->setParameter (typeSlot (2), 0.0f); });
          } },
        { "band B written to a peak and band A to a tone stack, offline", true,
          [&]
          {
              host->setParameter (typeSlot (1), 0.0f);
              host->setParameter (typeSlot (0), typePosition (toneStack));
          } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        ASSERT_TRUE (e2e::prepared (*host, { .blocks = testhost::BlockPattern (256), .offline = step.offline }));

        step.change();
        host->settle (200);

        EXPECT_EQ (bandSlotsAgainstState (*host), "");
        EXPECT_EQ (everySlotAgainstReloaded (*host), "");
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, ReboundSlots, ::testing::Values (FormatKind::vst3, FormatKind::lv2), e2e::formatName);

} // namespace
