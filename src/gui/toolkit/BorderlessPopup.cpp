#include "gui/toolkit/BorderlessPopup.h"

namespace plkv
{

namespace
{
    bool defaultHostActiveTest()
    {
       #if JUCE_LINUX || JUCE_BSD
        // X11 reports the process as foreground only while one of its windows holds the input
        // focus, which a host's embedding window usually keeps: the popup would close at once.
        return true;
       #else
        return juce::Process::isForegroundProcess();
       #endif
    }

    std::function<bool()>& hostActiveTest()
    {
        static std::function<bool()> test { defaultHostActiveTest };
        return test;
    }
} // namespace

//==============================================================================
juce::Rectangle<int> BorderlessPopup::placement (juce::Point<int> contentSize, juce::Rectangle<int> over,
                                                 juce::Rectangle<int> inside)
{
    const int cw = contentSize.x, ch = contentSize.y;
    const int x0 = over.getX() + over.getWidth() / 2 - cw / 2;
    const int y0 = over.getY() + over.getHeight() / 2 - ch / 2;
    const int maxX = inside.getX() + std::max (0, inside.getWidth() - cw);
    const int maxY = inside.getY() + std::max (0, inside.getHeight() - ch);
    const int x = x0 < inside.getX() ? inside.getX() : std::min (x0, maxX);
    const int y = y0 < inside.getY() ? inside.getY() : std::min (y0, maxY);

    return { x, y, std::min (cw, inside.getWidth()), std::min (ch, inside.getHeight()) };
}

void BorderlessPopup::placeOver (juce::Rectangle<int> newTarget, juce::Rectangle<int> newArea)
{
    target = newTarget;
    area = newArea;

    const auto size = content != nullptr ? juce::Point<int> (content->getWidth(), content->getHeight()) : juce::Point<int>();
    setBounds (placement (size, target, area));
}

bool BorderlessPopup::hitTest (int x, int y)
{
    return x >= 0 && x < getWidth() && y >= 0 && y < getHeight();
}

bool BorderlessPopup::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        inputAttemptWhenModal();
        return true;
    }

    return false;
}

void BorderlessPopup::resized()
{
    if (content != nullptr)
        content->setBounds (0, 0, content->getWidth(), content->getHeight());

    repaint();
}

void BorderlessPopup::moved()
{
    repaint();
}

void BorderlessPopup::childBoundsChanged (juce::Component*)
{
    placeOver (target, area);
}

void BorderlessPopup::handleCommandMessage (int commandId)
{
    if (commandId == closeCommandId)
        close();
}

void BorderlessPopup::inputAttemptWhenModal()
{
    close();
}

void BorderlessPopup::close()
{
    // Hidden first: that ends the modal state of the popup and of anything modal inside it (an
    // editing label) together. Ending one modal state while another is left makes JUCE bring the
    // window of what is left to the front with activation, which takes the focus from another
    // application the user turned to. exitModalState then finds nothing left to end (the result
    // stays 0), and so does a second close (content and timer both posting).
    setVisible (false);
    exitModalState (0);
    restoreFocus();
}

void BorderlessPopup::restoreFocus()
{
    // A text field gives its focus away as it goes, and nothing takes it then: the editor would
    // hear no keys until the next click into it. Only while the window holds the focus: never take
    // it from another application.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    auto* peer = getPeer();

    if ((focused != nullptr && ! isParentOf (focused) && focused != this) || peer == nullptr || ! peer->isFocused())
        return;

    if (auto* previous = focusBeforeOpening.getComponent(); previous != nullptr && previous->isShowing() && ! isParentOf (previous))
        previous->grabKeyboardFocus();

    if (auto* parent = getParentComponent(); parent != nullptr && ! parent->hasKeyboardFocus (true))
        parent->grabKeyboardFocus();
}

//==============================================================================
BorderlessPopupCallback::BorderlessPopupCallback (std::unique_ptr<juce::Component> ownedContent)
    : content (std::move (ownedContent))
{
    popup.content = content.get();
}

BorderlessPopupCallback::~BorderlessPopupCallback()
{
    stopTimer();
}

BorderlessPopup& BorderlessPopupCallback::open (std::unique_ptr<juce::Component> newContent, juce::Component& parent,
                                                juce::Rectangle<int> targetArea, BorderlessPopupListener* listenerToTell)
{
    jassert (newContent != nullptr);

    auto* callback = new BorderlessPopupCallback (std::move (newContent));
    auto& popup = callback->popup;

    callback->content->setVisible (true);
    popup.addChildComponent (callback->content.get());
    parent.addChildComponent (popup);
    popup.placeOver (targetArea, parent.getLocalBounds());
    popup.setVisible (true);
    callback->listener = listenerToTell;
    popup.focusBeforeOpening = juce::Component::getCurrentlyFocusedComponent();

    // The modal manager owns the callback from here on and deletes it after the popup closed.
    popup.enterModalState (true, callback, false);
    callback->startTimer (200);
    return popup;
}

void BorderlessPopupCallback::modalStateFinished (int)
{
    stopTimer();

    if (auto* l = listener.get())
        l->borderlessPopupDismissed (popup);
}

void BorderlessPopupCallback::timerCallback()
{
    const auto& test = hostActiveTest();

    if (! (test ? test() : defaultHostActiveTest()))
        popup.postCommandMessage (BorderlessPopup::closeCommandId);
}

void BorderlessPopupCallback::setHostActiveTest (std::function<bool()> test)
{
    hostActiveTest() = test ? std::move (test) : std::function<bool()> (defaultHostActiveTest);
}

} // namespace plkv
