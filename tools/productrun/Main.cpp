// The whole product rendered the way a host runs it, for two purposes:
//
//   tornel_productrun render <folder>            writes every case's output as raw doubles
//   tornel_productrun compare <folder> [filter]  renders again and nulls each case against the
//                                                files (a build before a change against one after)
//   tornel_productrun profile <case> <blocks>    one case's set-up, then <blocks> measured blocks
//                                                (for callgrind: '--toggle-collect=*runMeasuredBlocks*')
//   tornel_productrun nodes <case>               the graph's nodes after the case's render
//   tornel_productrun list
//
// A render is deterministic: one thread, blocks of 512 at 48 kHz, the processor's timer after
// every third block, every parameter written between blocks at a fixed block, a fixed signal.

#include "processor/TornelAudioProcessor.h"
#include "ProductSetUp.h"

#include "core/Keys.h"
#include "engines/ShaperEngineNode.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using GK = plkv::GlobalKeySet;
using PK = plkv::ProcessorKeySet;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numBlocks = 190; // about two seconds
constexpr int timerEvery = 3;

/** A change between two blocks: applied right before block `atBlock`. */
struct Change
{
    int atBlock;
    std::function<void (TornelAudioProcessor&)> apply;
};

struct Case
{
    std::string name;
    std::function<void (TornelAudioProcessor&)> setUp; // before prepare
    std::vector<Change> changes;
};

void setParam (TornelAudioProcessor& p, const juce::Identifier& key, const juce::var& value)
{
    p.params.setProperty (key, value, nullptr);
}

struct Quality
{
    const char* name;
    int quality;
    bool linearPhase;
};

const Quality qualities[] = {
    { "naive", plkv::renderQuality::naive, false },
    { "high_min", plkv::renderQuality::high, false },
    { "high_lin", plkv::renderQuality::high, true },
    { "higher_min", plkv::renderQuality::higher, false },
    { "higher_lin", plkv::renderQuality::higher, true },
    { "max_min", plkv::renderQuality::max, false },
    { "max_lin", plkv::renderQuality::max, true },
};

const char* engineNames[] = { "harmonic", "tube", "saturation", "steps", "wavefold" };

std::vector<Case> allCases()
{
    std::vector<Case> cases;

    for (const auto& q : qualities)
    {
        auto setQuality = [q] (TornelAudioProcessor& p)
        {
            setParam (p, PK::renderquality, q.quality);
            setParam (p, PK::linphaseprocessing, q.linearPhase);
        };

        // Every engine at its defaults, with the editor opened and closed on the way.
        for (int e = 0; e < 5; ++e)
        {
            cases.push_back ({ std::string (engineNames[e]) + "_" + q.name,
                               [e, setQuality] (TornelAudioProcessor& p) { setParam (p, PK::shapertype, e); setQuality (p); },
                               { { 60, [] (TornelAudioProcessor& p) { setParam (p, GK::editorsopen, 1); } },
                                 { 120, [] (TornelAudioProcessor& p) { setParam (p, GK::editorsopen, 0); } } } });
        }

        // The heavy case on the saturation and the harmonic engine.
        cases.push_back ({ std::string ("heavy_saturation_") + q.name,
                           [setQuality] (TornelAudioProcessor& p) { setParam (p, PK::shapertype, 2); setQuality (p); productSetUp::setUpHeavy (p, 2); },
                           {} });
        cases.push_back ({ std::string ("heavy_harmonic_") + q.name,
                           [setQuality] (TornelAudioProcessor& p) { setParam (p, PK::shapertype, 0); setQuality (p); productSetUp::setUpHeavy (p, 0); },
                           { { 30, [] (TornelAudioProcessor& p) { setParam (p, GK::editorsopen, 1); } } } });

        // The dry path heard, then not, then again: mix and solo moves, a DC killer switched off
        // and on, all with the heavy set-up (its lookahead delays the shaped path).
        cases.push_back ({ std::string ("drymoves_saturation_") + q.name,
                           [setQuality] (TornelAudioProcessor& p) { setParam (p, PK::shapertype, 2); setQuality (p); productSetUp::setUpHeavy (p, 2); },
                           { { 40, [] (TornelAudioProcessor& p) { setParam (p, PK::drywetmix, 40.0); } },
                             { 70, [] (TornelAudioProcessor& p) { setParam (p, PK::drywetmix, 100.0); } },
                             { 100, [] (TornelAudioProcessor& p) { setParam (p, PK::solodirect, true); } },
                             { 115, [] (TornelAudioProcessor& p) { setParam (p, PK::solodirect, false); } },
                             { 130, [] (TornelAudioProcessor& p) { setParam (p, PK::dckillerfreq, 1.0); } },
                             { 150, [] (TornelAudioProcessor& p) { setParam (p, PK::dckillerfreq, 20.0); } },
                             { 160, [] (TornelAudioProcessor& p) { setParam (p, PK::drywetmix, 75.0); } } } });
        cases.push_back ({ std::string ("drymoves_tube_") + q.name,
                           [setQuality] (TornelAudioProcessor& p) { setParam (p, PK::shapertype, 1); setQuality (p); setParam (p, PK::drywetmix, 100.0); },
                           { { 25, [] (TornelAudioProcessor& p) { setParam (p, PK::drywetmix, 99.0); } },
                             { 26, [] (TornelAudioProcessor& p) { setParam (p, PK::drywetmix, 100.0); } },
                             { 90, [] (TornelAudioProcessor& p) { setParam (p, PK::soloshaped, true); } },
                             { 95, [] (TornelAudioProcessor& p) { setParam (p, PK::solodirect, true); } },
                             { 140, [] (TornelAudioProcessor& p) { setParam (p, PK::drywetmix, 10.0); setParam (p, PK::soloshaped, false); setParam (p, PK::solodirect, false); } } } });
    }

    return cases;
}

