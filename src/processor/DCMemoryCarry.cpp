/*
 * Construction copies the filter memories under the routing wired at that moment, together with
 * the routing facts they depend on. After the preparation, restore compares those facts with the
 * new routing and passes each DC removal its memory as it was, inverted or empty.
 */
#include "processor/DCMemoryCarry.h"

#include "processor/TornelAudioProcessor.h"

DCMemoryCarry::DCMemoryCarry (const TornelAudioProcessor& processor) noexcept
    : shaperType (processor.getWiredRouting().shaperType),
      deltaMode (processor.getWiredRouting().deltaMode),
      inputInverted (processor.getWiredRouting().inputPhaseInverted)
{
    // A limit in samples, to match the latencies: 48 at a processing rate of 48000 Hz. A memory
    // that fails its test stays default-constructed, and restore hands that on as a start from
    // rest.
    const double maxLost = maxLostSeconds * processor.processingRate.load();

    if (processor.dcKillerNode != nullptr && processor.getCurrentLatency() <= maxLost)
        output = processor.dcKillerNode->getMemory();

    if (auto* e = processor.getEngine (shaperType); e != nullptr && e->getLatencySamples() <= maxLost)
        engine = e->getDCKiller().getMemory();
}

void DCMemoryCarry::restore (TornelAudioProcessor& processor) const noexcept
{
    using Memory = plkv::DCKillerProc::Memory;
    const auto& wired = processor.getWiredRouting();

    auto goingOn = [&] (const Memory& m)
    {
        if (wired.deltaMode != deltaMode)
            return Memory {};

        return wired.inputPhaseInverted != inputInverted ? m.inverted() : m;
    };

    if (processor.dcKillerNode != nullptr)
        processor.dcKillerNode->continueFrom (goingOn (output));

    // An engine that enters the path has nothing of this signal to go on from.
    if (auto* e = processor.getEngine (wired.shaperType))
        e->getDCKiller().continueFrom (wired.shaperType == shaperType ? goingOn (engine) : Memory {});
}
