#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace plkv
{

class BorderlessPopup;

/*  The mix-in through which a popup's content (and the controls that open popups) hear that the
    popup closed. Weakly referenced: a listener deleted while its popup is open is simply not told.
*/
class BorderlessPopupListener
{
public:
    virtual ~BorderlessPopupListener() = default;

    /** Called on the message thread after the popup left its modal state. */
    virtual void borderlessPopupDismissed (BorderlessPopup& popup) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (BorderlessPopupListener)
};

/*  A small modal component shown inside the editor window on top of everything else, centred over
    a control and kept inside an area. It shows one content component (owned by its
    BorderlessPopupCallback, not by the popup) and closes on Escape, on a click outside it, on a
    posted closeCommandId and when the host application stops being active. Every close hides it
    at once and hands the keyboard focus back to the component that had it before the popup
    opened (else to the popup's parent), so the editor's keys (Ctrl+Z) work again; JUCE's modal
    manager then deletes the callback, which deletes popup and content. Message thread.
*/
class BorderlessPopup : public juce::Component
{
public:
    /** A command message with this id (postCommandMessage) closes the popup. */
    static constexpr int closeCommandId = 0x4f83ef4b;

    BorderlessPopup() = default;
    ~BorderlessPopup() override = default;

    /** Centres the content's size over `target`, moved and cut to stay inside `area` (both in the
        parent's coordinates); remembers both for later placements. */
    void placeOver (juce::Rectangle<int> target, juce::Rectangle<int> area);

    /** The bounds placeOver gives a content of `contentSize`. */
    static juce::Rectangle<int> placement (juce::Point<int> contentSize, juce::Rectangle<int> over, juce::Rectangle<int> inside);

    /** Closes the popup now (what Escape, a click outside and closeCommandId do), from whatever
        state it is in: a second close does nothing. */
    void close();

    juce::Component* getContent() const noexcept { return content; }
    juce::Rectangle<int> getTarget() const noexcept { return target; }
    juce::Rectangle<int> getArea() const noexcept { return area; }

    //==============================================================================
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override {}
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void moved() override;
    void childBoundsChanged (juce::Component* child) override;
    void handleCommandMessage (int commandId) override;
    void inputAttemptWhenModal() override;

private:
    friend class BorderlessPopupCallback;

    void restoreFocus();

    juce::Component* content = nullptr;
    juce::Component::SafePointer<juce::Component> focusBeforeOpening;
    juce::Rectangle<int> target, area;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BorderlessPopup)
};

/*  Owns a popup and its content while the popup is modal: JUCE's modal manager owns the callback
    and deletes it after modalStateFinished. Its timer (200 ms) closes the popup when the host
    application is no longer active.
*/
class BorderlessPopupCallback : public juce::ModalComponentManager::Callback,
                                private juce::Timer
{
public:
    /** Opens `content` in a new popup over `target` inside `parent` (the area is the parent's
        local bounds) and tells `listener` when it closes. The popup takes the keyboard focus. The
        returned popup belongs to the modal manager: do not delete it. */
    static BorderlessPopup& open (std::unique_ptr<juce::Component> newContent, juce::Component& parent,
                                  juce::Rectangle<int> targetArea, BorderlessPopupListener* listenerToTell);

    ~BorderlessPopupCallback() override;

    void modalStateFinished (int result) override;

    /** Whether the host application counts as active. On Linux an embedded editor's window need not
        hold the X input focus while the user works in it, so this answers true; tests replace it.
        Null restores the default. */
    static void setHostActiveTest (std::function<bool()> test);

    BorderlessPopup& getPopup() noexcept { return popup; }

private:
    explicit BorderlessPopupCallback (std::unique_ptr<juce::Component> content);

    void timerCallback() override;

    std::unique_ptr<juce::Component> content;
    BorderlessPopup popup;
    juce::WeakReference<BorderlessPopupListener> listener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BorderlessPopupCallback)
};

} // namespace plkv
