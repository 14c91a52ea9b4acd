// States and presets carrying values no slot can hold (NaN, ±inf, 1e39, far out of range): what
// the host parameter reports is what the nodes run, and the sound stays within the level the
// limited values give.

#include "ProductTestSupport.h"

#include "core/RangeTable.h"
#include "filters/FilterTestSupport.h"
#include "processor/FilterController.h"

#include <cmath>
#include <limits>

namespace
{
using namespace plkv::test;
using FP = plkv::FilterProc;

struct StateValues : public ProductTest
{
    std::unique_ptr<juce::XmlElement> savedXml()
    {
        juce::MemoryBlock bytes;
        proc->getStateInformation (bytes);
        return juce::parseXML (bytes.toString());
    }

    void load (const juce::XmlElement& xml)
    {
        const auto text = xml.toString();
        proc->setStateInformation (text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()));
    }

    float slot (int index) const { return proc->hostParams[static_cast<size_t> (index)]->value.load(); }

    plkv::FilterProc& band (int k) const { return *proc->filterController.nodes[static_cast<size_t> (k)]; }
};

const char* const badValues[] = { "nan", "inf", "-inf", "1e39", "-1e39", "1e6", "-1e6", "1e-300" };
} // namespace

TEST_F (StateValues, NodesRunWhatTheirSlotsReportForEveryValueAStateCanCarry)
{
    const int toneStack = toneStackType();
    ASSERT_GE (toneStack, 0);

    // Band A a peak (slots 91, 93, 95: frequency, bandwidth, slope), band B a tone stack (99,
    // 101, 103: bass, middle, treble); every numeric key of both and of "params" in turn.
    struct Key
    {
        const char* element; // "params", or a band's position among the "filter" children
        int bandIndex;
        const char* attribute;
    };

    const Key keys[] = {
        { "params", -1, "inputgain" },  { "params", -1, "outputgain" }, { "params", -1, "dckillerfreq" },
        { "params", -1, "drywetmix" },  { "filter", 0, "freq" },        { "filter", 0, "gain" },
        { "filter", 0, "bw" },          { "filter", 0, "slope" },       { "filter", 0, "poles" },
        { "filter", 0, "enabled" },     { "filter", 1, "bass" },        { "filter", 1, "middle" },
        { "filter", 1, "treble" },      { "filter", 1, "gain" },        { "filter", 1, "poles" },
    };

    prepare (48000.0, 256);
    auto xml = savedXml();
    ASSERT_NE (xml, nullptr);
    auto* filters = xml->getChildByName ("filters");
    ASSERT_NE (filters, nullptr);
    filters->getChildElement (1)->setAttribute ("type", toneStack);

    for (const auto& key : keys)
    {
        for (const char* text : badValues)
        {
            SCOPED_TRACE (juce::String (key.attribute) + " = " + text + (key.bandIndex >= 0 ? " (band " + juce::String (key.bandIndex) + ")" : ""));

            juce::XmlElement state (*xml);
            auto* element = key.bandIndex < 0 ? state.getChildByName ("params") : state.getChildByName ("filters")->getChildElement (key.bandIndex);
            ASSERT_NE (element, nullptr);
            element->setAttribute (key.attribute, text);
            load (state);

            for (const auto* s : proc->hostParams)
            {
                ASSERT_TRUE (std::isfinite (s->value.load())) << s->index;
                ASSERT_TRUE (s->getValue() >= 0.0f && s->getValue() <= 1.0f) << s->index;
            }

            // The main path's nodes.
            EXPECT_EQ (proc->inputGainNode->getParameter().getLatestTarget(), slot (3));
            EXPECT_EQ (proc->outputGainNode->getParameter().getLatestTarget(), slot (9));
            EXPECT_FLOAT_EQ (proc->mixerNode->getParameter().getLatestTarget(), slot (6) * 0.01f);
            const double cutoff = proc->dcKillerNode->getRequestedCutoff();
            EXPECT_EQ (cutoff, slot (5) == plkv::pr::dcKillFreq.minimum ? 0.0 : static_cast<double> (slot (5)));

            // Band A and its twin.
            ASSERT_EQ (proc->hostParams[91]->key(), GK::freq);
            const float note = plkv::FilterController::noteForFrequency (static_cast<double> (slot (91)));
            EXPECT_EQ (target (band (0), FP::paramNote), note);
            EXPECT_EQ (target (band (3), FP::paramNote), note);
            EXPECT_EQ (target (band (0), FP::paramGain), slot (92));
            EXPECT_EQ (target (band (3), FP::paramGain), -slot (92));
            EXPECT_EQ (target (band (0), FP::paramBandwidth), slot (93));
            EXPECT_EQ (target (band (0), FP::paramSlope), slot (95));
            // A count above 16 reaches the nodes (see below); any other as the slot reports it.
            const double stored = child (GK::filters).getChild (0)[GK::poles];
            EXPECT_EQ (band (0).getParameterValue (FP::paramPoles), stored > 16.0 ? 17.0 : static_cast<double> (slot (94)));
            EXPECT_EQ (band (0).getParameterValue (FP::paramEnable), static_cast<double> (slot (88)));

            // Band B: the tone controls run 0..1 on the nodes, 0..10 on the slots.
            ASSERT_EQ (proc->hostParams[99]->key(), GK::bass);
            EXPECT_FLOAT_EQ (target (band (1), FP::paramBass), slot (99) / 10.0f);
            EXPECT_FLOAT_EQ (target (band (1), FP::paramMiddle), slot (101) / 10.0f);
            EXPECT_FLOAT_EQ (target (band (1), FP::paramTreble), slot (103) / 10.0f);
            EXPECT_FLOAT_EQ (target (band (4), FP::paramBass), 1.0f - slot (99) / 10.0f);
            EXPECT_EQ (target (band (1), FP::paramGain), slot (100));
        }
    }

    // The one exception the slots cannot show: a tilt shelf's pole count above 16 selects its
    // high-order variant, so it reaches the nodes (as 17 at most) while the slot shows 16.
    for (const auto& [text, poles] : { std::pair { "17", 17.0 }, std::pair { "1000", 17.0 }, std::pair { "16.5", 16.5 } })
    {
        juce::XmlElement state (*xml);
        state.getChildByName ("filters")->getChildElement (0)->setAttribute ("poles", text);
        load (state);
        EXPECT_EQ (slot (94), 16.0f) << text;
        EXPECT_EQ (band (0).getParameterValue (FP::paramPoles), poles) << text;
    }
}

