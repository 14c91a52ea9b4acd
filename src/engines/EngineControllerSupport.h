#pragma once

#include "core/DataTree.h"
#include "core/HostParamValueTreeLL.h"
#include "engines/EngineValues.h"
#include "engines/SaturatorStage.h"
#include "graph/NodeProc.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>

// What the engine controllers share: the host-slot binding table and its attach loop, the node
// they build, how values reach the node and its stages, their callbacks, and the common shape of
// the controllers whose keys are all bound to host slots.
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

/** For a controller that is given its node: deletes an editor's preview node (one without a
    graph), which is the controller's; a node in a graph is the graph's. */
template <typename Node>
void deleteIfPreview (Node* node)
{
    if (node != nullptr && ! node->hasGraph())
        delete node;
}

/** A parameter value from the tree or a host: a finite one goes to node, which clamps, converts
    and ramps; a non-finite one (or no node) keeps the parameter where it is. */
template <typename Node>
void setFiniteParameter (Node* node, int parameterIndex, double value)
{
    if (node != nullptr && std::isfinite (value))
        node->setParameter (parameterIndex, value);
}

/** A stage's type value: a finite one is stored as the requested type (a code outside 1 .. 5
    runs no saturator; the node's next prepare takes it into use); a non-finite one keeps it. */
inline void requestStageType (SaturatorStage& stage, double value) noexcept
{
    if (! std::isfinite (value))
        return;

    const int type = saturatorTypeFromValue (value);

    if (type != stage.getRequestedType())
        stage.setRequestedType (type);
}

/** A stage's knee value (dB): a finite one, clamped to the knee range, becomes the stage's knee
    point; a non-finite one keeps it. */
inline void setStageKnee (SaturatorStage& stage, double kneeDb) noexcept
{
    if (std::isfinite (kneeDb))
        stage.setKneePoint (kneePointFromValue (kneeDb));
}

/** Runs a controller callback that may be empty. */
inline void notifyIfSet (const std::function<void()>& callback)
{
    if (callback)
        callback();
}

/*  The shape of the engine controllers whose subtree keys are all bound to host slots (steps, tube,
    saturation): the node they drive, the bindings in table order, the subtree they follow, and
    their two callbacks: onChange after a value the node takes into use only when prepared again
    (the product passes its rebuild request), onChange2 after every value of any key (the editor
    passes a repaint). Non-finite values leave the node as it was; the callbacks still run.

    Construction, attaching and destruction run on the message thread; the callbacks run on
    whichever thread changed the value (the message thread for the tree, the host's thread for a
    host write to a bound slot).
*/
template <typename Node, size_t N>
class SlotBoundEngineController
{
public:
    /** The subtree's keys in binding order, with their host slots. */
    using Binding = EngineSlotBinding;

    static constexpr int numBindings = static_cast<int> (N);

    Node* node = nullptr;

protected:
    SlotBoundEngineController() = default;
    ~SlotBoundEngineController() = default;

    /** Points `data` at tree, keeps the callbacks, then binds the keys of table (host slots too when
        processor is given) to keyCallbacks, calling each once, in table order. Requires `node`. */
    void bindKeys (juce::ValueTree tree, PluginProcessor* processor, const std::array<Binding, N>& table,
                   std::function<void()> onChangeCallback, std::function<void()> onChange2Callback,
                   std::array<std::function<void (double)>, N> keyCallbacks)
    {
        jassert (node != nullptr);

        data.setTree (tree, nullptr);
        onChange = std::move (onChangeCallback);
        onChange2 = std::move (onChange2Callback);

        attachSlotBindings (bindings, table, processor, data.tree, std::move (keyCallbacks));
    }

    /** A set-parameter value (the node clamps and converts), then onChange2. */
    void parameterChanged (int parameterIndex, double value)
    {
        setFiniteParameter (node, parameterIndex, value);

        notifyIfSet (onChange2);
    }

    /** A knee value in dB, clamped to the knee range, as the output stage's knee point; then
        onChange2. */
    void outputKneeChanged (double kneeDb)
    {
        if (node != nullptr)
            setStageKnee (node->outputStage, kneeDb);

        notifyIfSet (onChange2);
    }

    std::function<void()> onChange2;
    std::function<void()> onChange;

public:
    std::array<HostParamValueTreeLL, N> bindings;
    DataTree data;

private:
    JUCE_DECLARE_NON_COPYABLE (SlotBoundEngineController)
};

/** A SlotBoundEngineController that is given its node (set `node` before attaching): it deletes
    an editor's preview node (one without a graph) when destroyed; a node in a graph belongs to
    the graph. */
template <typename Node, size_t N>
class GivenNodeEngineController : public SlotBoundEngineController<Node, N>
{
protected:
    GivenNodeEngineController() = default;
    ~GivenNodeEngineController() { deleteIfPreview (this->node); }
};

} // namespace plkv
