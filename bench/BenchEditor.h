#pragma once

// The editor the view benchmarks place their components in.

#include "filters/FilterFactory.h"
#include "gui/toolkit/PluginEditor.h"

namespace benchSupport
{

/** The editor base with the product's filter factory (as the main view supplies it), at a size. */
class FactoryEditor : public plkv::PluginEditor
{
public:
    FactoryEditor (plkv::PluginProcessor& owner, int width, int height) : plkv::PluginEditor (owner) { setSize (width, height); }

    plkv::FilterFactory* getFilterFactory() override { return &factory; }

    plkv::TornelFilterFactory factory;
};

/** The engine tabs' editor: 700 x 500, with the grey of the curve views' "badsignalarea". */
class TabEditor : public FactoryEditor
{
public:
    explicit TabEditor (plkv::PluginProcessor& owner) : FactoryEditor (owner, 700, 500)
    {
        colourScheme->setDefaultColour ("badsignalarea", juce::Colour (128, 128, 128).withAlpha ((juce::uint8) 20));
    }
};

} // namespace benchSupport
