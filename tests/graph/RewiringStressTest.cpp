#include "GraphTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

using plkv::test::ConstantSource;
using plkv::test::OwnerProcessor;
using plkv::test::SumNode;
using Graph = AudioProcessorGraphTS;

// The audio thread rewires between two complete connection sets while another thread keeps
// rebuilding. Every source carries a distinct power of two, so the rendered sum names exactly
// the connections that were compiled: any block rendered from a half-made set shows up.
TEST (RewiringStress, ConcurrentRebuildsNeverCompileAHalfMadeConnectionSet)
{
    constexpr int k = 8;
    constexpr int blockSize = 64;
    constexpr int maxBlocks = 400000;
    const auto maxDuration = std::chrono::seconds (2);

    OwnerProcessor owner { true };
    Graph graph { owner, blockSize, 48000.0 };

    std::vector<double> values;

    for (int j = 0; j < 2 * k; ++j)
        values.push_back (static_cast<double> (1 << j));

    graph.addNode (new ConstantSource (&graph, values), 10);
    auto* sum = new SumNode (&graph, 2 * k);
    graph.addNode (sum, 20);

    auto wire = [&] (bool setB)
    {
        for (int j = 0; j < k; ++j)
        {
            const int ch = setB ? k + j : j;
            graph.addConnection (10, ch, 20, ch);
        }

        graph.addConnection (20, 0, 2, 0);
    };

    const double sumA = (1 << k) - 1;
    const double sumB = (1 << (2 * k)) - (1 << k);
    const uint64_t maskA = (1u << k) - 1;
    const uint64_t maskB = ((1u << (2 * k)) - 1) & ~maskA;

    wire (false);
    plkv::test::prepareGraph (graph, 48000.0, blockSize);

    std::atomic<bool> done { false };
    std::atomic<int> rebuilds { 0 };

    std::thread rebuilder ([&] {
        while (! done.load())
        {
            if (graph.rebuildPending)
            {
                graph.applyPendingRebuild();
                rebuilds.fetch_add (1);
            }

            std::this_thread::yield();
        }
    });

    struct Result
    {
        int blocks = 0, partial = 0, badMask = 0, seenA = 0, seenB = 0;
    };

    auto audio = std::async (std::launch::async, [&] {
        Result r;
        juce::AudioBuffer<double> block (4, blockSize);
        juce::MidiBuffer midi;
        const auto start = std::chrono::steady_clock::now();

        for (; r.blocks < maxBlocks && std::chrono::steady_clock::now() - start < maxDuration; ++r.blocks)
        {
            // Switch sets every few blocks, so that builds see each one for a while.
            if (r.blocks % 5 == 0)
                graph.rewire ([&] { wire ((r.blocks / 5) % 2 == 1); });

            block.clear();
            graph.processBlock (block, midi);

            const double out = block.getSample (0, blockSize - 1);

            if (out == sumA)
                ++r.seenA;
            else if (out == sumB)
                ++r.seenB;
            else
                ++r.partial;

            // Masks are either clear (rebuild pending) or describe the set being rendered.
            const auto mask = sum->seenMask;

            if (mask != 0 && ! ((mask == maskA && out == sumA) || (mask == maskB && out == sumB)))
                ++r.badMask;
        }

        return r;
    });

    if (audio.wait_for (std::chrono::seconds (60)) != std::future_status::ready)
    {
        ADD_FAILURE() << "rewiring and rebuilding deadlocked";
        std::abort();
    }

    done = true;
    rebuilder.join();
    const auto r = audio.get();

    EXPECT_EQ (r.partial, 0) << "blocks rendered from a partial connection set";
    EXPECT_EQ (r.badMask, 0) << "published masks that do not match the rendered sequence";
    EXPECT_GT (r.seenA, 0);
    EXPECT_GT (r.seenB, 0);
    EXPECT_GT (rebuilds.load(), 1);
}
