// The gallery's graph interaction: a frequency display with drag handles of many kinds and three
// mouse guides, level meters (mono bound to the scratch tree, stereo with zones, horizontal),
// range sliders, a meter slider with band and marker, and the text-input sheet over a small host.

#include "Gallery.h"

#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/GrabRangeSlider.h"
#include "gui/toolkit/GraphDisplay.h"
#include "gui/toolkit/GraphDisplayMouseGuide.h"
#include "gui/toolkit/GraphDragHandle.h"
#include "gui/toolkit/Meter.h"
#include "gui/toolkit/MeterSliderVT.h"
#include "gui/toolkit/PluginComponent.h"
#include "gui/toolkit/TextInputSheet.h"

#include <memory>
#include <vector>

namespace testhost
{

namespace
{
    using CK = plkv::ColourKeys;
    using plkv::GraphDragHandle;

    // Builds a fixed scene in its constructor, with set levels and a simulated mouse position, so
    // that a still picture shows the widgets in use. Colours and the text sheet follow in
    // parentHierarchyChanged, once an editor is there to supply them.
    class GraphInteraction : public juce::Component,
                             public plkv::PluginComponent
    {
    public:
        explicit GraphInteraction (GalleryContext& c) : context (c)
        {
            // Both properties exist before the meter and the slider bind to them. The null undo
            // manager keeps these starting values out of the undo history.
            context.scratch.setProperty ("graphinputmeter", -14.0, nullptr);
            context.scratch.setProperty ("graphthreshold", -24.0, nullptr);

            addAndMakeVisible (display);
            // The display gets its size first, because handles are placed and guides are moved
            // against it as they are added.
            display.setBounds (0, 0, 400, 200);
            addHandles();
            addGuides();
            addMeters();
            addSliders();

            sheetHost.setBounds (420, 215, 420, 216);
            addAndMakeVisible (sheetHost);

            // Just encloses the sheet host in the bottom right corner: 420 + 420 = 840 and 215 +
            // 216 = 431.
            setSize (840, 431);
        }

        ~GraphInteraction() override
        {
            // Guides listen to the display and handles live in it: both go first.
            guides.clear();
            handles.clear();
        }

        void parentHierarchyChanged() override
        {
            // The flag makes this a single pass. Without it a later change of parent would open a
            // second sheet.
            if (coloured || getEditor() == nullptr)
                return;

            // Scheme colours and the sheet need the editor, which the page adds us to after building.
            coloured = true;
            display.backgroundColour = getSchemeColour (CK::dispbackground);
            display.foregroundColour = getSchemeColour (CK::dispruler);
            // Follows the two assignments, so that the background is drawn anew with the scheme's
            // colours.
            display.invalidateBackground();

            for (auto& h : handles)
                if (h->getKind() != 8 && h->getKind() != 9)
                    h->colour = getSchemeColour (h->selected ? CK::selectionmain : CK::handle);

            for (auto* slider : { &horizontalRange, &verticalRange })
            {
                slider->railColour = getSchemeColour (CK::scrollbarrail);
                slider->handleColour = getSchemeColour (CK::scrollbarhandle);
                slider->activeHandleColour = getSchemeColour (CK::scrollbarhandleselected);
            }

            // The list's type is spelled out because its pointers have different types, MeterVT
            // and Meter, from which the loop could not deduce one.
            for (auto* m : std::initializer_list<plkv::Meter*> { &monoMeter, &stereoMeter, &horizontalMeter, meterSlider.meter.get() })
            {
                m->backgroundColour = getSchemeColour (CK::backgroundtopmost);
                m->foregroundColour = getSchemeColour (CK::textmain);
                m->barColour = getSchemeColour (CK::selectionmain);
                m->invalidateBackground();
            }

            // The text includes letters outside ASCII, so the picture shows how they are drawn.
            // The callback is empty because nothing is done with the answer.
            plkv::showTextInputSheet ("Save Preset", "Name of the preset, in the folder of the current one:", "Größe",
                                      &sheetHost, [] (bool, const std::string&) {});
        }

    private:
        GraphDragHandle& addHandle (int kind, double frequency, double level, std::function<void (GraphDragHandle&)> setup = {})
        {
            // The handle keeps pointers to the display's axes, so it must not outlive the display.
            auto h = std::make_unique<GraphDragHandle> (&display.frequencyAxis, &display.levelAxisA, kind);
            h->value = { frequency, level };

            // Runs before place, so a size set here is already known when the handle is
            // positioned. An empty function means the handle keeps its defaults.
            if (setup)
                setup (*h);

            display.addAndMakeVisible (*h);
            h->place();
            handles.push_back (std::move (h));
            // The reference stays valid as the vector grows, since the vector moves the pointers
            // and not the handles.
            return *handles.back();
        }

        void addHandles()
        {
            // One pixel wide and 200 high, the full height of the display.
            addHandle (3, 1000.0, 0.0, [] (GraphDragHandle& h) { h.setBounds (0, 0, 1, 200); });
            addHandle (17, 200.0, 6.0, [] (GraphDragHandle& h) { h.labelText = "1"; });
            addHandle (18, 2000.0, -9.0, [] (GraphDragHandle& h) { h.labelText = "2"; h.selected = true; });
            addHandle (11, 8000.0, 12.0, [] (GraphDragHandle& h) { h.selected = true; });
            addHandle (1, 40000.0, 20.0); // beyond the axis: pinned and hollow
            // From here to kind 10 the handles share the level -30 and differ in frequency, which
            // puts the kinds side by side in one row for comparison.
            addHandle (12, 100.0, -30.0, [] (GraphDragHandle& h) { h.selected = true; });
            addHandle (15, 150.0, -30.0, [] (GraphDragHandle& h) { h.selected = true; });
            addHandle (20, 220.0, -30.0, [] (GraphDragHandle& h) { h.setSize (12, 12); });
            addHandle (21, 330.0, -30.0, [] (GraphDragHandle& h) { h.setSize (12, 12); h.angle = 0.8f; });
            addHandle (22, 500.0, -30.0, [] (GraphDragHandle& h) { h.shape = 1.0f; h.angle = 0.6f; h.selected = true; });
            addHandle (13, 800.0, -30.0, [] (GraphDragHandle& h) { h.angle = juce::MathConstants<float>::pi; });
            addHandle (16, 4000.0, -30.0);
            addHandle (10, 6000.0, -30.0);
            addHandle (4, 3000.0, 40.0, [] (GraphDragHandle& h) { h.setBounds (0, 0, 1, 16); h.labelText = "A"; });
            addHandle (19, 12000.0, 40.0, [] (GraphDragHandle& h) { h.setBounds (0, 0, 1, 16); h.labelText = "B"; });
            addHandle (8, 1.0, -12.0, [] (GraphDragHandle& h) { h.setBounds (30, 0, 44, 14); });
            addHandle (9, 1.0, -16.5, [] (GraphDragHandle& h) { h.setBounds (30, 0, 44, 14); });
        }

        void addGuides()
        {
            // The flag is true for the two level axes and false for the frequency axis.
            guides.push_back (std::make_unique<plkv::GraphDisplayMouseGuide> (display, display.levelAxisB, true));
            guides.back()->readout->setBounds (0, 0, 20, 12);
            guides.push_back (std::make_unique<plkv::GraphDisplayMouseGuide> (display, display.levelAxisA, true));
            // Puts this readout at the right edge, 380 + 20 = 400, opposite the one at the left.
            // The frequency readout sits on the bottom edge, 176 + 24 = 200.
            guides.back()->readout->setBounds (380, 0, 20, 12);
            guides.push_back (std::make_unique<plkv::GraphDisplayMouseGuide> (display, display.frequencyAxis, false));
            guides.back()->readout->setBounds (0, 176, 48, 24);

            // As if the mouse rested at (262, 70).
            auto source = juce::Desktop::getInstance().getMainMouseSource();
            // The event names the display as its component, so the position counts from the
            // display's top left corner. Times, pressure and click count are neutral, as no button
            // is involved.
            const juce::MouseEvent e (source, { 262.0f, 70.0f }, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &display, &display, juce::Time(),
                                      { 262.0f, 70.0f }, juce::Time(), 0, false);

            for (auto& g : guides)
            {
                // Same order as with a real mouse, entering before moving. applyPending comes
                // last, so it acts on the position just given.
                g->mouseEnter (e);
                g->mouseMove (e);
                g->applyPending();
            }
        }

        void addMeters()
        {
            monoMeter.caption = "dB";

            // Labels show the level without its sign, so "50" stands at -50 and "10" at -10, five
            // labels in all.
            for (int level = -50; level <= -10; level += 10)
                monoMeter.addScaleLabel (juce::String (-level), static_cast<float> (level), 4.0f);

            monoMeter.setBounds (420, 0, 30, 200);
            monoMeter.bind (context.scratch, "graphinputmeter");
            monoMeter.tick();
            monoMeter.setLevel (0, -4.0f); // a peak above the bound level
            // Hands the bound value, -14, to the meter again after the -4, so the tree's level is
            // the current one and -4 remains as the peak.
            monoMeter.valueChanged (monoMeter.levelValue);
            addAndMakeVisible (monoMeter);

            stereoMeter.stereo = true;
            stereoMeter.topLevel = 6.0f;
            stereoMeter.zones = true;
            // Two limits split the range into three zones, one for each colour. The final levels
            // fall in different zones: 3.0 on channel 0 is above both limits, -20.0 on channel 1
            // below both.
            stereoMeter.zoneLevel1 = -6.0f;
            stereoMeter.zoneLevel2 = 0.0f;
            stereoMeter.zoneColour1 = juce::Colour (0xff2e9e48);
            stereoMeter.zoneColour2 = juce::Colour (0xffe0b020);
            stereoMeter.zoneColour3 = juce::Colour (0xffd83030);
            stereoMeter.setBounds (460, 0, 30, 200);
            stereoMeter.tick();
            stereoMeter.setLevel (0, 3.0f);
            stereoMeter.setLevel (1, -2.0f);
            // A lower level right after a higher one leaves the peak apart from the bar. The
            // horizontal meter gets the same treatment with -9 and -30.
            stereoMeter.setLevel (1, -20.0f);
            addAndMakeVisible (stereoMeter);

            horizontalMeter.horizontal = true;
            horizontalMeter.caption = "dB";
            horizontalMeter.addScaleLabel ("-40", -40.0f, 3.0f);
            horizontalMeter.addScaleLabel ("-20", -20.0f, 3.0f);
            horizontalMeter.setBounds (0, 215, 200, 18);
            horizontalMeter.tick();
            horizontalMeter.setLevel (0, -9.0f);
            horizontalMeter.setLevel (0, -30.0f);
            addAndMakeVisible (horizontalMeter);
        }

        void addSliders()
        {
            horizontalRange.setBounds (0, 245, 200, 10);
            // The starting values are set without telling listeners, as no user has moved
            // anything.
            horizontalRange.setMinAndMaxValues (0.2, 0.55, juce::dontSendNotification);
            addAndMakeVisible (horizontalRange);

            verticalRange.horizontal = false;
            // Set before the values, because setMinAndMaxValues is meant for a slider in a
            // two-value style. The style and the horizontal flag above are separate settings and
            // have to agree.
            verticalRange.setSliderStyle (juce::Slider::TwoValueVertical);
            verticalRange.setBounds (505, 0, 10, 200);
            verticalRange.setMinAndMaxValues (0.4, 0.9, juce::dontSendNotification);
            addAndMakeVisible (verticalRange);

            meterSlider.horizontal = true;
            meterSlider.setSliderStyle (juce::Slider::LinearBar);
            // The slider and the meter inside it each have a direction flag, so both are set.
            meterSlider.meter->horizontal = true;
            meterSlider.setBounds (0, 270, 200, 20);
            meterSlider.bandWidth = 6.0f;
            meterSlider.markerOffset = 12.0f;
            // The slider takes -24 from the tree and writes changes through the undo manager. The
            // meter's level is separate: -18, which lies 6 above that value.
            meterSlider.bind (context.scratch, "graphthreshold", context.undoManager);
            meterSlider.meter->tick();
            meterSlider.meter->setLevel (0, -18.0f);
            addAndMakeVisible (meterSlider);
        }

        // Held by reference: the context belongs to the GalleryEditor, whose destructor clears its
        // sections while the context still exists.
        GalleryContext& context;
        plkv::FreqDisplay display;
        std::vector<std::unique_ptr<GraphDragHandle>> handles;
        std::vector<std::unique_ptr<plkv::GraphDisplayMouseGuide>> guides;
        plkv::MeterVT monoMeter;
        plkv::Meter stereoMeter, horizontalMeter;
        plkv::GrabRangeSlider horizontalRange { "frequency range" }, verticalRange { "level range" };
        plkv::MeterSliderVT meterSlider;
        juce::Component sheetHost;
        bool coloured = false;
    };

    // The factory passes on the page's own context, so this section shares the scratch tree with
    // the others and its property names must not clash with theirs.
    const GalleryRegistration registration { { "Graph interaction",
                                               [] (GalleryContext& c) { return std::make_unique<GraphInteraction> (c); } } };
} // namespace

} // namespace testhost
