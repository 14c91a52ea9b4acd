/*
 * Keeps one sizing path: a new scale value goes through guiScaleChanged to applyScaledSize, which
 * sets the outer bounds, and the resized call that a size change triggers turns them into a factor
 * for the inner editor. A size set from outside enters at resized and leaves the stored scale
 * alone. The binding is attached and detached under the processor's tree lock.
 */
#include "gui/toolkit/ScalablePluginEditor.h"

#include "core/Keys.h"

#include <algorithm>

namespace plkv
{

using GK = GlobalKeySet;

ScalablePluginEditor::ScalablePluginEditor (PluginProcessor& owner, std::unique_ptr<juce::AudioProcessorEditor> inner)
    : juce::AudioProcessorEditor (owner),
      pluginProcessor (owner),
      innerEditor (std::move (inner))
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    jassert (innerEditor != nullptr);

    const PluginProcessor::ScopedTreeLock lock (owner);

    // The base size must be known before the binding is set up, because guiScaleChanged multiplies
    // it.
    baseWidth = innerEditor->getWidth();
    baseHeight = innerEditor->getHeight();

    scaleBinding.setTree (owner.state.getChildWithName (GK::globalparams), nullptr);
    scaleBinding.addPropertyCallback (GK::guiscale, [this] (const juce::var& v) { guiScaleChanged (v); });

    innerEditor->setVisible (true);
    addChildComponent (*innerEditor);

    startTimer (100);
}

ScalablePluginEditor::~ScalablePluginEditor()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED

    {
        // No listener leaves the tree while another thread writes it.
        const PluginProcessor::ScopedTreeLock lock (pluginProcessor);
        stopTimer();
        scaleBinding.setTree ({}, nullptr);
    }

    // The inner editor holds the tree lock itself while its listeners leave, and not while JUCE's
    // editor base goes (it takes JUCE's editor lock, held by JUCE while it creates an editor).
    innerEditor.reset();
}

void ScalablePluginEditor::guiScaleChanged (const juce::var& value)
{
    const auto v = static_cast<float> (static_cast<double> (value));
    // 150 gives 1.5; a void value converts to 0 and so gives 1.
    const float target = v == 0.0f ? 1.0f : v * 0.01f;

    // The stored scale starts at 0, so a first value of 100 % still gets past this test and sets
    // the bounds.
    if (target == scale)
        return;

    // NaN fails both tests and would pass: it means 100 % like every other unusable value.
    scale = (target >= 0.25f && target <= 8.0f) ? target : 1.0f;
    applyScaledSize();
}

void ScalablePluginEditor::applyScaledSize()
{
    // Adding 0.5 before the cast rounds to the nearest pixel: a base width of 333 at 1.5 is 499.5
    // and becomes 500.
    setBounds (getX(), getY(),
               static_cast<int> (static_cast<float> (baseWidth) * scale + 0.5f),
               static_cast<int> (static_cast<float> (baseHeight) * scale + 0.5f));
}

void ScalablePluginEditor::resized()
{
    if (innerEditor == nullptr || baseWidth <= 0 || baseHeight <= 0)
        return;

    // With a base of 800 x 600, an outer size of 1200 x 750 gives 1.5 and 1.25, so 1.5 is used.
    const float factor = std::max (static_cast<float> (getWidth()) / static_cast<float> (baseWidth),
                                   static_cast<float> (getHeight()) / static_cast<float> (baseHeight));
    innerEditor->setScaleFactor (factor);
}

float ScalablePluginEditor::getInnerScaleFactor() const noexcept
{
    return innerEditor != nullptr ? innerEditor->getTransform().mat00 : 0.0f;
}

void ScalablePluginEditor::timerCallback()
{
    // A juce::Timer repeats until stopped; this makes it fire once.
    stopTimer();
    applyScaledSize();
}

int ScalablePluginEditor::getControlParameterIndex (juce::Component& component)
{
    return innerEditor != nullptr ? innerEditor->getControlParameterIndex (component) : -1;
}

bool ScalablePluginEditor::keyPressed (const juce::KeyPress& key)
{
    return innerEditor != nullptr && innerEditor->keyPressed (key);
}

void ScalablePluginEditor::replaceInnerEditor (std::unique_ptr<juce::AudioProcessorEditor> newInner)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (newInner == nullptr)
        return;

    const PluginProcessor::ScopedTreeLock lock (pluginProcessor);

    if (innerEditor != nullptr)
    {
        removeChildComponent (innerEditor.get());
        innerEditor.reset();
    }

    innerEditor = std::move (newInner);
    innerEditor->setVisible (true);
    addChildComponent (*innerEditor);
    // The outer size has not changed, so no resize would follow by itself to give the new editor
    // its factor.
    resized();
}

} // namespace plkv
