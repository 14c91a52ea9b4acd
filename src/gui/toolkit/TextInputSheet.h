#pragma once

#include "gui/toolkit/PluginComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>
#include <string>

namespace plkv
{

/*  Asks for one line of text in a sheet over the editor: a 400 x 200 panel at the top of the
    given component (normally the product's editor, so it scales with it and stays inside the
    plug-in's window) with a title, a prompt, a one-line field holding the default text with the
    keyboard focus, and OK (Return) and Cancel (also Escape). While it is open the rest of the
    component takes no mouse, wheel or key input, and the keyboard focus stays with the sheet:
    when the window takes it back (say from the menu that asked for the sheet) and hands it to
    another component of the window, the field takes it.

    Returns at once. The callback runs exactly once, later, with (cancelled, text): (false, the
    field's text) for OK, (true, "") for Cancel. Texts are UTF-8 both ways. When the component is
    deleted while the sheet is open, the sheet goes with it and the callback is never called (its
    captures usually belong to the editor). A null component cannot show anything: the callback
    then runs asynchronously with (true, ""). Message thread.
*/
void showTextInputSheet (const std::string& title, const std::string& prompt, const std::string& defaultText,
                         juce::Component* editorComponent, std::function<void (bool cancelled, const std::string& text)> callback);

/*  The sheet itself: an overlay covering its host component with the dialog panel at the top
    centre. Made and owned by showTextInputSheet; it deletes itself after its callback or with its
    host. Tests find it among the host's children. */
class TextInputSheet : public juce::Component,
                       public PluginComponent,
                       private juce::ComponentListener,
                       private juce::FocusChangeListener,
                       private juce::KeyListener
{
public:
    TextInputSheet (const juce::String& title, const juce::String& prompt, const juce::String& defaultText,
                    juce::Component& host, std::function<void (bool, const std::string&)> callback);
    ~TextInputSheet() override;

    /** The OK button's action: reports (false, the field's text). */
    void okPressed();

    /** The Cancel button's action: reports (true, ""). */
    void cancelPressed();

    juce::TextEditor& textEditor() noexcept { return field; }
    juce::Button& okButton() noexcept { return ok; }
    juce::Button& cancelButton() noexcept { return cancel; }
    juce::Component& panel() noexcept { return dialog; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}

    static constexpr int panelWidth = 400, panelHeight = 200;

private:
    class Field : public juce::TextEditor
    {
    public:
        explicit Field (TextInputSheet& s) : sheet (s) {}
        bool keyPressed (const juce::KeyPress& key) override;

    private:
        TextInputSheet& sheet;
    };

    class Panel : public juce::Component
    {
    public:
        explicit Panel (TextInputSheet& s) : sheet (s) {}
        void paint (juce::Graphics&) override;

    private:
        TextInputSheet& sheet;
    };

    void finish (bool cancelled);
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component&) override;
    void globalFocusChanged (juce::Component* focused) override;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    void stopRoutingKeys();
    void applyColours();

    juce::Component* host = nullptr;
    std::vector<juce::Component::SafePointer<juce::Component>> keyRoutes; // the host and its parents
    std::function<void (bool, const std::string&)> callback;
    bool finished = false;

    Panel dialog { *this };
    juce::Label titleLabel, promptLabel;
    Field field { *this };
    juce::TextButton ok { "OK" }, cancel { "Cancel" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextInputSheet)
};

} // namespace plkv
