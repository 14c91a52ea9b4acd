// The rendering sequence's build: nodes ordered by their connections, scratch channels and MIDI
// buffers assigned, inputs delayed to line up, and the swap between two blocks.

#include "graph/AudioProcessorGraphTS.h"

#include "graph/AudioProcessorGraphTSInternal.h"
#include "graph/GraphRenderingOps.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <unordered_map>

//==============================================================================
// Compiles nodes and connections into operations. Lives for one build, under the node lock and
// the connection lock.
class AudioProcessorGraphTS::SequenceBuilder
{
public:
    /** Compiles `connectionSet` over the graph's nodes. A trial build (trial set) neither prepares
        a node nor records anything in the nodes: it only finds the latency. */
    SequenceBuilder (AudioProcessorGraphTS& g, OpList& opsToFill, const std::vector<Connection>& connectionSet, bool trial)
        : graph (g), ops (opsToFill), connections (connectionSet), trialBuild (trial)
    {
        // The table comes first because the ordering step asks it, through isInput, which node
        // leads into which.
        buildConnectionTable();
        orderAndPrepareNodes();

        // Slot 0 of both lists is set aside: the searches for a free slot start at index 1, so it
        // is not handed out for writing, and audio inputs that have nothing to read can share it.
        audioSlots.push_back ({ SlotKind::zero, 0, 0 });
        midiSlots.push_back ({ SlotKind::zero, 0 });

        for (int step = 0; step < static_cast<int> (ordered.size()); ++step)
        {
            compileNode (step);
            // Freeing slots after each node lets later nodes reuse them, so the scratch size
            // follows the number of channels in use at one time and not the number of outputs in
            // the graph.
            releaseUnusedSlots (step);
        }
    }

    // Slots are added and reused but not removed, so the size after the build is the peak number
    // of channels, slot 0 included. A graph without nodes gives 1.
    int getNumAudioSlots() const noexcept { return static_cast<int> (audioSlots.size()); }
    int getNumMidiSlots() const noexcept { return static_cast<int> (midiSlots.size()); }

    /** Delay of the audio output node's inputs: the graph's latency with this sequence. */
    int getLatency() const noexcept { return totalLatency; }

    /** Every audio connection rendered, with its delay, sorted by their ends. */
    std::vector<ConnectionDelay> takeConnectionDelays()
    {
        // trialWithConnections runs a binary search over this list with the same comparison, so
        // the two must agree. The vector is moved out, so call this once per build.
        std::sort (connectionDelays.begin(), connectionDelays.end(), endsLess);
        return std::move (connectionDelays);
    }

    // The op list owns these operations, so the pointers must not outlive it. They stay valid
    // while the list grows, because growth moves the unique_ptrs and not the operations
    // themselves.
    std::vector<GraphRenderingOps::DelayChannelOp*> takeDelayOps() { return std::move (delayOps); }

    static bool endsLess (const ConnectionDelay& a, const ConnectionDelay& b) noexcept
    {
        const auto& x = a.connection;
        const auto& y = b.connection;
        return std::tie (x.sourceNodeId, x.sourceChannelIndex, x.destNodeId, x.destChannelIndex)
             < std::tie (y.sourceNodeId, y.sourceChannelIndex, y.destNodeId, y.destChannelIndex);
    }

private:
    // The state of one slot. A node slot holds an output that a later reader can look up; an
    // anonymous slot holds an intermediate signal for the node being compiled and is freed right
    // after it; a free slot may be overwritten.
    enum class SlotKind
    {
        zero,
        freeSlot,
        anonymous,
        node
    };

    struct AudioSlot
    {
        SlotKind kind;
        NodeID nodeId;
        int channel;
    };

    struct MidiSlot
    {
        SlotKind kind;
        NodeID nodeId;
    };

    // One connection into the input being compiled, seen from its source. The buffer number is
    // valid only during that step, since a slot can change owner afterwards.
    struct Source
    {
        NodeID nodeId;
        int channel;
        double gain;
        int delay;   // samples this source must be held back by
        int buffer;  // scratch channel holding its output, -1 when none yet
    };

