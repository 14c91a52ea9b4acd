#pragma once

#include "core/HostParamValueTreeLL.h"
#include "graph/NodeProc.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>

// What the engine controllers share: the host-slot binding table and its attach loop, the node
// they build, and their callbacks.
namespace plkv
{

class PluginProcessor;

/** One key of an engine's subtree with its host slot: range, long and short name, slot index. */
struct EngineSlotBinding
{
    const juce::Identifier* key;
    const ParameterRange* range;
    const char* name;
    const char* shortName;
    int hostIndex;
};

/** Attaches bindings[i] to the key of table[i] in tree (and, given a processor, to its host slot)
    with callbacks[i]; each callback runs once at once, in table order. */
template <size_t N>
void attachSlotBindings (std::array<HostParamValueTreeLL, N>& bindings, const std::array<EngineSlotBinding, N>& table,
                         PluginProcessor* processor, const juce::ValueTree& tree,
                         std::array<std::function<void (double)>, N> callbacks)
{
    for (size_t i = 0; i < N; ++i)
    {
        const auto& b = table[i];
        bindings[i].attach (processor, tree, *b.key, b.range, b.name, b.shortName, b.hostIndex, std::move (callbacks[i]));
    }
}

/** A controller's createProcessor: a node for graph, which belongs to whoever adds it to the
    graph, or for nullptr a preview that ownedNode keeps (replacing one it kept before). node
    points at the new node, which is returned. */
template <typename Node>
Node* createEngineNode (NodeConnectionGraph* graph, Node*& node, std::unique_ptr<Node>& ownedNode)
{
    if (graph != nullptr)
    {
        node = new Node (graph);
        return node;
    }

    ownedNode = std::make_unique<Node> (nullptr);
    node = ownedNode.get();
    return node;
}

/** Runs a controller callback that may be empty. */
inline void notifyIfSet (const std::function<void()>& callback)
{
    if (callback)
        callback();
}

} // namespace plkv
