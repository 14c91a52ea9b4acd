#pragma once

#include "gui/toolkit/ViewUpdates.h"
#include "gui/toolkit/PluginComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class HarmonicTab;
class TubeTab;
class SaturationTab;
class StepsTab;
class WavefoldTab;

namespace plkv
{

class PluginEditor;
class ShaperTab;

/*  The shaper panel: owns the five engine tabs and shows the one "shapertype" selects (any value
    other than 0 to 4 shows the harmonic tab). Tabs live as long as the panel and are only added
    and removed as its child, so a tab shown again is up to date at once; the shown tab fills the
    panel. Message thread.
*/
class ShaperSection : public juce::Component,
                      public PluginComponent
{
public:
    /** The owning editor must not be null. */
    explicit ShaperSection (PluginEditor* owningEditor);
    ~ShaperSection() override;

    void resized() override;

    ShaperTab* getCurrentTab() const noexcept { return currentTab; }

    /** The tab a "shapertype" value shows. */
    ShaperTab* tabForType (int type) const noexcept;

private:
    void showTab (const juce::var& type);

    ViewDataTree params { *this };
    ShaperTab* currentTab = nullptr;

public:
    std::unique_ptr<StepsTab> stepsTab;
    std::unique_ptr<HarmonicTab> harmonicTab;
    std::unique_ptr<SaturationTab> saturationTab;
    std::unique_ptr<WavefoldTab> wavefoldTab;
    std::unique_ptr<TubeTab> tubeTab;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShaperSection)
};

} // namespace plkv