    //==============================================================================
    // For every node, the set of nodes from which a path of connections leads into it (a
    // transitive closure over the connection table, cycles included).
    void buildConnectionTable()
    {
        const auto numNodes = graph.nodes.size();
        // Each node has a row with one bit per node, rounded up to whole 64-bit words: 64 nodes
        // need 1 word per row, 65 need 2.
        words = (numNodes + 63) / 64;

        for (size_t i = 0; i < numNodes; ++i)
        {
            // The position in graph.nodes serves as both row and bit number, so the size of the
            // table depends on the node count and not on the values of the ids.
            denseIndex[graph.nodes[i]->nodeId] = i;

            if (auto* io = dynamic_cast<AudioGraphIOProcessor*> (graph.nodes[i]->getProcessor()))
                if (io->getType() == AudioGraphIOProcessor::audioOutputNode)
                    outputNodeId = graph.nodes[i]->nodeId;
        }

        std::vector<std::vector<size_t>> sourcesOf (numNodes);

        for (auto& c : connections)
        {
            const auto s = denseIndex.find (c.sourceNodeId);
            const auto d = denseIndex.find (c.destNodeId);

            // A connection with an end that is not among the graph's nodes is left out here and so
            // has no influence on the order.
            if (s != denseIndex.end() && d != denseIndex.end())
                sourcesOf[d->second].push_back (s->second);
        }

        upstream.assign (numNodes * words, 0);

        // Repeats until a full pass adds no bit. Bits are only ever added, so this ends even with
        // cycles. Example: A feeds B, B feeds C, and the rows are visited as C, B, A. Pass 1 gives
        // C the bit of B and B the bit of A, pass 2 brings A into C, and pass 3 changes nothing.
        for (bool changed = true; changed;)
        {
            changed = false;

            for (size_t b = 0; b < numNodes; ++b)
            {
                auto* mine = upstream.data() + b * words;

                for (auto s : sourcesOf[b])
                {
                    const auto* theirs = upstream.data() + s * words;

                    for (size_t w = 0; w < words; ++w)
                    {
                        auto merged = mine[w] | theirs[w];

                        // Besides what leads into the source, the source itself belongs in the
                        // row. Source 70 is bit 6 of word 1, so the other words are merged without
                        // it.
                        if (w == s / 64)
                            merged |= uint64_t { 1 } << (s % 64);

                        if (merged != mine[w])
                        {
                            mine[w] = merged;
                            changed = true;
                        }
                    }
                }
            }
        }
    }

    // True for the audio output node and every node with a path of connections into it.
    bool feedsOutput (NodeID nodeId) const
    {
        return outputNodeId.has_value() && (nodeId == *outputNodeId || isInput (nodeId, *outputNodeId));
    }

    // True when a path of connections leads from a into b.
    bool isInput (NodeID a, NodeID b) const
    {
        const auto ai = denseIndex.at (a);
        const auto bi = denseIndex.at (b);
        // The shift binds tighter than the mask: a's bit is moved to position 0 first and then
        // isolated. Both ids must belong to the graph, as the lookups with at() throw otherwise.
        return (upstream[bi * words + ai / 64] >> (ai % 64) & 1) != 0;
    }

    // Puts each node just before the first placed node it leads into, or at the end if there is
    // none. This suffices because the table is transitive: without cycles, whatever feeds the new
    // node also feeds that later node and so already stands before it. In a cycle some node has to
    // come before one of its sources, and that source then counts as not rendered yet. Preparation
    // finishes here, before compileNode reads channel counts and latencies, which prepareToPlay
    // may change.
    void orderAndPrepareNodes()
    {
        for (auto& nodePtr : graph.nodes)
        {
            auto* node = nodePtr.get();

            if (! node->prepared && ! trialBuild)
                prepareNode (*node);

            auto insertAt = ordered.end();

            for (auto it = ordered.begin(); it != ordered.end(); ++it)
            {
                if (isInput (node->nodeId, (*it)->nodeId))
                {
                    insertAt = it;
                    break;
                }
            }

            ordered.insert (insertAt, node);
        }

        // Positions are recorded after the last insertion, since each insertion shifts the nodes
        // behind it.
        for (size_t i = 0; i < ordered.size(); ++i)
            orderIndex[ordered[i]->nodeId] = static_cast<int> (i);
    }

    void prepareNode (Node& node)
    {
        // Set so that the next builds leave this node alone and do not prepare a processor that is
        // already playing.
        node.prepared = true;
        auto* processor = node.getProcessor();

        if (auto* io = dynamic_cast<AudioGraphIOProcessor*> (processor))
            graph.configureIOProcessor (*io);

        // A processor without double support is set to single precision even when the graph runs
        // in double.
        processor->setProcessingPrecision (processor->supportsDoublePrecisionProcessing() ? graph.getProcessingPrecision()
                                                                                           : juce::AudioProcessor::singlePrecision);
        // Must come before prepareToPlay, so that a processor asking for its own sample rate or
        // block size in there gets the new values.
        processor->setRateAndBufferSizeDetails (graph.getSampleRate(), graph.getBlockSize());
        processor->prepareToPlay (graph.getSampleRate(), graph.getBlockSize());
    }

