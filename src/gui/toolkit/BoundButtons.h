#pragma once

#include "gui/toolkit/PluginComponent.h"
#include "gui/toolkit/ViewUpdates.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace plkv
{

/*  An icon on a text-button background that can toggle one bool property of a state-tree node.
    The icon sits 3 px + iconInset inside the button (not growing with it), shifted by iconOffset.
    Every state change of the button (toggle, hover, press) writes its toggle state through the
    undo manager, so only a real toggle changes the tree. Message thread.
*/
class IconButtonVT : public juce::DrawableButton,
                     public PluginComponent,
                     public juce::Button::Listener
{
public:
    explicit IconButtonVT (const juce::String& name);
    ~IconButtonVT() override;

    /** Makes clicks toggle the button and binds it (again: it then follows only the new node); the
        button shows the stored state at once. */
    void attachToProperty (const juce::ValueTree& tree, const juce::Identifier& newKey, juce::UndoManager* undoManager);

    /** The icon area for a button of this size, style, inset and offset. */
    static juce::Rectangle<float> iconArea (float width, float height, ButtonStyle style, float inset,
                                            juce::Point<float> offset) noexcept;

    //==============================================================================
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Rectangle<float> getImageBounds() const override;
    using juce::DrawableButton::buttonStateChanged;
    void buttonStateChanged (juce::Button*) override;
    void buttonClicked (juce::Button*) override {}

    float iconInset = 0.0f;
    juce::Point<float> iconOffset;

private:
    ViewDataTree dataTree { *this };
    juce::Identifier key;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButtonVT)
};

/*  A text button carrying the component mix-in that mirrors its toggle state into one bool
    property when its owner assigns undoManager, key and tree (in that order; the tree handle keeps
    the listener registration). It follows later changes of the property, not the value it finds.
*/
class TextButtonVT : public juce::TextButton,
                     public PluginComponent,
                     public juce::Button::Listener
{
public:
    explicit TextButtonVT (const juce::String& name);
    ~TextButtonVT() override;

    void buttonStateChanged (juce::Button*) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void buttonClicked (juce::Button*) override {}

    juce::UndoManager* undoManager = nullptr;
    juce::ValueTree tree;
    juce::Identifier key;

protected:
    using juce::TextButton::buttonStateChanged;

private:
    ViewUpdate treeValueUpdate { *this, [this] {
        setToggleState (static_cast<bool> (tree.getProperty (key)), juce::dontSendNotification);
    } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextButtonVT)
};

/*  A button that toggles when it is pressed, not when it is released: it never shows a pressed
    state, never repeats, and a release outside it keeps the change.
*/
template <typename ButtonType>
class PushToggleButton : public ButtonType
{
public:
    explicit PushToggleButton (const juce::String& name) : ButtonType (name) {}

    void mouseDown (const juce::MouseEvent&) override
    {
        this->setToggleState (! this->getToggleState(), juce::sendNotificationSync);
    }

    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override {}
};

/*  A label that, when its text is too wide, shows the end of the text after "..", right-aligned.
*/
class LabelLeftEllipses : public juce::Label
{
public:
    LabelLeftEllipses (const juce::String& name, const juce::String& initialText);

    /** The text shown in a width for a font, and whether it was shortened. Of a longer text only
        the last maxMeasuredCharacters are measured (one layout, then bisection). */
    static std::pair<juce::String, bool> shownText (const juce::String& text, const juce::Font& font, float width);

    /** Far more than any label of the editor shows. */
    static constexpr int maxMeasuredCharacters = 512;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabelLeftEllipses)
};

} // namespace plkv
