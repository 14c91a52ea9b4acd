/*
 * Connects the keys of a state subtree to a harmonic node: a key's callback sets a node parameter
 * or a stage's type or knee, then notifies the owner. createProcessor has to run before
 * attachToData, which takes references to the node's two stages. Phase and type values call
 * onChange and then onChange2; level and knee values call onChange2 alone.
 */
#include "engines/HarmonicController.h"

#include "core/Keys.h"
#include "engines/EngineControllerSupport.h"

namespace plkv
{

namespace
{
    template <size_t... I>
    std::array<juce::Identifier, sizeof...(I)> numberedKeys (const char* prefix, std::index_sequence<I...>)
    {
        // Indices start at 0 and key names at 1, so prefix "h" with index 0 gives "h1".
        return { juce::Identifier (juce::String (prefix) + juce::String (static_cast<int> (I) + 1))... };
    }
} // namespace

const std::array<juce::Identifier, HarmonicProc::numHarmonics>& HarmonicKeys::levels()
{
    static const auto keys = numberedKeys ("h", std::make_index_sequence<HarmonicProc::numHarmonics>());
    return keys;
}

const std::array<juce::Identifier, HarmonicProc::numHarmonics>& HarmonicKeys::phases()
{
    static const auto keys = numberedKeys ("p", std::make_index_sequence<HarmonicProc::numHarmonics>());
    return keys;
}

//==============================================================================
HarmonicController::HarmonicController() = default;
HarmonicController::~HarmonicController() = default;

HarmonicProc* HarmonicController::createProcessor (NodeConnectionGraph* graph)
{
    // A repeated call with nullptr destroys the preview kept before, and stage references captured
    // by an earlier attachToData die with it.
    return createEngineNode (graph, node, ownedNode);
}

void HarmonicController::attachToData (juce::ValueTree tree, std::function<void()> onChange, std::function<void()> onChange2)
{
    jassert (node != nullptr);

    data.setTree (tree, nullptr);

    using PK = ProcessorKeySet;

    for (int i = 0; i < HarmonicProc::numHarmonics; ++i)
    {
        const auto n = static_cast<size_t> (i);

        data.addPropertyCallback (HarmonicKeys::levels()[n], [this, i, onChange2] (const juce::var& v)
        {
            setFiniteParameter (node, i, static_cast<double> (v));
            notifyIfSet (onChange2);
        });

        data.addPropertyCallback (HarmonicKeys::phases()[n], [this, i, onChange, onChange2] (const juce::var& v)
        {
            // Phases occupy a block of parameters starting at firstPhaseParameter: key "p3" has i
            // = 2 and sets firstPhaseParameter + 2.
            setFiniteParameter (node, HarmonicProc::firstPhaseParameter + i, static_cast<double> (v));
            notifyIfSet (onChange);
            notifyIfSet (onChange2);
        });
    }

    auto typeCallback = [onChange, onChange2] (SaturatorStage& stage)
    {
        // The stage is held by reference and must outlive the callback; the notifiers are copied
        // because attachToData's own arguments end when it returns.
        return [&stage, onChange, onChange2] (const juce::var& v)
        {
            requestStageType (stage, static_cast<double> (v));
            notifyIfSet (onChange);
            notifyIfSet (onChange2);
        };
    };

    auto kneeCallback = [onChange2] (SaturatorStage& stage)
    {
        return [&stage, onChange2] (const juce::var& v)
        {
            setStageKnee (stage, static_cast<double> (v));
            notifyIfSet (onChange2);
        };
    };

    // The value is a saturator type code, not a plain on/off flag, hence the type callback.
    data.addPropertyCallback (PK::clippreenabled, typeCallback (node->inputStage));
    data.addPropertyCallback (PK::clippreknee, kneeCallback (node->inputStage));
    data.addPropertyCallback (PK::clippostenabled, typeCallback (node->outputStage));
    data.addPropertyCallback (PK::clippostknee, kneeCallback (node->outputStage));
}

} // namespace plkv