    //==============================================================================
    int getFreeAudioSlot()
    {
        // The slot returned is still marked free, here and in the MIDI counterpart. A caller that
        // needs it beyond its next operations must mark it before asking for another, or the same
        // slot is handed out twice.
        for (size_t i = 1; i < audioSlots.size(); ++i)
            if (audioSlots[i].kind == SlotKind::freeSlot)
                return static_cast<int> (i);

        audioSlots.push_back ({ SlotKind::freeSlot, 0, 0 });
        return static_cast<int> (audioSlots.size()) - 1;
    }

    int getFreeMidiSlot()
    {
        for (size_t i = 1; i < midiSlots.size(); ++i)
            if (midiSlots[i].kind == SlotKind::freeSlot)
                return static_cast<int> (i);

        midiSlots.push_back ({ SlotKind::freeSlot, 0 });
        return static_cast<int> (midiSlots.size()) - 1;
    }

    int findAudioSlot (NodeID nodeId, int channel) const
    {
        // Finds an output that has been rendered and not yet taken over. Once a node writes over
        // the slot it carries that node's id, so the earlier owner is no longer found. The result
        // -1 also covers a source that comes later in the order.
        for (int i = static_cast<int> (audioSlots.size()); --i >= 0;)
        {
            const auto& s = audioSlots[static_cast<size_t> (i)];

            if (s.kind == SlotKind::node && s.nodeId == nodeId && s.channel == channel)
                return i;
        }

        return -1;
    }

    int findMidiSlot (NodeID nodeId) const
    {
        for (int i = static_cast<int> (midiSlots.size()); --i >= 0;)
        {
            const auto& s = midiSlots[static_cast<size_t> (i)];

            if (s.kind == SlotKind::node && s.nodeId == nodeId)
                return i;
        }

        return -1;
    }

    void markAudio (int slot, SlotKind kind, NodeID nodeId = 0, int channel = 0)
    {
        audioSlots[static_cast<size_t> (slot)] = { kind, nodeId, channel };
    }

    // Does a node at ordered position `step` or later read (nodeId, channel)? At `step` itself
    // the input channel ignoredChannel does not count (for MIDI: no connection counts there when
    // ignoredChannel is the MIDI channel).
    bool neededLater (int step, int ignoredChannel, NodeID nodeId, int channel) const
    {
        const auto& cons = connections;
        // The binary search relies on the connections being sorted by source id first. With an
        // unsorted set readers would be missed and their channels overwritten too early.
        auto it = std::lower_bound (cons.begin(), cons.end(), nodeId,
                                    [] (const Connection& c, NodeID id) { return c.sourceNodeId < id; });

        for (; it != cons.end() && it->sourceNodeId == nodeId; ++it)
        {
            if (it->sourceChannelIndex != channel)
                continue;

            const auto pos = orderIndex.find (it->destNodeId);

            // A reader placed before this step has had its turn in the block. That includes
            // feedback readers, so a channel is not kept from one block to the next.
            if (pos == orderIndex.end() || pos->second < step)
                continue;

            if (channel == midiChannelIndex)
            {
                if (it->destChannelIndex != midiChannelIndex)
                    continue;

                // A node has a single MIDI input, so at its own step the connection being compiled
                // is the one to ignore.
                if (pos->second == step && ignoredChannel == midiChannelIndex)
                    continue;

                return true;
            }

            if (it->destChannelIndex == midiChannelIndex)
                continue;

            if (pos->second == step && it->destChannelIndex == ignoredChannel)
                continue;

            // compileNode visits inputs below the processor's channel count, so a connection to
            // input 2 of a stereo processor reads nothing and must not keep the channel occupied.
            if (it->destChannelIndex < ordered[static_cast<size_t> (pos->second)]->getProcessor()->getTotalNumInputChannels())
                return true;
        }

        return false;
    }

    int delayOf (NodeID nodeId) const
    {
        const auto it = nodeDelays.find (nodeId);
        // A source that has not been compiled yet, as in a feedback loop, counts as having no
        // delay.
        return it != nodeDelays.end() ? it->second : 0;
    }

    // Sources into (node, channel), gathered from the last connection of the array to the first.
    void gatherSources (NodeID nodeId, int channel, int maxLatency, std::vector<Source>& out) const
    {
        out.clear();
        const auto& cons = connections;

        for (auto i = cons.size(); i-- > 0;)
        {
            const auto& c = cons[i];

            if (c.destNodeId != nodeId || c.destChannelIndex != channel)
                continue;

            const int buffer = channel == midiChannelIndex ? findMidiSlot (c.sourceNodeId)
                                                           : findAudioSlot (c.sourceNodeId, c.sourceChannelIndex);
            // Lines the sources up with the latest one. With sources at 64 and 256 samples
            // maxLatency is 256, so the first is held back by 192 and the second by 0. The MIDI
            // path passes 0 for maxLatency and does not read the delay.
            out.push_back ({ c.sourceNodeId, c.sourceChannelIndex, c.gain, maxLatency - delayOf (c.sourceNodeId), buffer });
        }
    }