TEST_F (StateValues, EngineAndQualityChoicesBeyondTheirListsRunWhatTheirSlotsReport)
{
    prepare (48000.0, 256);
    auto xml = savedXml();
    ASSERT_NE (xml, nullptr);

    // Stored value -> the slot's (and the wiring's) choice: the nearest end of the list.
    const std::tuple<const char*, const char*, int, int> cases[] = {
        { "7", "9", 4, 3 },
        { "-1", "-5", 0, 0 },
        { "1e39", "-1e39", 4, 0 },
        { "-inf", "inf", 0, 3 },
    };

    for (const auto& [type, quality, wiredType, wiredQuality] : cases)
    {
        SCOPED_TRACE (juce::String ("shapertype ") + type + ", renderquality " + quality);
        juce::XmlElement state (*xml);
        state.getChildByName ("params")->setAttribute ("shapertype", type);
        state.getChildByName ("params")->setAttribute ("renderquality", quality);
        load (state);
        settle();

        EXPECT_EQ (static_cast<int> (slot (1)), wiredType);
        EXPECT_EQ (static_cast<int> (slot (2)), wiredQuality);
        EXPECT_EQ (proc->getWiredRouting().shaperType, wiredType);
        EXPECT_EQ (proc->getWiredRouting().renderQuality, wiredQuality);
        EXPECT_EQ (static_cast<int> (child (GK::params)[PK::shapertype]), wiredType);
        EXPECT_EQ (static_cast<int> (child (GK::params)[PK::renderquality]), wiredQuality);
    }
}

