// The gallery's value widgets: knobs, drag labels, linear sliders in a drag row, combo boxes,
// radio-bound buttons and tabs, icon and text buttons and the left-eliding label.

#include "Gallery.h"

#include "core/RangeTable.h"
#include "gui/toolkit/BoundButtons.h"
#include "gui/toolkit/ComboBoxes.h"
#include "gui/toolkit/DragDistributionContainer.h"
#include "gui/toolkit/DragLabel.h"
#include "gui/toolkit/Icons.h"
#include "gui/toolkit/Knob.h"
#include "gui/toolkit/LinearSlider.h"
#include "gui/toolkit/PluginComponent.h"
#include "gui/toolkit/RadioButtonsEnumHelperVT.h"
#include "gui/toolkit/TabButton.h"

#include <array>

namespace testhost
{

namespace
{
    namespace pr = plkv::pr;

    // Lays out a fixed panel of value widgets and binds nearly all of them to properties of the
    // context's scratch tree. The constructor writes the starting values first, then each add
    // function creates, binds and places one family of widgets. Some properties are shared on
    // purpose of display: two knobs use "gain", and the combo box and the radio buttons both use
    // "quality". The radio groups wait for parentHierarchyChanged, because their colours need an
    // editor above the panel. A registration object at the end hands the gallery a factory for the
    // panel.
    class ValueWidgets : public juce::Component,
                         public plkv::PluginComponent
    {
    public:
        explicit ValueWidgets (GalleryContext& c) : context (c)
        {
            auto& s = context.scratch;
            // The properties are set before the widgets are attached, so each binding finds a
            // value in place. The null undo manager keeps these starting values out of the undo
            // history.
            s.setProperty ("gain", -6.0, nullptr);
            s.setProperty ("freq", 2500.0, nullptr);
            s.setProperty ("dckill", 1.0, nullptr);
            s.setProperty ("knee", 3.0, nullptr);
            s.setProperty ("threshold", -20.0, nullptr);
            s.setProperty ("lookahead", 0.0, nullptr);
            s.setProperty ("release", 120.0, nullptr);
            s.setProperty ("lfofreq", 999.95, nullptr);
            s.setProperty ("amount", 40.0, nullptr);
            s.setProperty ("duration", 0.05, nullptr);
            // The choices are stored as integer values. Quality 1 is the button "high", saturation
            // 2 is the menu item "tape" and tab 4 is the last tab, "KNOBS".
            s.setProperty ("quality", 1, nullptr);
            s.setProperty ("saturation", 2, nullptr);
            s.setProperty ("midich", 1, nullptr);
            s.setProperty ("tab", 4, nullptr);
            s.setProperty ("deltamode", true, nullptr);
            s.setProperty ("inputphase", false, nullptr);

            // Entry i goes to the property "h" plus i + 1, so 0 dB lands in "h1" and -60 dB in
            // "h7". addSliders builds the same keys, so the length has to match levelSliders.
            const std::array<float, 8> levels { 0.0f, -6.0f, -14.0f, -24.0f, -9.0f, -40.0f, -60.0f, -30.0f };

            for (size_t i = 0; i < levels.size(); ++i)
                s.setProperty (juce::Identifier ("h" + juce::String (i + 1)), static_cast<double> (levels[i]), nullptr);

            addKnobs();
            addDragLabels();
            addSliders();
            addChoices();
            addButtons();

            // The children have fixed bounds and there is no resized(), so a new widget must fit
            // in here by hand. At present the lowest one ends at y = 316 and the rightmost at x =
            // 568.
            setSize (660, 356);
        }

        // Declared after levelSliders, the row would be destroyed before them anyway; the explicit
        // reset keeps that order even if the members are rearranged.
        ~ValueWidgets() override
        {
            // The drag row holds the harmonic sliders as children: it goes first.
            harmonics.reset();
        }

        // JUCE calls this whenever a parent up the chain changes, so it can come several times and
        // before an editor is found. The flag makes the set-up run once.
        void parentHierarchyChanged() override
        {
            if (coloured || getEditor() == nullptr)
                return;

            // Button colours come from the scheme, so the radio bindings start once the editor is found.
            coloured = true;
            applySchemeColours (*this);

            // The index doubles as the stored value. The helper gets the element's address, which
            // stays valid because a std::array does not move its elements.
            for (int i = 0; i < 4; ++i)
                qualityRadio.addButton (&qualityButtons[static_cast<size_t> (i)], i);

            for (int i = 0; i < 5; ++i)
                tabRadio.addButton (&tabs[static_cast<size_t> (i)], i);

            // Attached after all buttons are registered, so that the values already in the tree (1
            // and 4) have a button to match.
            qualityRadio.attach (context.scratch, "quality", context.undoManager);
            tabRadio.attach (context.scratch, "tab", context.undoManager);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (getSchemeColour ("backgroundmiddle"));

            // The tabs sit on a panel of their own, as in the product's sections.
            g.setColour (getSchemeColour ("backgroundbottom"));
            // The tabs span x 260 to 568 (260 + 4 * 62 + 60) and y 200 to 224, so the panel leaves
            // 2 pixels around them and 4 on the right.
            g.fillRect (258, 198, 314, 28);
        }

    private:
        void addKnobs()
        {
            // Creates, binds and shows one knob, and returns it so that a call can adjust it
            // further. The range is passed on by address: give it a lasting object such as those
            // in pr, not a temporary.
            const auto knob = [this] (const juce::String& name, const char* key, const plkv::ParameterRange& range,
                                      juce::Rectangle<int> bounds) -> plkv::kvKnob2& {
                // The vector holds pointers, so this reference and the parent's child pointer stay
                // valid when the vector grows.
                auto& k = *knobs.emplace_back (std::make_unique<plkv::kvKnob2> (name));
                k.attachWithParamRange (context.scratch, key, &range, context.undoManager);
                k.setBounds (bounds);
                addAndMakeVisible (k);
                return k;
            };

            knob ("gain", "gain", pr::ioGain, { 8, 8, 64, 64 });
            knob ("freq", "freq", pr::filterFreq, { 80, 8, 56, 56 });
            knob ("dc kill", "dckill", pr::dcKillFreq, { 144, 8, 44, 44 });
            knob ("knee", "knee", pr::knee, { 196, 8, 30, 30 });
            // A second knob on "gain", disabled, to show that look with the same value as the
            // first knob.
            knob ("off", "gain", pr::ioGain, { 234, 8, 44, 44 }).setEnabled (false);

            // Shares the "threshold" property with the drag label of that name, though the two are
            // different widget classes.
            fixedKnob.attachWithParamRange (context.scratch, "threshold", &pr::dynamicsThreshold, context.undoManager);
            fixedKnob.setBounds (282, 4, 64, 64);
            addAndMakeVisible (fixedKnob);
        }

        void addDragLabels()
        {
            // Works like the knob helper, except that the name also goes into the binding call.
            // Rows are 18 pixels apart and 16 high.
            const auto label = [this] (const juce::String& name, const char* key, const plkv::ParameterRange& range, int y) {
                auto& l = *dragLabels.emplace_back (std::make_unique<plkv::DragLabelVT> (name));
                l.attachWithParamRange (context.scratch, key, &range, name, context.undoManager);
                l.setBounds (352, y, 90, 16);
                addAndMakeVisible (l);
            };

            label ("threshold", "threshold", pr::dynamicsThreshold, 8);
            label ("lookahead", "lookahead", pr::dynamicsLookahead, 26);
            label ("release", "release", pr::dynamicsRelease, 44);
            label ("frequency", "lfofreq", pr::filterFreq, 62);

            // Placed and shown but attached to no property, so it pictures a label without a
            // binding.
            unbound.setBounds (452, 8, 60, 16);
            addAndMakeVisible (unbound);
        }

        void addSliders()
        {
            harmonics = std::make_unique<plkv::DragDistributionContainer>();
            addAndMakeVisible (*harmonics);

            for (size_t i = 0; i < levelSliders.size(); ++i)
            {
                auto& slider = levelSliders[i];
                const auto number = juce::String (i + 1);
                slider = std::make_unique<plkv::kvSlider2VT> ("h" + number + " level");
                slider->setValueLabelVisible (true);
                slider->setHandleText (number);
                // A 30 pixel step with 28 pixel sliders leaves 2 pixels between them. The eighth
                // runs from x = 220 to 248, just left of the column that starts at 258.
                slider->setBounds (10 + 30 * static_cast<int> (i), 96, 28, 150);
                slider->attachWithParamRange (context.scratch, juce::Identifier ("h" + number), &pr::harmonicLevel,
                                              context.undoManager);
                addAndMakeVisible (*slider);
                // The row takes a plain pointer while levelSliders keeps ownership. The slider is
                // added to this component first and handed to the row last, with its bounds and
                // binding already set.
                harmonics->addItem (slider.get());
            }

            amount.setVertical (false);
            amount.setBounds (260, 96, 160, 20);
            amount.attachWithParamRange (context.scratch, "amount", &pr::percentBipolar, context.undoManager);
            addAndMakeVisible (amount);

            duration.setVertical (false);
            duration.setInverted (true);
            duration.setValueLabelVisible (true);
            duration.setBounds (260, 124, 160, 34);
            duration.attachWithParamRange (context.scratch, "duration", &pr::scopeDuration, context.undoManager);
            addAndMakeVisible (duration);
        }

        void addChoices()
        {
            quality.setBounds (436, 96, 110, 20);
            quality.attachToProperty (context.scratch, "quality", &pr::renderQuality, context.undoManager);
            addAndMakeVisible (quality);

            // Menu order and values are independent.
            const std::array<std::pair<const char*, int>, 6> saturationItems {
                { { "off", 0 }, { "tape", 2 }, { "classic", 1 }, { "dist", 3 }, { "hyper", 4 }, { "clip", 5 } }
            };

            // Each item carries its own value, so the menu position does not matter: "tape" is
            // second in the menu but stores 2, and "classic" is third but stores 1.
            for (const auto& [text, value] : saturationItems)
                saturation.addValueItem (text, value, {});

            saturation.setBounds (436, 124, 110, 20);
            // No range is given here; the choices are the items added above, which is why they
            // come before the binding.
            saturation.attachToProperty (context.scratch, "saturation", nullptr, context.undoManager);
            addAndMakeVisible (saturation);

            midiChannel.setBounds (436, 152, 110, 16);
            midiChannel.attachToProperty (context.scratch, "midich", &pr::midiChannel, context.undoManager);
            addAndMakeVisible (midiChannel);
        }

        void addButtons()
        {
            // The position in this list is the stored value, through the index used in
            // parentHierarchyChanged. Reordering the names changes what a stored quality means.
            const std::array<const char*, 4> qualityNames { "higher", "high", "naive", "max" };

            for (size_t i = 0; i < qualityButtons.size(); ++i)
            {
                auto& b = qualityButtons[i];
                b.setButtonText (qualityNames[i]);
                // JUCE applies a radio group to sibling buttons with the same id. The tabs are
                // siblings too and use 2, otherwise choosing a tab would switch a quality button
                // off.
                b.setRadioGroupId (1);
                b.setClickingTogglesState (true);
                b.setBounds (260 + 50 * static_cast<int> (i), 170, 48, 20);
                addAndMakeVisible (b);
            }

            const std::array<const char*, 5> tabNames { "DYN a", "DYN b", "LFO a", "LFO b", "KNOBS" };

            for (size_t i = 0; i < tabs.size(); ++i)
            {
                auto& t = tabs[i];
                t.setButtonText (tabNames[i]);
                t.setRadioGroupId (2);
                t.setClickingTogglesState (true);
                t.setBounds (260 + 62 * static_cast<int> (i), 200, 60, 24);
                // The first tab joins its neighbour on the right, the last on the left and the
                // three between on both sides.
                t.setConnectedEdges ((i > 0 ? juce::Button::ConnectedOnLeft : 0) | (i < 4 ? juce::Button::ConnectedOnRight : 0));
                addAndMakeVisible (t);
            }

            tabs[4].insetTop = tabs[4].insetRight = tabs[4].insetBottom = true;

            std::unique_ptr<juce::Drawable> delta;
            // The icon is created into this local pointer, which keeps ownership and frees it when
            // the function returns.
            plkv::makeDeltaIcon (delta, juce::Colour (0xff202020));
            deltaButton.setImages (delta.get());
            deltaButton.iconInset = 1.5f;
            deltaButton.setBounds (260, 236, 32, 24);
            deltaButton.attachToProperty (context.scratch, "deltamode", context.undoManager);
            addAndMakeVisible (deltaButton);

            // The two escaped bytes are the UTF-8 form of the letter ø. They go through fromUTF8
            // because JUCE's plain const char* constructor expects ASCII.
            inputPhase.setButtonText (juce::String::fromUTF8 ("\xc3\xb8 in"));
            inputPhase.setClickingTogglesState (true);
            inputPhase.setBounds (300, 236, 50, 24);
            // This button is bound by setting its undo manager, key and tree directly instead of
            // through an attach call.
            inputPhase.undoManager = context.undoManager;
            inputPhase.key = "inputphase";
            inputPhase.tree = context.scratch;
            addAndMakeVisible (inputPhase);

            pushToggle.setButtonText ("phase");
            pushToggle.setBounds (358, 236, 60, 24);
            addAndMakeVisible (pushToggle);

            presetName.setBounds (260, 270, 150, 20);
            presetName.setJustificationType (juce::Justification::centredLeft);
            addAndMakeVisible (presetName);

            shortName.setBounds (260, 296, 150, 20);
            shortName.setJustificationType (juce::Justification::centredLeft);
            addAndMakeVisible (shortName);
        }

        // Held by reference, so the context has to outlive the panel.
        GalleryContext& context;
        bool coloured = false;

        std::vector<std::unique_ptr<plkv::kvKnob2>> knobs;
        plkv::kvKnobVT fixedKnob { "threshold" };
        std::vector<std::unique_ptr<plkv::DragLabelVT>> dragLabels;
        plkv::DragLabelVT unbound { "unbound" };

        std::array<std::unique_ptr<plkv::kvSlider2VT>, 8> levelSliders;
        std::unique_ptr<plkv::DragDistributionContainer> harmonics;
        plkv::kvSlider2VT amount { "rule amplitude" };
        plkv::kvSlider2VT duration { "view duration" };

        plkv::ComboBoxVT quality { "quality" };
        plkv::ComboBoxVT saturation { "saturation" };
        plkv::ComboBoxVT midiChannel { "midi channel" };

        std::array<juce::TextButton, 4> qualityButtons;
        // Components cannot be copied or moved; each element is built in place from its
        // initialiser. A further tab also needs a name in addButtons, the loop limit in
        // parentHierarchyChanged and the edge test against the last index.
        std::array<plkv::kvKettaTabButton, 5> tabs { plkv::kvKettaTabButton ("new button"), plkv::kvKettaTabButton ("new button"),
                                                     plkv::kvKettaTabButton ("new button"), plkv::kvKettaTabButton ("new button"),
                                                     plkv::kvKettaTabButton ("new button") };
        // Declared after the buttons they point to, so the helpers are destroyed first.
        plkv::RadioButtonsEnumHelperVT qualityRadio, tabRadio;

        plkv::IconButtonVT deltaButton { "delta" };
        plkv::TextButtonVT inputPhase { "input phase" };
        plkv::PushToggleButton<juce::TextButton> pushToggle { "phase switch" };
        // The two labels have equally wide boxes, one with a long text and one with a short text,
        // to compare the elided and the plain look.
        plkv::LabelLeftEllipses presetName { "preset", "Factory/Bass/Warm tube drive with gentle fold" };
        plkv::LabelLeftEllipses shortName { "preset", "Init" };
    };

    // The object's constructor runs during static initialisation, so no call is needed to register
    // the panel. In a static library the linker would leave this unit out unless something refers
    // to it.
    const GalleryRegistration registration { { "Value widgets", [] (GalleryContext& context) -> std::unique_ptr<juce::Component> {
                                                   return std::make_unique<ValueWidgets> (context);
                                               } } };
} // namespace

} // namespace testhost
