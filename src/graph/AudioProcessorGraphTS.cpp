// The graph's structure: construction, nodes, connections and their masks, the I/O processors' set-up.

#include "graph/AudioProcessorGraphTS.h"

#include "graph/AudioProcessorGraphTSInternal.h"
#include "graph/GraphRenderingOps.h"

#include <algorithm>

namespace
{
// Order of the connection array: source node, destination node (unsigned), then source channel
// and destination channel (signed).
bool connectionLess (const AudioProcessorGraphTS::Connection& a, const AudioProcessorGraphTS::Connection& b) noexcept
{
    // The gain takes no part, so records with the same ends are equivalent here; the binary
    // searches and the duplicate check depend on that.
    if (a.sourceNodeId != b.sourceNodeId)
        return a.sourceNodeId < b.sourceNodeId;

    if (a.destNodeId != b.destNodeId)
        return a.destNodeId < b.destNodeId;

    if (a.sourceChannelIndex != b.sourceChannelIndex)
        return a.sourceChannelIndex < b.sourceChannelIndex;

    return a.destChannelIndex < b.destChannelIndex;
}

// Enough connection records for any wiring the product makes, so that a rewiring on the audio
// thread reuses storage instead of allocating.
constexpr size_t reservedConnections = 1024;
} // namespace

//==============================================================================
AudioProcessorGraphTS::Node::Node (NodeID id, juce::AudioProcessor* p) noexcept
    : nodeId (id), processor (p), nodeProcessor (dynamic_cast<plkv::NodeProc*> (p))
{
}

//==============================================================================
AudioProcessorGraphTS::AudioProcessorGraphTS (juce::AudioProcessor& owner, int initialBlockSize, double initialSampleRate)
    : ownerProcessor (owner)
{
    connections.reserve (reservedConnections);
    nodes.reserve (64);
    nodesToRemove.reserve (64);
    midiOutput.ensureSize (graphDetail::reservedMidiBytes);

    isStereo = owner.getMainBusNumOutputChannels() > 1;

    // The channel counts must stand before the I/O nodes are added, because configureIOProcessor
    // copies them: in stereo the input node gets 4 outputs and the output node 2 inputs, in mono 2
    // and 1.
    if (isStereo)
        setPlayConfigDetails (4, 2, initialSampleRate, initialBlockSize);
    else
        setPlayConfigDetails (2, 1, initialSampleRate, initialBlockSize);

    // These ids are fixed. They leave highestNodeId at 3, so the first node added with id 0 gets
    // 4.
    addNode (new AudioGraphIOProcessor (AudioGraphIOProcessor::midiInputNode), 3);
    addNode (new AudioGraphIOProcessor (AudioGraphIOProcessor::audioInputNode), 1);
    addNode (new AudioGraphIOProcessor (AudioGraphIOProcessor::audioOutputNode), 2);
}

AudioProcessorGraphTS::~AudioProcessorGraphTS()
{
    releaseAndDiscard();

    std::vector<Node::Ptr> dropped;

    {
        const juce::ScopedLock sl (getCallbackLock());
        // Sequences refer to nodes too. Once they are gone, the list swapped out below holds the
        // graph's own last references.
        discardSequences();
        const juce::ScopedLock nl (nodeLock);
        const juce::ScopedLock cl (connectionLock);
        dropped.swap (nodes);
        connections.clear();
    }

    // Processors go with their last reference, outside the locks.
    dropped.clear();
}

