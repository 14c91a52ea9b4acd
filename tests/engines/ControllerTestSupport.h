#pragma once

#include "core/HostParamValueTreeLL.h"
#include "core/Keys.h"
#include "core/PluginProcessor.h"
#include "graph/AudioProcessorGraphTS.h"
#include "support/GraphOwner.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstddef>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

namespace plkv::test
{

/** A processor with the product's 112 unbound slots and one engine subtree in its state. */
class SlotProduct : public PluginProcessor
{
public:
    explicit SlotProduct (const juce::Identifier& subtreeType) : PluginProcessor (112), subtree (subtreeType)
    {
        state.appendChild (subtree, nullptr);
    }

    ~SlotProduct() override { stopTimer(); }

    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    juce::ValueTree subtree;
};

/** A write as a host makes it: the slot's value, then its listeners, on the calling thread. */
inline void hostWrite (juce::AudioProcessorParameter& p, float normalised)
{
    p.setValue (normalised);
    p.sendValueChangedMessageToListeners (normalised);
}

/** hostWrite on a thread of its own, as a host's automation thread makes it; returns once done. */
inline void hostWriteFromOtherThread (juce::AudioProcessorParameter& p, float normalised)
{
    std::thread host ([&] { hostWrite (p, normalised); });
    host.join();
}

/** A controller over a node in a (not rendering) graph, as the product holds it, beside a
    product with the engine's subtree. The fixture builds the node and attaches. */
template <typename Controller, typename Product = SlotProduct>
struct ControllerRig
{
    template <typename... ProductArgs>
    explicit ControllerRig (ProductArgs&&... productArgs) : product (std::forward<ProductArgs> (productArgs)...)
    {
    }

    auto& node() { return *controller.node; }
    float target (int index) { return node().getModulatedParameter (index).getLatestTarget(); }

    juce::ScopedJuceInitialiser_GUI juce;
    Product product;
    GraphOwner owner;
    AudioProcessorGraphTS graph { owner, 1024, 44100.0 };
    Controller controller;
};

/** One host slot as the product names it. */
struct ExpectedSlot
{
    int index;
    const char* name;
    const char* shortName;
    const ParameterRange* range;
};

/** A controller's bindings after attaching with product: binding i holds slot firstSlot + i,
    which carries the expected names and range; the slots just before and after stay reserves. */
template <size_t N>
void expectSlotsBound (const PluginProcessor& product, const std::array<HostParamValueTreeLL, N>& bindings, int firstSlot,
                       const std::vector<ExpectedSlot>& slots)
{
    for (const auto& s : slots)
    {
        auto* p = product.hostParams[static_cast<size_t> (s.index)];
        EXPECT_EQ (p->getName (1024), s.name) << s.index;
        EXPECT_EQ (p->getName (8), s.shortName) << s.index;
        EXPECT_EQ (p->range(), s.range) << s.index;
        EXPECT_EQ (bindings[static_cast<size_t> (s.index - firstSlot)].hostParam, p) << s.index;
    }

    EXPECT_TRUE (product.hostParams[static_cast<size_t> (firstSlot - 1)]->getName (1024).startsWith ("reserve"));
    EXPECT_TRUE (product.hostParams[static_cast<size_t> (firstSlot) + N]->getName (1024).startsWith ("reserve"));
}

/** What a state or a host may put into any key instead of a number. */
inline std::vector<juce::var> nonFiniteTreeValues()
{
    return { juce::var (std::numeric_limits<double>::quiet_NaN()), juce::var ("nan"),
             juce::var (std::numeric_limits<double>::infinity()), juce::var ("-inf") };
}

/** A "breakpoint" child of a wavefold breakpoint list. */
inline juce::ValueTree breakpoint (const juce::var& x, const juce::var& y)
{
    juce::ValueTree b (ProcessorKeySet::breakpoint);
    b.setProperty (ProcessorKeySet::xp, x, nullptr);
    b.setProperty (ProcessorKeySet::yp, y, nullptr);
    return b;
}

/** The product's default "wavefold" subtree: the list (0.25, 0.25), (1, 1), symmetric, knee 0. */
inline void writeWavefoldDefaults (juce::ValueTree& wavefold)
{
    juce::ValueTree list (ProcessorKeySet::breakpointlist);
    list.appendChild (breakpoint (0.25, 0.25), nullptr);
    list.appendChild (breakpoint (1.0, 1.0), nullptr);
    wavefold.appendChild (list, nullptr);
    wavefold.setProperty (ProcessorKeySet::asym, false, nullptr);
    wavefold.setProperty (ProcessorKeySet::clippostknee, 0.0, nullptr);
}

} // namespace plkv::test
