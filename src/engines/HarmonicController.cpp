#include "engines/HarmonicController.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "engines/SaturatorStage.h"

#include <algorithm>
#include <cmath>

namespace plkv
{

namespace
{
    template <size_t... I>
    std::array<juce::Identifier, sizeof...(I)> numberedKeys (const char* prefix, std::index_sequence<I...>)
    {
        return { juce::Identifier (juce::String (prefix) + juce::String (static_cast<int> (I) + 1))... };
    }

    void notify (const std::function<void()>& callback)
    {
        if (callback)
            callback();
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
    if (graph != nullptr)
    {
        node = new HarmonicProc (graph);
        return node;
    }

    ownedNode = std::make_unique<HarmonicProc> (nullptr);
    node = ownedNode.get();
    return node;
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
            levelChanged (i, static_cast<double> (v));
            notify (onChange2);
        });

        data.addPropertyCallback (HarmonicKeys::phases()[n], [this, i, onChange, onChange2] (const juce::var& v)
        {
            phaseChanged (i, static_cast<double> (v));
            notify (onChange);
            notify (onChange2);
        });
    }

    auto typeCallback = [this, onChange, onChange2] (SaturatorStage& stage)
    {
        return [this, &stage, onChange, onChange2] (const juce::var& v)
        {
            typeChanged (stage, static_cast<double> (v));
            notify (onChange);
            notify (onChange2);
        };
    };

    auto kneeCallback = [this, onChange2] (SaturatorStage& stage)
    {
        return [this, &stage, onChange2] (const juce::var& v)
        {
            kneeChanged (stage, static_cast<double> (v));
            notify (onChange2);
        };
    };

    data.addPropertyCallback (PK::clippreenabled, typeCallback (node->inputStage));
    data.addPropertyCallback (PK::clippreknee, kneeCallback (node->inputStage));
    data.addPropertyCallback (PK::clippostenabled, typeCallback (node->outputStage));
    data.addPropertyCallback (PK::clippostknee, kneeCallback (node->outputStage));
}

//==============================================================================
void HarmonicController::levelChanged (int index, double value) const
{
    // Clamping and the ramp are the node's; a non-finite value keeps the level where it is.
    if (node != nullptr && std::isfinite (value))
        node->setParameter (index, value);
}

void HarmonicController::phaseChanged (int index, double value) const
{
    if (node != nullptr && std::isfinite (value))
        node->setParameter (HarmonicProc::firstPhaseParameter + index, value);
}

void HarmonicController::typeChanged (SaturatorStage& stage, double value) const
{
    // Stored as it comes (a code outside 1 .. 5 runs no saturator); the next prepare uses it.
    if (! std::isfinite (value))
        return;

    const int type = saturatorTypeFromValue (value);

    if (type != stage.getRequestedType())
        stage.setRequestedType (type);
}

void HarmonicController::kneeChanged (SaturatorStage& stage, double value) const
{
    if (! std::isfinite (value))
        return;

    const float lower = std::min (pr::knee.minimum, pr::knee.maximum);
    const float upper = std::max (pr::knee.minimum, pr::knee.maximum);
    const auto k = static_cast<float> (std::clamp (value, static_cast<double> (lower), static_cast<double> (upper)));
    stage.setKneePoint (kneePointFromDb (k, lower, upper));
}

} // namespace plkv