//==============================================================================
AudioProcessorGraphTS::Node::Ptr AudioProcessorGraphTS::addNode (juce::AudioProcessor* newProcessor, NodeID id)
{
    if (newProcessor == nullptr || newProcessor == this)
        return {};

    {
        // Refused before anything changes: each node owns its processor through a unique_ptr, so a
        // processor in two nodes would be deleted twice.
        const juce::ScopedLock sl (nodeLock);

        for (auto i = nodes.size(); i-- > 0;)
            if (nodes[i]->getProcessor() == newProcessor)
                return {};
    }

    if (id != 0)
    {
        removeNode (id); // takes the callback lock: must not run under the node lock
        // An explicit id lifts the counter as well, so that automatic numbering cannot run into
        // it: after id 10 the next automatic id is 11.
        highestNodeId = std::max (highestNodeId, id);
    }
    else
    {
        id = ++highestNodeId;
    }

    Node::Ptr node;

    {
        const juce::ScopedLock sl (nodeLock);
        newProcessor->setPlayHead (getPlayHead());
        node = new Node (id, newProcessor);
        nodes.push_back (node);

        if (prepared)
            rebuildPending = true;
    }

    if (auto* io = dynamic_cast<AudioGraphIOProcessor*> (newProcessor))
        configureIOProcessor (*io);

    if (auto* np = node->getNodeProcessor())
        np->nodeId = static_cast<int> (id);

    return node;
}

void AudioProcessorGraphTS::removeNode (NodeID id)
{
    // A rendering sequence may still hold the node; otherwise its processor goes with this
    // reference, after the locks are released.
    Node::Ptr removed;

    // The outermost lock in the graph's order, so it is taken before the other two. A block that
    // starts meanwhile fails to get it and renders silence.
    const juce::ScopedLock sl (getCallbackLock());

    {
        // Released again before the node lock is taken below, since the order is node lock first,
        // connection lock second.
        const juce::ScopedLock cl (connectionLock);

        // Runs backwards because each removal moves the later records down by one; an upward walk
        // would step over the record that fills the gap. removeConnection takes the same lock
        // again, which a juce::CriticalSection allows its holder.
        for (auto i = connections.size(); i-- > 0;)
            if (connections[i].sourceNodeId == id || connections[i].destNodeId == id)
                removeConnection (static_cast<int> (i));
    }

    const juce::ScopedLock nl (nodeLock);

    for (auto i = nodes.size(); i-- > 0;)
    {
        if (nodes[i]->nodeId == id)
        {
            // This reference keeps the node alive through the erase. It is declared ahead of the
            // locks and therefore destroyed after them.
            removed = nodes[i];
            nodes.erase (nodes.begin() + static_cast<std::ptrdiff_t> (i));

            if (prepared)
                rebuildPending = true;

            // addNode removes an earlier holder of an id, so there is no second match to look for.
            break;
        }
    }
}

int AudioProcessorGraphTS::getNumNodes() const
{
    const juce::ScopedLock sl (nodeLock);
    return static_cast<int> (nodes.size());
}

AudioProcessorGraphTS::Node::Ptr AudioProcessorGraphTS::getNode (int index) const
{
    const juce::ScopedLock sl (nodeLock);
    // An index out of range gives a null pointer. The returned reference keeps the node alive
    // after the lock is released, even if the node is removed from the graph.
    return juce::isPositiveAndBelow (index, static_cast<int> (nodes.size())) ? nodes[static_cast<size_t> (index)] : Node::Ptr();
}

AudioProcessorGraphTS::Node::Ptr AudioProcessorGraphTS::getNodeForId (NodeID id) const
{
    const juce::ScopedLock sl (nodeLock);

    for (auto i = nodes.size(); i-- > 0;)
        if (nodes[i]->nodeId == id)
            return nodes[i];

    return {};
}

//==============================================================================
void AudioProcessorGraphTS::wiringChanged() noexcept
{
    // Raises a flag and compiles nothing, so all changes made before the next applyPendingRebuild
    // share one build.
    if (prepared)
        rebuildPending = true;
}

