#pragma once

#include <vector>

namespace plkv
{

/*  Running maximum over a sliding window, in constant amortised time per sample: a queue built
    from two stacks whose entries carry the maximum of everything below them.

    Once the queue holds W entries, each output is the largest of the current sample and the W
    samples before it (W + 1 samples). Until then (after clear(), or while the window grows) it is
    the largest sample pushed so far. A shorter window takes effect at the next block by dropping
    the oldest entries. W = 0 leaves the samples as they are.

    Storage is sized by prepare() for the longest window; nothing after it allocates, and windows
    beyond that length are limited to it. One object belongs to one audio thread.
*/
class SlidingMaximum
{
public:
    SlidingMaximum() = default;

    /** Sizes both stacks for windows up to maxWindow samples and empties the queue. Allocates;
        not on the audio thread. */
    void prepare (int maxWindow);

    /** Empties the queue; the window length stays. */
    void clear() noexcept { pushSize = popSize = 0; }

    /** Window length W in samples, limited to 0..getMaxWindow(). */
    void setWindow (int newWindow) noexcept;

    /** Replaces each of the count samples by the running maximum, in place. The samples are
        expected to be rectified (the queue compares plain values). */
    void processBlock (double* samples, int count) noexcept;

    int getWindow() const noexcept { return window; }
    int getMaxWindow() const noexcept { return capacity > 0 ? capacity - 1 : 0; }
    int getQueueLength() const noexcept { return pushSize + popSize; }

private:
    struct Entry
    {
        double value;
        double maximum; // of this entry and every entry below it on its stack
    };

    void push (double v) noexcept;
    void pop() noexcept;
    double maximum() const noexcept;

    int window = 0;
    int capacity = 0; // entries per stack: the longest window plus the sample pushed before a pop

    std::vector<Entry> pushStack; // top = newest sample
    std::vector<Entry> popStack;  // top = oldest sample
    int pushSize = 0;
    int popSize = 0;
};

} // namespace plkv