    template <typename OpType, typename... Args>
    void addOp (Args&&... args)
    {
        ops.push_back (std::make_unique<OpType> (std::forward<Args> (args)...));
    }

    void addCopy (int from, int to, double gain)
    {
        // Unity gain is common enough to have an operation without the multiplication. The
        // comparison is exact, so 0.999 still takes the gain version; addAdd does the same.
        if (gain == 1.0)
            addOp<GraphRenderingOps::CopyChannelOp> (from, to);
        else
            addOp<GraphRenderingOps::CopyWithGainChannelOp> (from, to, gain);
    }

    // Delays `channel`, which holds source s's signal (times contentGain) on its way into
    // (destNode, destChannel).
    void addDelay (int channel, const Source& s, NodeID destNode, int destChannel, double contentGain)
    {
        addOp<GraphRenderingOps::DelayChannelOp> (channel, ConnectionDelay { { s.nodeId, s.channel, destNode, destChannel }, s.delay }, contentGain);
        // The raw pointer is kept so that a new sequence can go through its delay lines without
        // searching all operations.
        delayOps.push_back (static_cast<GraphRenderingOps::DelayChannelOp*> (ops.back().get()));
    }

    void addAdd (int from, int to, double gain)
    {
        if (gain == 1.0)
            addOp<GraphRenderingOps::AddChannelOp> (from, to);
        else
            addOp<GraphRenderingOps::AddWithGainChannelOp> (from, to, gain);
    }

    //==============================================================================
    int chooseInputChannel (int step, NodeID nodeId, int k, int numOuts, int maxLatency, bool sink)
    {
        // Returns the scratch channel input k reads from, adding the operations that fill it. If k
        // is also an output the node will write over that channel, so nobody else may still need
        // what it holds.
        gatherSources (nodeId, k, maxLatency, sources);

        // Sources without a buffer are left out, as no signal passes through them in this
        // sequence. Whether a delay is audible depends on the receiving node leading to the audio
        // output.
        for (const auto& s : sources)
            if (s.buffer >= 0)
                connectionDelays.push_back ({ { s.nodeId, s.channel, nodeId, k }, s.delay, feedsOutput (nodeId) });

        // A source not rendered yet (feedback) reads silence, as if unconnected.
        const bool anySourceRendered = std::any_of (sources.begin(), sources.end(), [] (const Source& s) { return s.buffer >= 0; });

        if (sources.empty() || (sources.size() == 1 && ! anySourceRendered))
        {
            // The node does not write output to this channel, so it can read the shared zero
            // channel. Below numOuts it needs a channel of its own, because its output goes there.
            if (k >= numOuts)
                return 0;

            // A node that feeds no one reads only its connected inputs: clearing this channel
            // every block would be work for nobody.
            const int b = getFreeAudioSlot();

            if (! sink)
                addOp<GraphRenderingOps::ClearChannelOp> (b);

            return b;
        }

        if (sources.size() == 1)
        {
            const auto& s = sources.front();
            // The channel is altered if the node writes its output there, or if gain or delay is
            // applied in place. Otherwise, as for input 2 of a node with two outputs at gain 1 and
            // no delay, it can read the source's channel directly even while others still need it.
            const bool mayChange = k < numOuts || s.gain != 1.0 || s.delay > 0;
            int b = s.buffer;

            // Other inputs of this same node count as readers too. If inputs 0 and 1 both read one
            // source, each gets its own copy, so writing output 0 does not destroy what input 1
            // reads.
            if (mayChange && neededLater (step, k, s.nodeId, s.channel))
            {
                b = getFreeAudioSlot();
                addCopy (s.buffer, b, s.gain);

                // compileNode marks only channels that become outputs. Without this mark the copy
                // would still be free and the next input could overwrite it before the node runs.
                if (k >= numOuts)
                    markAudio (b, SlotKind::anonymous);
            }
            else if (s.gain != 1.0)
            {
                // A gain other than 1 makes mayChange true, so arriving here means that no one
                // else needs the channel and it can be scaled in place.
                addOp<GraphRenderingOps::GainChannelOp> (b, s.gain);
            }

            // A delay also makes mayChange true, so b is either a copy or a channel without other
            // readers. The gain has been applied by now, hence the content gain handed on.
            if (s.delay > 0)
                addDelay (b, s, nodeId, k, s.gain);

            return b;
        }

        // Several sources: sum into one reusable source's channel, or into a fresh one.
        int reusable = -1;

        // Example: source A has gain 0.5, no delay and a later reader; source B has gain 1, a
        // delay of 64 and no other reader. B's channel is chosen and delayed in place, then A is
        // added to it at 0.5, without an extra channel.
        for (size_t i = 0; i < sources.size(); ++i)
        {
            const auto& s = sources[i];

            if (s.buffer >= 0 && ! neededLater (step, k, s.nodeId, s.channel))
            {
                reusable = static_cast<int> (i);
                break;
            }
        }

        int b;

        if (reusable >= 0)
        {
            const auto& r = sources[static_cast<size_t> (reusable)];
            b = r.buffer;

            // Gain goes before the delay here, as in the copying paths, so the delay line holds
            // the scaled signal and is told so.
            if (r.gain != 1.0)
                addOp<GraphRenderingOps::GainChannelOp> (b, r.gain);

            if (r.delay > 0)
                addDelay (b, r, nodeId, k, r.gain);
        }
        else
        {
            const auto& s0 = sources.front();
            b = getFreeAudioSlot();
            // Marked at once, because the loop below may ask for a temporary channel and must not
            // be given the sum.
            markAudio (b, SlotKind::anonymous);

            if (s0.buffer >= 0)
                addCopy (s0.buffer, b, s0.gain);
            else
                addOp<GraphRenderingOps::ClearChannelOp> (b);

            if (s0.delay > 0)
                addDelay (b, s0, nodeId, k, s0.gain);

            // The first source is in the sum already, so the loop below must skip it.
            reusable = 0;
        }

        for (size_t i = 0; i < sources.size(); ++i)
        {
            if (static_cast<int> (i) == reusable)
                continue;

            const auto& s = sources[i];

            if (s.buffer < 0)
                continue;

            int y = s.buffer;

            if (s.delay > 0)
            {
                // Delaying in place would shift the signal for the remaining readers as well, so
                // they keep the original and a copy is delayed. The copy's slot stays free on
                // purpose: it is consumed by the add that follows at once, and the next source may
                // use it again.
                if (neededLater (step, k, s.nodeId, s.channel))
                {
                    const int t = getFreeAudioSlot();
                    addOp<GraphRenderingOps::CopyChannelOp> (y, t);
                    addDelay (t, s, nodeId, k, 1.0);
                    y = t;
                }
                else
                {
                    addDelay (y, s, nodeId, k, 1.0);
                }
            }

            // The gain is applied while adding, after the delay, so these delay lines carry the
            // unscaled signal and are given a content gain of 1.
            addAdd (y, b, s.gain);
        }

        return b;
    }

