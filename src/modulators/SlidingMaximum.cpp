/*
 * Replaces samples by the maximum over a sliding window, using a queue made of two stacks.
 * processBlock pushes each sample, reads the maximum from the two stack tops and, once the window
 * is full, pops the oldest. prepare must come first: until then the longest window is 0 and
 * processBlock leaves the samples alone.
 */
#include "modulators/SlidingMaximum.h"

#include <algorithm>

namespace plkv
{

void SlidingMaximum::prepare (int maxWindow)
{
    // Set before setWindow, which clamps to it.
    capacity = std::max (0, maxWindow) + 1;
    pushStack.assign (static_cast<size_t> (capacity), Entry { 0.0, 0.0 });
    popStack.assign (static_cast<size_t> (capacity), Entry { 0.0, 0.0 });
    clear();
    setWindow (window);
}

void SlidingMaximum::setWindow (int newWindow) noexcept
{
    window = std::clamp (newWindow, 0, getMaxWindow());
}

void SlidingMaximum::push (double v) noexcept
{
    // The queue never holds more than window + 1 <= capacity entries, so this stack has room.
    const double below = pushSize > 0 ? pushStack[static_cast<size_t> (pushSize - 1)].maximum : v;
    pushStack[static_cast<size_t> (pushSize++)] = { v, std::max (v, below) };
}

void SlidingMaximum::pop() noexcept
{
    if (popSize == 0)
    {
        // Refill: the newest entry goes to the bottom, so the oldest ends on top.
        for (int i = pushSize - 1; i >= 0; --i)
        {
            // Pushed as 3, 1, 2, the entries arrive here as 2, 1, 3 with maxima 2, 2, 3, so
            // removing the 3 leaves 2 on top. A sample is moved across only once.
            const double v = pushStack[static_cast<size_t> (i)].value;
            const double below = popSize > 0 ? popStack[static_cast<size_t> (popSize - 1)].maximum : v;
            popStack[static_cast<size_t> (popSize++)] = { v, std::max (v, below) };
        }

        pushSize = 0;
    }

    if (popSize > 0)
        --popSize;
}

double SlidingMaximum::maximum() const noexcept
{
    // Needs at least one entry in the queue; processBlock pushes before each call.
    if (pushSize == 0)
        return popStack[static_cast<size_t> (popSize - 1)].maximum;

    const double top = pushStack[static_cast<size_t> (pushSize - 1)].maximum;
    return popSize == 0 ? top : std::max (top, popStack[static_cast<size_t> (popSize - 1)].maximum);
}

void SlidingMaximum::processBlock (double* samples, int count) noexcept
{
    if (count <= 0 || window == 0 || samples == nullptr)
        return;

    int i = 0;
    const int queued = getQueueLength();

    if (queued < window)
    {
        // Filling up: nothing leaves the queue yet.
        for (const int fill = std::min (count, window - queued); i < fill; ++i)
        {
            push (samples[i]);
            samples[i] = maximum();
        }
    }
    else
    {
        for (int excess = queued - window; excess > 0; --excess)
            pop();
    }

    // With W = 2, the input 1, 5, 2, 3, 0 gives 1, 5, 5, 5, 3.
    for (; i < count; ++i)
    {
        push (samples[i]);
        samples[i] = maximum();
        pop();
    }
}

} // namespace plkv
