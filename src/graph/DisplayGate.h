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
    void setOpen (bool shouldBeOpen) noexcept { open.store (shouldBeOpen, std::memory_order_relaxed); }

    bool isOpen() const noexcept { return open.load (std::memory_order_relaxed); }

    /** Audio thread, once per block: true while the gate is open; `resumed` becomes true on
        the first block after it was closed. */
    bool pass (bool& resumed) noexcept
    {
        const bool now = open.load (std::memory_order_relaxed);
        resumed = now && ! wasOpen;
        wasOpen = now;
        return now;
    }

private:
    std::atomic<bool> open { true };
    bool wasOpen = true; // audio thread
};

} // namespace plkv