    int chooseMidiBuffer (int step, NodeID nodeId, const juce::AudioProcessor& processor)
    {
        // Returns the MIDI buffer the node works on, merging several sources if needed. MIDI is
        // not delayed here, so the sources' delays play no part.
        gatherSources (nodeId, midiChannelIndex, 0, sources);

        if (sources.empty())
        {
            const int m = getFreeMidiSlot();

            // A processor that neither takes nor makes MIDI is spared the clearing.
            if (processor.acceptsMidi() || processor.producesMidi())
                addOp<GraphRenderingOps::ClearMidiBufferOp> (m);

            return m;
        }

        if (sources.size() == 1)
        {
            const auto& s = sources.front();

            if (s.buffer < 0)
                return getFreeMidiSlot();

            // The processor receives its MIDI buffer as something it may change, so a buffer with
            // later readers is copied first.
            if (neededLater (step, midiChannelIndex, s.nodeId, midiChannelIndex))
            {
                const int m = getFreeMidiSlot();
                addOp<GraphRenderingOps::CopyMidiBufferOp> (s.buffer, m);
                return m;
            }

            return s.buffer;
        }

        int reusable = -1;

        for (size_t i = 0; i < sources.size(); ++i)
        {
            const auto& s = sources[i];

            // As with audio, a rendered source that nobody else reads can collect the events of
            // the others without a copy.
            if (s.buffer >= 0 && ! neededLater (step, midiChannelIndex, s.nodeId, midiChannelIndex))
            {
                reusable = static_cast<int> (i);
                break;
            }
        }

        int m;

        if (reusable >= 0)
        {
            m = sources[static_cast<size_t> (reusable)].buffer;
        }
        else
        {
            m = getFreeMidiSlot();
            const auto& s0 = sources.front();

            if (s0.buffer >= 0)
                addOp<GraphRenderingOps::CopyMidiBufferOp> (s0.buffer, m);
            else
                addOp<GraphRenderingOps::ClearMidiBufferOp> (m);

            reusable = 0;
        }

        // The chosen source's events are in m already; adding them again would double them.
        // Sources not rendered yet contribute nothing.
        for (size_t i = 0; i < sources.size(); ++i)
            if (static_cast<int> (i) != reusable && sources[i].buffer >= 0)
                addOp<GraphRenderingOps::AddMidiBufferOp> (sources[i].buffer, m);

        return m;
    }