bool AudioProcessorGraphTS::addConnection (NodeID sourceNodeId, int sourceChannel, NodeID destNodeId, int destChannel)
{
    // The lambda's end releases the connection lock before markChannels takes the node lock.
    // canConnect, which takes the node lock for its lookups, likewise runs before the connection
    // lock is held.
    const bool added = [&]
    {
        if (! canConnect (sourceNodeId, sourceChannel, destNodeId, destChannel))
            return false;

        const juce::ScopedLock cl (connectionLock);

        if (! insertConnection (connections, { sourceNodeId, sourceChannel, destNodeId, destChannel, 1.0 }))
            return false;

        wiringChanged();
        return true;
    }();

    markChannels (sourceNodeId, sourceChannel, destNodeId, destChannel);
    return added;
}

void AudioProcessorGraphTS::markChannels (NodeID sourceNodeId, int sourceChannel, NodeID destNodeId, int destChannel)
{
    const juce::ScopedLock nl (nodeLock);

    auto mark = [] (uint64_t& mask, int& count, int channel)
    {
        // Masking with 63 keeps the shift inside the 64-bit mask, as a shift by 64 or more is
        // undefined. The count rises only with a new bit: channels 0, 2 and 2 again give mask 5
        // and count 2.
        const auto bit = uint64_t { 1 } << (channel & 63);

        if ((mask & bit) == 0)
        {
            mask |= bit;
            ++count;
        }
    };

    // One pass serves both ends, so it does not stop at the first match. The graph's I/O
    // processors are no node processors and have no masks to mark.
    for (auto i = nodes.size(); i-- > 0;)
    {
        auto* np = nodes[i]->getNodeProcessor();

        if (np == nullptr)
            continue;

        // The MIDI pseudo-channel has to be kept out: 4096 & 63 is 0, so it would be marked as
        // audio channel 0.
        if (nodes[i]->nodeId == sourceNodeId && sourceChannel >= 0 && sourceChannel != midiChannelIndex)
            mark (np->pendingOutputs, np->pendingNumOutputs, sourceChannel);

        if (nodes[i]->nodeId == destNodeId && destChannel >= 0 && destChannel != midiChannelIndex)
            mark (np->pendingInputs, np->pendingNumInputs, destChannel);
    }
}

void AudioProcessorGraphTS::removeConnection (int index)
{
    const juce::ScopedLock cl (connectionLock);

    // An index out of range is ignored and asks for no rebuild.
    if (juce::isPositiveAndBelow (index, static_cast<int> (connections.size())))
    {
        // Erasing keeps the order of the rest, so the array needs no new sort. The pending masks
        // stay as they are; removeAllConnections clears them together.
        connections.erase (connections.begin() + index);
        wiringChanged();
    }
}

void AudioProcessorGraphTS::removeAllConnections()
{
    {
        const juce::ScopedLock cl (connectionLock);

        // Taking the last record each time means that no erase has to move others.
        for (auto i = static_cast<int> (connections.size()); --i >= 0;)
            removeConnection (i);
    }

    // Taken after the connection lock is released, to keep the lock order. Inside a ScopedRewiring
    // this thread already holds both, and taking them again does no harm.
    const juce::ScopedLock nl (nodeLock);

    for (auto& n : nodes)
    {
        if (auto* np = n->getNodeProcessor())
        {
            // Only what the next sequence will take: the running one carries its own masks.
            np->pendingInputs = 0;
            np->pendingOutputs = 0;
            np->pendingNumInputs = 0;
            np->pendingNumOutputs = 0;
        }
    }
}

int AudioProcessorGraphTS::findConnectionIndex (NodeID src, int srcCh, NodeID dst, int dstCh) const
{
    // The caller holds the connection lock. The gain here is a filler that neither the order nor
    // sameEnds looks at.
    const Connection c { src, srcCh, dst, dstCh, 1.0 };
    const auto pos = std::lower_bound (connections.begin(), connections.end(), c, connectionLess);

    // lower_bound gives the first record not less than c, which may be the next larger one or the
    // end, so the ends still have to be compared.
    if (pos != connections.end() && pos->sameEnds (c))
        return static_cast<int> (pos - connections.begin());

    return -1;
}