TEST_F (StateValues, APresetsHundredDecibelGainsPlayAtTheRangesTwenty)
{
    // A preset with inputgain="100.0" and outputgain="1e39", a dry-only mix: the slots report
    // +20 dB each, and a −60 dBFS sine comes out 40 dB louder, not at the ±1000 clamp.
    prepare (48000.0, 256);
    auto xml = savedXml();
    auto* params = xml->getChildByName ("params");
    params->setAttribute ("inputgain", "100.0");
    params->setAttribute ("outputgain", "1e39");
    params->setAttribute ("drywetmix", "0");
    load (*xml);
    settle();

    EXPECT_EQ (slot (3), 20.0f);
    EXPECT_EQ (slot (9), 20.0f);

    const auto out = run (sine (0.001, 1000.0, 48000.0, 24000));
    double peak = 0.0;

    for (size_t i = 12000; i < out.size(); ++i)
        peak = std::max (peak, std::abs (out[i]));

    EXPECT_NEAR (20.0 * std::log10 (peak), -20.0, 0.1);
}

TEST_F (StateValues, ToneStackNearBassZeroPlaysAtTheCircuitsLevel)
{
    // A state with band A on and of type 0.75 (vintage 1); then the host writes bass 0.0004169,
    // middle 1 and treble 0.5 (normalised) and a −40 dBFS 10 kHz sine plays through. The band
    // must give the circuit's level, not one 45 dB above it.
    prepare (48000.0, 512);
    proc->hostParams[88]->setValueNotifyingHost (1.0f);
    proc->hostParams[89]->setValueNotifyingHost (0.75f);
    tick();
    juce::MemoryBlock bytes;
    proc->getStateInformation (bytes);
    proc->setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
    ASSERT_STREQ (proc->filterFactory->getPrototype (juce::roundToInt (static_cast<double> (child (GK::filters).getChild (0)[GK::type]))).getName(), "vintage 1");

    proc->hostParams[91]->setValueNotifyingHost (0.0004169f);
    proc->hostParams[93]->setValueNotifyingHost (1.0f);
    proc->hostParams[95]->setValueNotifyingHost (0.5f);
    tick();
    setParam (PK::drywetmix, 0.0); // the dry path only: the band at the output alone shapes it
    settle();

    const auto band = child (GK::filters).getChild (0);
    const ToneStackCircuit circuit (0, static_cast<double> (band[GK::bass]) / 10.0, static_cast<double> (band[GK::middle]) / 10.0,
                                    static_cast<double> (band[GK::treble]) / 10.0, static_cast<double> (band[GK::gain]));
    EXPECT_NEAR (static_cast<double> (band[GK::bass]), 0.004169, 1e-6);

    const auto out = run (sine (0.01, 10000.0, 48000.0, 48000));
    double peak = 0.0;

    for (size_t i = 24000; i < out.size(); ++i)
        peak = std::max (peak, std::abs (out[i]));

    const double expected = -40.0 + 10.0 * std::log10 (circuit.powerAt (10000.0));
    EXPECT_NEAR (20.0 * std::log10 (peak), expected, 1.0);
}