    void compileNode (int step)
    {
        auto* node = ordered[static_cast<size_t> (step)];
        auto* processor = node->getProcessor();
        const auto nodeId = node->nodeId;
        const int numIns = processor->getTotalNumInputChannels();
        const int numOuts = processor->getTotalNumOutputChannels();

        // A node that does nothing without connections costs nothing while it has none.
        if (auto* nodeProcessor = node->getNodeProcessor(); nodeProcessor != nullptr && nodeProcessor->isIdleWithoutConnections()
            && std::none_of (connections.begin(), connections.end(),
                             [nodeId] (const Connection& c) { return c.sourceNodeId == nodeId || c.destNodeId == nodeId; }))
        {
            node->inputLatency = 0;
            nodeDelays[nodeId] = processor->getLatencySamples();
            return;
        }

        int maxLatency = 0;

        // Audio and MIDI connections both count, so a late MIDI source also holds back the node's
        // audio inputs. Feedback sources that have not been compiled count as 0.
        for (auto& c : connections)
            if (c.destNodeId == nodeId)
                maxLatency = std::max (maxLatency, delayOf (c.sourceNodeId));

        if (! trialBuild)
            node->inputLatency = maxLatency;

        // A node processor that feeds no audio to anyone gets its unconnected inputs uncleared.
        const bool sink = node->getNodeProcessor() != nullptr
                       && std::none_of (connections.begin(), connections.end(), [nodeId] (const Connection& c)
                                        { return c.sourceNodeId == nodeId && c.sourceChannelIndex != midiChannelIndex; });

        std::vector<int> channels;
        channels.reserve (static_cast<size_t> (std::max (1, std::max (numIns, numOuts))));

        for (int k = 0; k < numIns; ++k)
        {
            const int b = chooseInputChannel (step, nodeId, k, numOuts, maxLatency, sink);
            channels.push_back (b);

            // The node writes its output k over its input k.
            if (k < numOuts)
                markAudio (b, SlotKind::node, nodeId, k);
        }

        for (int k = numIns; k < numOuts; ++k)
        {
            // Outputs beyond the inputs have no input channel to write over, so each takes a new
            // slot, marked before the next is requested.
            const int b = getFreeAudioSlot();
            channels.push_back (b);
            markAudio (b, SlotKind::node, nodeId, k);
        }

        // Runs only for a node with neither inputs nor outputs, such as a pure MIDI processor. It
        // gets the zero channel, so the list is not empty.
        while (static_cast<int> (channels.size()) < std::max (1, std::max (numIns, numOuts)))
            channels.push_back (0);

        const int midiBuffer = chooseMidiBuffer (step, nodeId, *processor);

        // Only a MIDI producer becomes the owner of the buffer. For other nodes findMidiSlot
        // returns -1, so connections from their MIDI output are treated as not rendered.
        if (processor->producesMidi())
            midiSlots[static_cast<size_t> (midiBuffer)] = { SlotKind::node, nodeId };

        // The delay at the node's output, which the nodes after it line up against: inputs at 256
        // samples and an own latency of 32 give 288.
        nodeDelays[nodeId] = maxLatency + processor->getLatencySamples();

        if (auto* io = dynamic_cast<AudioGraphIOProcessor*> (processor))
            if (io->getType() == AudioGraphIOProcessor::audioOutputNode)
                totalLatency = maxLatency;

        // Nodes without a node processor keep the default masks. The others have their pending
        // masks copied into the operation, so they take effect together with the wiring of this
        // sequence.
        GraphRenderingOps::ConnectionMasks masks;

        if (const auto* np = node->getNodeProcessor())
            masks = { np->pendingInputs, np->pendingOutputs, np->pendingNumInputs, np->pendingNumOutputs };

        // The operation holds its own reference to the node, so the node outlives its removal from
        // the graph for as long as a sequence can still run it.
        addOp<GraphRenderingOps::ProcessBufferOp> (Node::Ptr (node), std::move (channels), midiBuffer, maxLatency, nodeDelays[nodeId], masks);
    }