/** The input: a 4999 Hz tone, a low tone and a little noise, different on the two channels. */
double inputSample (int channel, int64_t i)
{
    const double t = static_cast<double> (i) / sampleRate;
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;

    // A fixed hash of the index as noise, independent of any library's generator.
    auto noise = [] (uint64_t x)
    {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdull;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ull;
        x ^= x >> 33;
        return static_cast<double> (x >> 11) * (1.0 / 9007199254740992.0) - 0.5;
    };

    const double swell = 0.6 + 0.4 * std::sin (twoPi * 0.8 * t);
    return swell * (0.5 * std::sin (twoPi * 4999.0 * t + channel) + 0.2 * std::sin (twoPi * 110.0 * t))
         + 0.05 * noise (static_cast<uint64_t> (i) * 2 + static_cast<uint64_t> (channel));
}

/** A product set up for the case, prepared for stereo blocks at 48 kHz. */
std::unique_ptr<TornelAudioProcessor> makeProduct (const Case& c)
{
    auto p = std::make_unique<TornelAudioProcessor>();
    c.setUp (*p);
    p->setRateAndBufferSizeDetails (sampleRate, blockSize);
    p->prepareToPlay (sampleRate, blockSize);
    return p;
}

/** The whole input, computed once (its cost stays out of a profile). */
const juce::AudioBuffer<double>& inputSignal()
{
    static const juce::AudioBuffer<double> signal = []
    {
        juce::AudioBuffer<double> b (2, numBlocks * blockSize);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (ch, i, inputSample (ch, i));

        return b;
    }();

    return signal;
}

struct Runner
{
    explicit Runner (const Case& cc) : c (cc), product (makeProduct (cc)), buffer (4, blockSize) {}

    /** Block number b through the product; the output stays in `buffer`. */
    void block (int b)
    {
        for (const auto& change : c.changes)
            if (change.atBlock == b)
                change.apply (*product);

        const auto& input = inputSignal();

        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input, ch, (b % numBlocks) * blockSize, blockSize);

        buffer.clear (2, 0, blockSize);
        buffer.clear (3, 0, blockSize);
        product->processBlock (buffer, midi);

        if (b % timerEvery == timerEvery - 1)
            product->timerCallback();
    }

    const Case& c;
    std::unique_ptr<TornelAudioProcessor> product;
    juce::AudioBuffer<double> buffer;
    juce::MidiBuffer midi;
};

/** Both output channels, channel 0 then channel 1. */
std::vector<double> render (const Case& c)
{
    Runner r (c);
    std::vector<double> out (static_cast<size_t> (2 * numBlocks * blockSize));
    const size_t length = static_cast<size_t> (numBlocks * blockSize);

    for (int b = 0; b < numBlocks; ++b)
    {
        r.block (b);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                out[static_cast<size_t> (ch) * length + static_cast<size_t> (b * blockSize + i)] = r.buffer.getSample (ch, i);
    }

    return out;
}

juce::File fileFor (const juce::File& folder, const Case& c)
{
    return folder.getChildFile (juce::String (c.name) + ".f64");
}

int renderAll (const juce::File& folder)
{
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 2;
    }

    for (const auto& c : allCases())
    {
        const auto out = render (c);
        const auto file = fileFor (folder, c);
        file.deleteFile();
        juce::FileOutputStream stream (file);

        if (! stream.openedOk() || ! stream.write (out.data(), out.size() * sizeof (double)))
        {
            std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 2;
        }

        std::printf ("%s\n", c.name.c_str());
    }

    return 0;
}

