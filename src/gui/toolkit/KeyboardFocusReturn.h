#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace plkv
{

/*  Keeps an editor's keys where the user expects them while its text fields open and close.

    A text field gives its focus away as it closes (a label's editor by Return, Escape or a click
    elsewhere, a call-out box's field with its box) and JUCE hands it to no one: the window's keys
    then go to the window's top component, past the editor, until the next click. Whenever the
    focus becomes nothing while the editor's window holds the window system's focus, the editor
    takes it, so the next key (Ctrl+Z) acts at once. It never takes the focus from another
    application, and leaves it alone while a modal component blocks the editor (keys go to that
    component then).

    While a label of the editor edits, focus handed to another component of its window goes back
    to the label's field: a window that gets the window system's focus back (a window manager
    moves it away and back with the click that opened the field) gives it to the component that
    had it before. The same holds for a text field the user pressed while a modal component (a
    call-out box) is open: under a window manager the press finds the window without the focus,
    so the field cannot take it then, and the focus that comes back goes to a component behind
    the modal one, which hears no keys. Message thread.
*/
class KeyboardFocusReturn : private juce::FocusChangeListener,
                            private juce::MouseListener
{
public:
    /** `editorToFocus` names the component to focus (it may change, or be null, over time). */
    explicit KeyboardFocusReturn (std::function<juce::Component*()> editorToFocus);
    ~KeyboardFocusReturn() override;

    /** The same at once, for a focus that dropped to nothing inside `within`'s editor: JUCE tells
        its focus listeners through the message loop, and a key that the window system handed
        over together with the one that closed a field (Ctrl+Z right behind Return) would be
        looked at before that. Same limits; nothing happens outside an editor that has one. */
    static void takeDroppedFocus (juce::Component& within);

    /** A popup menu's window, as it is made: when it closes holding the window system's focus
        (every press into a menu moves it there, and one that closes nothing, on a separator or a
        header, leaves it there), the window that held the focus when the menu opened gets it
        back, so the next key acts on the editor instead of reaching nobody. Focus that another
        application holds is never taken. */
    static void watchMenuWindow (juce::Component& menuWindow);

private:
    void globalFocusChanged (juce::Component* focused) override;
    void takeFocus (juce::Component& target);
    void keepOpenFieldFocused (juce::Component& target, juce::Component& focused);
    void keepPressedFieldFocused (juce::Component& focused);

    /** Every press in the process (a global mouse listener): notes the text field pressed. */
    void mouseDown (const juce::MouseEvent& e) override;

    std::function<juce::Component*()> editor;
    juce::Component::SafePointer<juce::TextEditor> pressedField;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardFocusReturn)
};

} // namespace plkv