    void releaseUnusedSlots (int step)
    {
        for (auto& s : audioSlots)
        {
            // An anonymous channel has served its purpose once the node's operations have been
            // added. A node's channel stays while it has readers at this step or later: one last
            // read at step 3 still counts there and is freed after step 4, unless the node took it
            // over.
            if (s.kind == SlotKind::anonymous)
                s.kind = SlotKind::freeSlot;
            else if (s.kind == SlotKind::node && ! neededLater (step, -1, s.nodeId, s.channel))
                s.kind = SlotKind::freeSlot;
        }

        for (auto& s : midiSlots)
            if (s.kind == SlotKind::node && ! neededLater (step, -1, s.nodeId, midiChannelIndex))
                s.kind = SlotKind::freeSlot;
    }

    //==============================================================================
    AudioProcessorGraphTS& graph;
    OpList& ops;
    // Refers to the caller's vector, which must stay unchanged during the build and be sorted by
    // source node id.
    const std::vector<Connection>& connections;
    const bool trialBuild;

    std::unordered_map<NodeID, size_t> denseIndex;
    std::optional<NodeID> outputNodeId;
    // One row of bits per node, laid end to end; the row of node b starts at b * words.
    std::vector<uint64_t> upstream;
    size_t words = 0;
    std::vector<Node*> ordered;
    std::unordered_map<NodeID, int> orderIndex;
    std::vector<AudioSlot> audioSlots;
    std::vector<MidiSlot> midiSlots;
    // Accumulated delay at the output of each node compiled so far, in samples.
    std::unordered_map<NodeID, int> nodeDelays;
    // Filled anew by gatherSources for each input, so its contents do not survive the next call.
    std::vector<Source> sources;
    std::vector<ConnectionDelay> connectionDelays;
    std::vector<GraphRenderingOps::DelayChannelOp*> delayOps;
    int totalLatency = 0;
};

//==============================================================================
void AudioProcessorGraphTS::buildRenderingSequence()
{
    compileAndHandOver();
}

// Builds a complete sequence aside while the audio thread goes on with the current one, then
// passes it over in one exchange. The graph's locks cover the compilation only; storage is made
// after they are released.
void AudioProcessorGraphTS::compileAndHandOver()
{
    auto sequence = std::make_unique<RenderSequence>();
    int numAudio = 0, numMidi = 0;

    {
        const juce::ScopedLock nl (nodeLock);
        const juce::ScopedLock cl (connectionLock);

        // The pending masks are read under the same locks as the connections: a rewiring made
        // inside a ScopedRewiring is compiled whole or not at all.
        SequenceBuilder builder (*this, sequence->operations, connections, false);
        numAudio = builder.getNumAudioSlots();
        numMidi = builder.getNumMidiSlots();
        // Keeps the compiled nodes referenced by the sequence itself, whatever is removed from the
        // graph in the meantime.
        sequence->nodes = nodes;
        sequence->delayOps = builder.takeDelayOps();
        sequence->connectionDelays = builder.takeConnectionDelays();

        if (builder.getLatency() != getLatencySamples())
            setLatencySamples (builder.getLatency());
    }

    // All storage the sequence's blocks use is made here, never on the audio thread.
    const int scratchLength = std::max (1, getBlockSize());
    // Both precisions get storage, so the same sequence can serve float and double blocks. A block
    // size of 0 still gives channels of one sample.
    sequence->floatScratch.setSize (numAudio, scratchLength);
    sequence->doubleScratch.setSize (numAudio, scratchLength);
    sequence->floatScratch.clear();
    sequence->doubleScratch.clear();
    sequence->numScratchChannels = numAudio;

    for (int i = 0; i < numMidi; ++i)
        sequence->midiScratch.add (new juce::MidiBuffer())->ensureSize (graphDetail::reservedMidiBytes);

    handOver (std::move (sequence));
}

void AudioProcessorGraphTS::handOver (std::unique_ptr<RenderSequence> sequence)
{
    std::unique_ptr<RenderSequence> given;

    {
        // Only pointers change hands under the lock, so the audio thread's attempt to take it
        // seldom fails. Emptying retired here is what lets the next sequence be taken up.
        const juce::SpinLock::ScopedLockType sl (sequenceLock);
        incoming.swap (sequence);
        given.swap (retired);
    }

    // A sequence never taken up (in `sequence` now) and the one the audio thread gave up go here,
    // outside the lock; removed nodes may go with them.
    sequence.reset();
    given.reset();
}

void AudioProcessorGraphTS::takeUpHandedOverSequence() noexcept
{
    // If another thread holds the lock, the running sequence simply stays in place and a later
    // call tries again, so the audio thread does not wait.
    const juce::SpinLock::ScopedTryLockType sl (sequenceLock);

    // The given-up sequence waits in `retired` for the next hand-over, which empties it first:
    // whenever a new one is waiting, there is room.
    if (sl.isLocked() && incoming != nullptr && retired == nullptr)
    {
        // Has to happen before the moves below, while both sequences are still in their places.
        if (running != nullptr)
            continueDelayLines (*incoming, *running);

        // The order matters: moving incoming over running first would destroy the old sequence
        // right here on the audio thread. On the first take-up running is null, and retired stays
        // empty.
        retired = std::move (running);
        running = std::move (incoming);
    }
}

