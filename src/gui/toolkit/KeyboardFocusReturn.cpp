#include "gui/toolkit/KeyboardFocusReturn.h"

#include <algorithm>
#include <vector>

namespace plkv
{

namespace
{
    /** Every live instance (message thread). */
    std::vector<KeyboardFocusReturn*>& instances()
    {
        static std::vector<KeyboardFocusReturn*> live;
        return live;
    }
} // namespace

KeyboardFocusReturn::KeyboardFocusReturn (std::function<juce::Component*()> editorToFocus)
    : editor (std::move (editorToFocus))
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
    juce::Desktop::getInstance().addGlobalMouseListener (this);
    instances().push_back (this);
}

KeyboardFocusReturn::~KeyboardFocusReturn()
{
    auto& live = instances();
    live.erase (std::remove (live.begin(), live.end(), this), live.end());
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

namespace
{
    /** Watches one menu window; deletes itself with it. */
    class MenuWindowWatch : private juce::ComponentListener
    {
    public:
        MenuWindowWatch (juce::Component& window, juce::Component* focusedWindow) : menu (window), returnTo (focusedWindow)
        {
            menu.addComponentListener (this);
        }

    private:
        // Told before the window is unmapped or destroyed: it may still hold the X focus then.
        void componentVisibilityChanged (juce::Component& c) override
        {
            if (! c.isVisible())
                handBack();
        }

        void componentBeingDeleted (juce::Component&) override
        {
            handBack();
            menu.removeComponentListener (this);
            delete this;
        }

        void handBack()
        {
            auto* menuPeer = menu.getPeer();
            auto* target = returnTo.getComponent();

            if (menuPeer == nullptr || target == nullptr || ! target->isShowing() || ! menuPeer->isFocused())
                return;

            if (auto* peer = target->getPeer())
                peer->grabFocus();
        }

        juce::Component& menu;
        juce::Component::SafePointer<juce::Component> returnTo;
    };
} // namespace

void KeyboardFocusReturn::watchMenuWindow (juce::Component& menuWindow)
{
    // The window of this process that holds the X focus now, before the menu shows (a submenu's
    // is its parent menu's window once that was pressed).
    juce::Component* focusedWindow = nullptr;

    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && &peer->getComponent() != &menuWindow && peer->isFocused())
            focusedWindow = &peer->getComponent();

    new MenuWindowWatch (menuWindow, focusedWindow);
}

void KeyboardFocusReturn::takeDroppedFocus (juce::Component& within)
{
    if (juce::Component::getCurrentlyFocusedComponent() != nullptr)
        return;

    for (auto* instance : instances())
    {
        auto* target = instance->editor != nullptr ? instance->editor() : nullptr;

        if (target != nullptr && target->isShowing() && (target == &within || target->isParentOf (&within)))
        {
            instance->takeFocus (*target);
            return;
        }
    }
}

void KeyboardFocusReturn::globalFocusChanged (juce::Component*)
{
    auto* target = editor != nullptr ? editor() : nullptr;

    if (target == nullptr || ! target->isShowing())
        return;

    // Told from the message loop: the focus may have moved on since.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
    {
        keepOpenFieldFocused (*target, *focused);
        keepPressedFieldFocused (*focused);
    }
    else
    {
        takeFocus (*target);
    }
}

void KeyboardFocusReturn::mouseDown (const juce::MouseEvent& e)
{
    auto* target = editor != nullptr ? editor() : nullptr;
    auto* pressed = e.eventComponent;
    auto* field = dynamic_cast<juce::TextEditor*> (pressed);

    if (field == nullptr && pressed != nullptr)
        field = pressed->findParentComponentOfClass<juce::TextEditor>();

    pressedField = field != nullptr && target != nullptr && target->isParentOf (field) ? field : nullptr;
}

void KeyboardFocusReturn::keepPressedFieldFocused (juce::Component& focused)
{
    // Only focus that a modal component keeps from the keys, in the pressed field's window, while
    // the field itself is open to them: the user's press named where the keys go.
    auto* field = pressedField.getComponent();

    if (field == nullptr || &focused == field || field->isParentOf (&focused) || ! field->isShowing()
        || focused.getPeer() != field->getPeer() || ! focused.isCurrentlyBlockedByAnotherModalComponent()
        || field->isCurrentlyBlockedByAnotherModalComponent() || ! field->getWantsKeyboardFocus())
        return;

    field->grabKeyboardFocus();
}

void KeyboardFocusReturn::takeFocus (juce::Component& target)
{
    // Keys go to a modal component anyway.
    if (target.isCurrentlyBlockedByAnotherModalComponent())
        return;

    // Only while this window holds the window system's focus: a grab would take it from whatever
    // the user turned to.
    if (auto* peer = target.getPeer(); peer != nullptr && peer->isFocused())
        target.grabKeyboardFocus();
}

void KeyboardFocusReturn::keepOpenFieldFocused (juce::Component& target, juce::Component& focused)
{
    // A label edits modally. Focus that the window hands elsewhere meanwhile (a window that gets
    // the window system's focus back gives it to the component that had it when it lost it, past
    // the open field: a window manager does that with the click that opened the field) goes back
    // to the field. Focus in another window is left alone.
    auto* label = dynamic_cast<juce::Label*> (juce::Component::getCurrentlyModalComponent());
    auto* field = label != nullptr ? label->getCurrentTextEditor() : nullptr;

    if (field == nullptr || &focused == field || field->isParentOf (&focused) || ! target.isParentOf (label)
        || ! field->isShowing() || focused.getPeer() != field->getPeer())
        return;

    field->grabKeyboardFocus();
}

} // namespace plkv
