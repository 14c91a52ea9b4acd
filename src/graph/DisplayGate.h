#pragma once

#include <atomic>

namespace plkv
{

/** Whether anyone reads a node's display measurements (scope captures, spectra, the period
    detector, meter peaks, an engine's input range): only an open editor does, so the owner
    closes the gate while no editor is open and the node skips that work.

    setOpen may be called from any thread (the processor calls it where "editorsopen" changes);
    the audio thread asks pass() once per block. A measurement that resumes after a closed
    spell learns it from `resumed` and starts afresh, so nothing measured before the pause is
    shown as if it were current. Open from construction: a node outside the product measures
    as it always did.
*/
class DisplayGate
{
public:
    void setOpen (bool shouldBeOpen) noexcept
    {
        if (shouldBeOpen)
            open.store (true, std::memory_order_relaxed);
        else if (open.exchange (false, std::memory_order_relaxed))
            closings.fetch_add (1, std::memory_order_relaxed);
    }

    bool isOpen() const noexcept { return open.load (std::memory_order_relaxed); }

    /** Audio thread, once per block the node processes: true while the gate is open; `resumed`
        becomes true on the first such block after the gate was closed (also when the node was
        not processed meanwhile). */
    bool pass (bool& resumed) noexcept
    {
        const bool now = open.load (std::memory_order_relaxed);
        const auto closed = closings.load (std::memory_order_relaxed);
        resumed = now && closed != seenClosings;

        if (now)
            seenClosings = closed;

        return now;
    }

private:
    std::atomic<bool> open { true };
    std::atomic<unsigned> closings { 0 };
    unsigned seenClosings = 0; // audio thread
};

} // namespace plkv
