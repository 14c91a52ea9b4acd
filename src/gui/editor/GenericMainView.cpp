/*
 * Shows a parameter list over a filled background, with a four-pixel margin around it.
 */
#include "gui/editor/GenericMainView.h"

#include "gui/toolkit/ColourKeys.h"

GenericMainView::GenericMainView (plkv::PluginProcessor& owner)
    : plkv::PluginEditor (owner),
      parameterList (owner)
{
    addAndMakeVisible (parameterList);
    // Changing the size calls resized(), which gives the list its bounds.
    setSize (viewWidth, viewHeight);
}

GenericMainView::~GenericMainView() = default;

void GenericMainView::paint (juce::Graphics& g)
{
    g.fillAll (getSchemeColour (plkv::ColourKeys::backgroundbottom));
}

void GenericMainView::resized()
{
    parameterList.setBounds (getLocalBounds().reduced (4));
}
