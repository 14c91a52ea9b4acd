/*
 * Builds the oscilloscope's settings subtree and hands out the capture stores. Each switch
 * callback updates an atomic flag and then asks for new routing, while the duration callback turns
 * period detection on or off.
 */
#include "processor/OscilloscopeController.h"

#include "core/Keys.h"

#include <cmath>

namespace plkv
{

void OscilloscopeController::setupData (juce::ValueTree root, std::function<void()> onReroute)
{
    using OK = OscilloscopeKeys;
    using GK = GlobalKeySet;

    // Must be set before the switches are bound, since their callbacks run during binding and
    // already call it.
    reroute = std::move (onReroute);

    juce::ValueTree tree (OK::signaldisplay);
    data.setTree (tree, nullptr);
    tree.setProperty (GK::timestamp, -1.0, nullptr);

    const std::pair<const juce::Identifier*, int> switches[] = {
        { &OK::preenabled, input }, { &OK::postenabled, output }, { &OK::envenabled, dynamicsA }, { &OK::env2enabled, dynamicsB }
    };

    for (const auto& [key, source] : switches)
    {
        // A plain copy, because a C++17 lambda cannot capture a structured binding.
        const int index = source;
        // Only the output trace starts switched on.
        data.setPropertyWithCallback (*key, index == output, [this, index] (const juce::var& v)
        {
            // Stored before the reroute, so that the wiring reads the new state.
            sourceEnabled[static_cast<size_t> (index)].store (static_cast<bool> (v), std::memory_order_relaxed);

            if (reroute)
                reroute();
        });
    }

    data.setPropertyWithCallback (GK::duration, defaultDuration, [this] (const juce::var& v)
    {
        // A duration that is not a number keeps the detection as it is.
        const double seconds = static_cast<double> (v);

        if (wavelengthNode != nullptr && ! std::isnan (seconds))
            wavelengthNode->enabled.store (seconds < 0.2, std::memory_order_relaxed);
    });

    tree.setProperty (OK::yscale, defaultYScale, nullptr);
    // Appended last, so listeners on root see one finished child instead of each default being
    // written.
    root.appendChild (tree, nullptr);
}

SignalCapture* OscilloscopeController::getStore (int source) const noexcept
{
    if (displayNode == nullptr || source < 0 || source >= numSources)
        return nullptr;

    return displayNode->stores[static_cast<size_t> (source)].get();
}

} // namespace plkv