std::optional<AudioProcessorGraphTS::Connection> AudioProcessorGraphTS::isConnected (NodeID sourceNodeId, int sourceChannel,
                                                                                     NodeID destNodeId, int destChannel) const
{
    const juce::ScopedLock cl (connectionLock);
    const int index = findConnectionIndex (sourceNodeId, sourceChannel, destNodeId, destChannel);

    if (index < 0)
        return std::nullopt;

    // Returned as a copy, which stays valid when the array changes after the lock is released.
    return connections[static_cast<size_t> (index)];
}

int AudioProcessorGraphTS::getNumConnections() const
{
    const juce::ScopedLock cl (connectionLock);
    return static_cast<int> (connections.size());
}

std::vector<AudioProcessorGraphTS::Connection> AudioProcessorGraphTS::getConnections() const
{
    const juce::ScopedLock cl (connectionLock);
    return connections;
}

bool AudioProcessorGraphTS::canConnect (NodeID sourceNodeId, int sourceChannel, NodeID destNodeId, int destChannel) const
{
    if (sourceChannel < 0 || destChannel < 0)
        return false;

    if (sourceNodeId == destNodeId)
        return false;

    // True when exactly one end is the MIDI pseudo-channel: MIDI joins MIDI and audio joins audio.
    if ((sourceChannel == midiChannelIndex) != (destChannel == midiChannelIndex))
        return false;

    const auto source = getNodeForId (sourceNodeId);

    if (source == nullptr)
        return false;

    // MIDI is decided by producesMidi, because 4096 would fail the comparison with the audio
    // channel count. For audio, a processor with 2 outputs accepts channels 0 and 1.
    if (sourceChannel == midiChannelIndex ? ! source->getProcessor()->producesMidi()
                                          : sourceChannel >= source->getProcessor()->getTotalNumOutputChannels())
        return false;

    const auto dest = getNodeForId (destNodeId);

    if (dest == nullptr)
        return false;

    return destChannel == midiChannelIndex ? dest->getProcessor()->acceptsMidi()
                                           : destChannel < dest->getProcessor()->getTotalNumInputChannels();
}

bool AudioProcessorGraphTS::insertConnection (std::vector<Connection>& set, const Connection& c)
{
    // upper_bound lands behind any record equivalent to c, so a duplicate can only be the one just
    // before pos. Inserting at pos keeps the set sorted, which findConnectionIndex needs. When the
    // set is the graph's own array, the caller holds the connection lock.
    const auto pos = std::upper_bound (set.begin(), set.end(), c, connectionLess);

    if (pos != set.begin() && std::prev (pos)->sameEnds (c))
        return false;

    set.insert (pos, c);
    return true;
}

//==============================================================================
void AudioProcessorGraphTS::configureIOProcessor (AudioGraphIOProcessor& io)
{
    io.graph = this;

    // Directions swap inside the graph: what the graph receives, its audio input node puts out,
    // and what the graph puts out, its audio output node receives. MIDI nodes get no audio
    // channels.
    switch (io.type)
    {
        case AudioGraphIOProcessor::audioInputNode:
            io.setPlayConfigDetails (0, getTotalNumInputChannels(), getSampleRate(), getBlockSize());
            break;
        case AudioGraphIOProcessor::audioOutputNode:
            io.setPlayConfigDetails (getTotalNumOutputChannels(), 0, getSampleRate(), getBlockSize());
            break;
        case AudioGraphIOProcessor::midiInputNode:
        case AudioGraphIOProcessor::midiOutputNode:
        default:
            io.setPlayConfigDetails (0, 0, getSampleRate(), getBlockSize());
            break;
    }

    // Comes after the set-up, so a listener that asks for the channel counts reads the new ones.
    io.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withLatencyChanged (true)
                                                                     .withParameterInfoChanged (true)
                                                                     .withProgramChanged (true));
}