void AudioProcessorGraphTS::continueDelayLines (RenderSequence& next, const RenderSequence& previous) noexcept
{
    // A handful of lines each: a plain search allocates nothing.
    for (auto* op : next.delayOps)
    {
        // The first matching old line is used. A line without a match, for example of a new
        // connection, keeps the state it was built with.
        for (const auto* old : previous.delayOps)
        {
            if (op->continues (*old))
            {
                op->continueFrom (*old);
                break;
            }
        }
    }
}

void AudioProcessorGraphTS::discardSequences()
{
    // Declared outside the locked block, so the sequences are destroyed when the function ends and
    // the lock has been released.
    std::unique_ptr<RenderSequence> a, b, c;

    {
        const juce::SpinLock::ScopedLockType sl (sequenceLock);
        a.swap (running);
        b.swap (incoming);
        c.swap (retired);
    }
}

int AudioProcessorGraphTS::latencyWithConnections (const std::vector<Connection>& connectionSet)
{
    return trialWithConnections (connectionSet).latency;
}

AudioProcessorGraphTS::TrialResult AudioProcessorGraphTS::trialWithConnections (const std::vector<Connection>& connectionSet)
{
    // The operations are compiled as in a real build and then dropped, which keeps the trial's
    // latency and delays in step with what compileAndHandOver would produce. The set given must be
    // sorted like the graph's own connections, since neededLater searches it by source id.
    OpList trialOps;
    TrialResult result;
    std::vector<ConnectionDelay> delays;

    {
        const juce::ScopedLock nl (nodeLock);
        SequenceBuilder builder (*this, trialOps, connectionSet, true);
        result.latency = builder.getLatency();
        delays = builder.takeConnectionDelays();
    }

    auto differsFrom = [&delays] (const RenderSequence* s)
    {
        if (s == nullptr)
            return false;

        // Only a connection present on both sides with a different delay counts, and only if it
        // leads to the output: one that goes from 0 to 64 samples does, while one that is added or
        // removed does not.
        for (const auto& d : delays)
        {
            const auto& theirs = s->connectionDelays;
            const auto it = std::lower_bound (theirs.begin(), theirs.end(), d, SequenceBuilder::endsLess);

            if (d.audible && it != theirs.end() && it->sameEnds (d) && it->delay != d.delay)
                return true;
        }

        return false;
    };

    // The audio thread only tries this lock when it takes a sequence up: meanwhile it keeps the one
    // it has. Sequences are freed only by a hand-over or a discard, which wait for the lock.
    const juce::SpinLock::ScopedLockType sl (sequenceLock);
    // A sequence still waiting is checked too, as it may become the running one before the next
    // build is handed over.
    result.changesRunningDelays = differsFrom (running.get()) || differsFrom (incoming.get());
    return result;
}

void AudioProcessorGraphTS::applyPendingRebuild()
{
    // The building flag stops a nested call, should preparing a node or reporting a new latency
    // lead back here during the build.
    if (rebuildHeld || building || ! rebuildPending)
        return;

    // Cleared before compiling and not after, so that a request made during the build stays
    // pending for a later call.
    rebuildPending = false;
    building = true;
    compileAndHandOver();
    building = false;
}

template <typename Fn>
int AudioProcessorGraphTS::ofNewestSequence (Fn&& read) const noexcept
{
    // The reader runs with the lock held, which keeps the sequence from being freed under it. It
    // should stay short, as the audio thread cannot take up a new sequence meanwhile.
    const juce::SpinLock::ScopedLockType sl (sequenceLock);
    // A waiting sequence is newer than the running one, so the counts reflect the last build even
    // before a block has used it. Without a sequence the result is 0.
    const auto* s = incoming != nullptr ? incoming.get() : running.get();
    return s != nullptr ? read (*s) : 0;
}

int AudioProcessorGraphTS::getNumRenderingOps() const noexcept
{
    return ofNewestSequence ([] (const RenderSequence& s) { return static_cast<int> (s.operations.size()); });
}

int AudioProcessorGraphTS::getNumScratchChannels() const noexcept
{
    return ofNewestSequence ([] (const RenderSequence& s) { return s.numScratchChannels; });
}

int AudioProcessorGraphTS::getNumMidiScratchBuffers() const noexcept
{
    return ofNewestSequence ([] (const RenderSequence& s) { return s.midiScratch.size(); });
}
