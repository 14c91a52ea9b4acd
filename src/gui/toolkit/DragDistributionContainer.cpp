/*
 * Routes mouse events from a transparent cover to the sibling control under the pointer, and lays
 * out the container around the controls it takes in. The cover finds a control by its bounds;
 * where there is none, events go to the target remembered from the current drag. A drag that
 * reaches another control is handed over as a full release and press, with the event positions
 * converted for each receiver. The target is held weakly, because a control's handler may delete
 * it. addItem() grows the container and shifts its contents so that nothing moves on the screen.
 */
#include "gui/toolkit/DragDistributionContainer.h"

namespace plkv
{

//==============================================================================
juce::Component* DragDistributionContainer::Cover::controlAt (juce::Point<int> position) const
{
    auto* container = dynamic_cast<DragDistributionContainer*> (getParentComponent());

    if (container == nullptr)
        return nullptr;

    // The cover lies at the container's origin: its coordinates are the container's.
    const auto p = position + getPosition();

    // Only bounds count here, not visibility or enablement; where controls overlap, the earlier
    // child wins.
    for (auto* child : container->getChildren())
        if (child != this && child->getBounds().contains (p))
            return child;

    return nullptr;
}

juce::Component* DragDistributionContainer::Cover::controlUnderMouse() const
{
    // A tooltip request carries no mouse event, so the pointer's screen position is read and
    // converted to the cover's coordinates.
    const auto mouse = getLocalPoint (nullptr, juce::Desktop::getInstance().getMainMouseSource().getScreenPosition()).roundToInt();

    if (auto* control = controlAt (mouse))
        return control;

    return dragTarget.get();
}

juce::Component* DragDistributionContainer::Cover::receiverFor (const juce::MouseEvent& e) const
{
    if (auto* control = controlAt (e.getPosition()))
        return control;

    return dragTarget.get();
}

void DragDistributionContainer::Cover::mouseMove (const juce::MouseEvent& e)
{
    if (auto* receiver = receiverFor (e))
        receiver->mouseMove (e.getEventRelativeTo (receiver));
}

void DragDistributionContainer::Cover::mouseDown (const juce::MouseEvent& e)
{
    auto* receiver = receiverFor (e);
    // Starting from the press position gives the first control a valid release point even if the
    // very first drag event is already over another control.
    lastDragPosition = e.getPosition();

    if (receiver != nullptr)
        receiver->mouseDown (e.getEventRelativeTo (receiver));

    dragTarget = receiver;
}

void DragDistributionContainer::Cover::mouseDrag (const juce::MouseEvent& e)
{
    auto* control = controlAt (e.getPosition());

    // In a gap between controls there is no new control, so the current target stays and goes on
    // receiving the drag.
    if (control != nullptr && control != dragTarget.get())
    {
        if (auto* previous = dragTarget.get())
        {
            // Released where the pointer last was over it, then left.
            previous->mouseUp (e.withNewPosition (lastDragPosition.toFloat()).getEventRelativeTo (previous));

            // Fetched again because mouseUp may have deleted the control. With events at x = 14
            // over the first control and then x = 30 over the second, the first gets its release
            // at 14 and its exit at 30.
            if (auto* stillThere = dragTarget.get())
                stillThere->mouseExit (e.getEventRelativeTo (stillThere));
        }

        // A control's handlers may have deleted the next one.
        const juce::WeakReference<juce::Component> next (control);

        if (next != nullptr)
            control->mouseEnter (e.getEventRelativeTo (control));

        if (next != nullptr)
            control->mouseDown (e.getEventRelativeTo (control));

        dragTarget = next.get();
    }

    // This also runs right after a handover, so the new control gets enter, press and drag from
    // the same event.
    if (auto* target = dragTarget.get())
        target->mouseDrag (e.getEventRelativeTo (target));

    // Updated last: the handover above needs the position of the previous event.
    lastDragPosition = e.getPosition();
}

void DragDistributionContainer::Cover::mouseUp (const juce::MouseEvent& e)
{
    if (auto* receiver = receiverFor (e))
        receiver->mouseUp (e.getEventRelativeTo (receiver));

    // Cleared only after the release went out, since receiverFor() falls back on the target when
    // the pointer is over no control.
    dragTarget = nullptr;
}

void DragDistributionContainer::Cover::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (auto* receiver = receiverFor (e))
        receiver->mouseDoubleClick (e.getEventRelativeTo (receiver));
}

void DragDistributionContainer::Cover::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A wheel event that comes back to the cover while a control is handling one is dropped, which
    // stops endless recursion.
    if (forwardingWheel)
        return;

    if (auto* receiver = receiverFor (e))
    {
        const juce::ScopedValueSetter<bool> forwarding (forwardingWheel, true);
        receiver->mouseWheelMove (e.getEventRelativeTo (receiver), wheel);
    }
}

juce::String DragDistributionContainer::Cover::getTooltip()
{
    if (auto* client = dynamic_cast<juce::TooltipClient*> (controlUnderMouse()))
        return client->getTooltip();

    return {};
}

//==============================================================================
DragDistributionContainer::DragDistributionContainer()
{
    // Keeps the cover in front of controls added later, which would otherwise take the mouse
    // themselves.
    cover.setAlwaysOnTop (true);
    addAndMakeVisible (cover);
}

DragDistributionContainer::~DragDistributionContainer() = default;

void DragDistributionContainer::resized()
{
    cover.setBounds (getLocalBounds());
}

void DragDistributionContainer::addItem (juce::Component* item)
{
    if (item == nullptr || item == &cover)
        return;

    // The bounds are needed in the coordinates of this container's parent. An item that is already
    // a child of that parent, or has no parent, is taken as it stands.
    auto* parent = getParentComponent();
    auto* itemParent = item->getParentComponent();
    const auto r = (parent != nullptr && itemParent != nullptr && itemParent != parent)
                       ? parent->getLocalArea (itemParent, item->getBounds())
                       : item->getBounds();

    // With a border of 2, an item at (100, 50) sized 40 x 20 asks for (98, 48) sized 44 x 24.
    const auto e = juce::Rectangle<int> (r.getX() - border, r.getY() - border, std::max (0, r.getWidth() + 2 * border),
                                         std::max (0, r.getHeight() + 2 * border));

    if (itemCount == 0)
    {
        setBounds (e);
    }
    else
    {
        const auto old = getBounds();
        const auto grown = old.getUnion (e);
        // If the container's left edge goes from 98 to 58, the shift is 40: the children move
        // right by as much as the container moves left. The cover is left out because resized()
        // places it.
        const auto shift = old.getPosition() - grown.getPosition();

        for (auto* child : getChildren())
            if (child != &cover)
                child->setTopLeftPosition (child->getPosition() + shift);

        setBounds (grown);
    }

    // Must follow setBounds(), as the new origin is subtracted: the item at (100, 50) in a
    // container at (98, 48) gets (2, 2).
    item->setBounds (r - getPosition());
    addChildComponent (item);
    ++itemCount;
}

} // namespace plkv