/** Nulls each case against its file: the largest difference in dB relative to full scale. */
int compareAll (const juce::File& folder, const juce::String& filter, double limitDb)
{
    int failures = 0;
    double worst = -1000.0;

    for (const auto& c : allCases())
    {
        if (filter.isNotEmpty() && ! juce::String (c.name).contains (filter))
            continue;

        juce::MemoryBlock stored;

        if (! fileFor (folder, c).loadFileAsData (stored))
        {
            std::printf ("%-28s no reference\n", c.name.c_str());
            ++failures;
            continue;
        }

        const auto out = render (c);

        if (stored.getSize() != out.size() * sizeof (double))
        {
            std::printf ("%-28s length differs\n", c.name.c_str());
            ++failures;
            continue;
        }

        const auto* ref = static_cast<const double*> (stored.getData());
        double maxDiff = 0.0, peak = 0.0;
        size_t at = 0;

        for (size_t i = 0; i < out.size(); ++i)
        {
            const double d = std::abs (out[i] - ref[i]);
            peak = std::max (peak, std::abs (ref[i]));

            if (! (d <= maxDiff)) // NaN counts as a difference
            {
                maxDiff = std::isfinite (d) ? d : 1.0e300;
                at = i;
            }
        }

        const double db = maxDiff > 0.0 ? 20.0 * std::log10 (maxDiff) : -1000.0;
        const bool ok = db <= limitDb;
        worst = std::max (worst, db);
        failures += ok ? 0 : 1;
        std::printf ("%-28s peak %.3f, null %s (%.1f dB at sample %zu)\n", c.name.c_str(), peak,
                     maxDiff == 0.0 ? "exact" : (ok ? "within" : "FAILS"), db, at % (out.size() / 2));
    }

    std::printf ("worst difference %.1f dBFS; %d case(s) above %.0f dBFS\n", worst, failures, limitDb);
    return failures == 0 ? 0 : 1;
}

// Not static and not inlined: callgrind's --toggle-collect finds it by name.
__attribute__ ((noinline)) void runMeasuredBlocks (Runner& r, int first, int count)
{
    for (int b = first; b < first + count; ++b)
        r.block (b % numBlocks + numBlocks); // past every change of the case
}

/** Renders the case named `name` (all its blocks), then runs `then (runner)`; 2 and a message when
    there is no such case. */
template <typename Then>
int afterCase (const juce::String& name, Then&& then)
{
    for (const auto& c : allCases())
    {
        if (c.name != name.toStdString())
            continue;

        Runner r (c);

        for (int b = 0; b < numBlocks; ++b)
            r.block (b);

        then (r);
        return 0;
    }

    std::fprintf (stderr, "no case %s\n", name.toRawUTF8());
    return 2;
}

int profile (const juce::String& name, int count)
{
    return afterCase (name, [count] (Runner& r) { runMeasuredBlocks (r, numBlocks, count); });
}

/** After a case's render: every node with its channel counts and connected channels. */
int listNodes (const juce::String& name)
{
    return afterCase (name, [] (Runner& r)
    {
        auto& graph = *r.product->graph;

        for (int i = 0; i < graph.getNumNodes(); ++i)
        {
            const auto node = graph.getNode (i);
            const auto* processor = node->getProcessor();
            const auto* np = node->getNodeProcessor();
            std::printf ("%4u %-16s in %2d out %2d connected in %llx out %llx\n", static_cast<unsigned> (node->nodeId),
                         processor->getName().toRawUTF8(), processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels(),
                         static_cast<unsigned long long> (np != nullptr ? np->connectedInputs.load() : 0),
                         static_cast<unsigned long long> (np != nullptr ? np->connectedOutputs.load() : 0));
        }

        std::printf ("%d rendering ops, %d scratch channels\n", graph.getNumRenderingOps(), graph.getNumScratchChannels());
    });
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    const juce::String command = argc > 1 ? argv[1] : "";

    if (command == "render" && argc > 2)
        return renderAll (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));

    if (command == "compare" && argc > 2)
        return compareAll (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]), argc > 3 ? argv[3] : "", -140.0);

    if (command == "profile" && argc > 3)
        return profile (argv[2], juce::String (argv[3]).getIntValue());

    if (command == "nodes" && argc > 2)
        return listNodes (argv[2]);

    if (command == "list")
    {
        for (const auto& c : allCases())
            std::printf ("%s\n", c.name.c_str());

        return 0;
    }

    std::fprintf (stderr, "usage: %s render <folder> | compare <folder> [filter] | profile <case> <blocks> | nodes <case> | list\n", argv[0]);
    return 2;
}