TEST_F (StateValues, BreakpointsAndScopeSettingsFromAStateAreLimitedBeforeAnythingReadsThem)
{
    // Breakpoints beyond the two the live state binds to slots, with "nan", "1e39" and "-inf"
    // coordinates, a scope "duration" of NaN and a "yscale" of 0. Loaded, the tree holds what the
    // range rule gives, and the wavefold engine plays exactly as it does from those values.
    setParam (PK::shapertype, plkv::shaperType::wavefold);
    setParam (PK::renderquality, plkv::renderQuality::naive);
    setParam (PK::dckillerfreq, static_cast<double> (plkv::pr::dcKillFreq.minimum));
    setParam (PK::drywetmix, 100.0);
    prepare (48000.0, 256);

    const auto stateWith = [this] (const char* const (&points)[4][2], const char* duration, const char* yscale)
    {
        auto xml = savedXml();
        auto* list = xml->getChildByName ("wavefold")->getChildByName ("breakpointlist");
        list->deleteAllChildElements();

        for (const auto& p : points)
        {
            auto* b = list->createNewChildElement ("breakpoint");
            b->setAttribute ("xp", p[0]);
            b->setAttribute ("yp", p[1]);
        }

        auto* scope = xml->getChildByName ("signaldisplay");
        scope->setAttribute ("duration", duration);
        scope->setAttribute ("yscale", yscale);
        return xml;
    };

    // A NaN takes the default polygon's value where it has that breakpoint (x 0.25 for the first),
    // the range's default (0) beyond it.
    const char* const bad[4][2] = { { "nan", "0.2" }, { "0.3", "1e39" }, { "nan", "0.5" }, { "0.8", "-inf" } };
    const char* const limited[4][2] = { { "0.25", "0.2" }, { "0.3", "2" }, { "0", "0.5" }, { "0.8", "-2" } };

    // After the breakpoints' glides from wherever they stood.
    const auto render = [this]
    {
        settle();
        runSilence (24000);
        std::vector<double> x (4096);

        for (size_t i = 0; i < x.size(); ++i)
            x[i] = 0.9 * std::sin (0.01 * static_cast<double> (i));

        return run (x);
    };

    load (*stateWith (bad, "nan", "0"));
    const auto list = child (PK::wavefold).getChildWithName (PK::breakpointlist);
    ASSERT_EQ (list.getNumChildren(), 4);

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (static_cast<double> (list.getChild (i)[PK::xp]), std::stod (limited[i][0])) << i;
        EXPECT_EQ (static_cast<double> (list.getChild (i)[PK::yp]), std::stod (limited[i][1])) << i;
    }

    const auto scope = child (plkv::OscilloscopeKeys::signaldisplay);
    EXPECT_EQ (static_cast<double> (scope[GK::duration]), plkv::OscilloscopeController::defaultDuration);
    EXPECT_EQ (static_cast<double> (scope[plkv::OscilloscopeKeys::yscale]), static_cast<double> (plkv::pr::scopeYScale.minimum));

    const auto fromBad = render();

    for (int i = 0; i < proc->wavefoldController->node->getCountInUse(); ++i)
    {
        const auto p = proc->wavefoldController->node->getLivePosition (i);
        EXPECT_TRUE (std::isfinite (p.x) && std::isfinite (p.y)) << i;
    }

    load (*stateWith (limited, "0.1", "0.25"));
    const auto fromLimited = render();
    ASSERT_EQ (fromBad.size(), fromLimited.size());

    for (size_t i = 0; i < fromBad.size(); ++i)
        ASSERT_EQ (fromBad[i], fromLimited[i]) << i;
}

TEST_F (StateValues, TheBandControlsAnotherTypeWouldBindAreLimitedToo)
{
    // Band A a peak binds frequency, bandwidth and slope to slots; band B a tone stack its tone
    // controls. The other set of each is no slot's while the state loads, yet becomes one's with
    // a change of type: its non-finite values get the same rule (a NaN the default band's value).
    const int toneStack = toneStackType();
    ASSERT_GE (toneStack, 0);
    prepare (48000.0, 256);
    auto xml = savedXml();
    auto* bands = xml->getChildByName ("filters");
    auto* a = bands->getChildElement (0);
    auto* b = bands->getChildElement (1);
    b->setAttribute ("type", toneStack);
    a->setAttribute ("bass", "nan");
    a->setAttribute ("middle", "inf");
    a->setAttribute ("treble", "-1e39");
    b->setAttribute ("freq", "nan");
    b->setAttribute ("bw", "inf");
    b->setAttribute ("slope", "-inf");
    b->setAttribute ("gain", "1e6"); // finite: stays as stored, the slot and the node get 40
    load (*xml);

    const auto bandA = child (GK::filters).getChild (0), bandB = child (GK::filters).getChild (1);
    EXPECT_EQ (static_cast<double> (bandA[GK::bass]), 5.0);
    EXPECT_EQ (static_cast<double> (bandA[GK::middle]), 10.0);
    EXPECT_EQ (static_cast<double> (bandA[GK::treble]), 0.0);
    EXPECT_EQ (static_cast<double> (bandB[GK::freq]), 1000.0);
    EXPECT_EQ (static_cast<double> (bandB[GK::bw]), 8.0);
    EXPECT_EQ (static_cast<double> (bandB[GK::slope]), static_cast<double> (plkv::pr::filterSlope.minimum));
    EXPECT_EQ (static_cast<double> (bandB[GK::gain]), 1.0e6);
    EXPECT_EQ (slot (100), 40.0f);
    EXPECT_EQ (target (band (1), FP::paramGain), 40.0f);

    // A change of type brings them into use as they are now.
    child (GK::filters).getChild (1).setProperty (GK::type, 0, nullptr);
    EXPECT_EQ (slot (99), 1000.0f);
    EXPECT_EQ (target (band (1), FP::paramNote), plkv::FilterController::noteForFrequency (1000.0));
}
