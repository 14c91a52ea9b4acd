/*
 * Edits the wavefold engine's breakpoint list through buttons, number fields and a curve editor.
 * Changes are written to the state tree, and the tree's callbacks bring the display back in step,
 * so button actions do not touch the fields themselves. Selecting, adding or removing a
 * breakpoint, or switching the mode, runs configureValueEditors, which binds the fields to the
 * first selected breakpoint. The y field writes straight to that breakpoint, while the x field
 * writes to a proxy node and proxyChanged turns the value into an ordered push over the whole
 * list. The flags guard and pushing separate the tab's own writes from edits made elsewhere.
 */
#include "gui/shaper/WavefoldTab.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "gui/shaper/EngineTabSupport.h"
#include "gui/toolkit/PluginEditor.h"

#include <algorithm>
#include <cmath>

using namespace plkv;

namespace
{
using PK = ProcessorKeySet;
using GK = GlobalKeySet;

// Taken from the curve editor so that the buttons, the fields and the graph agree on one limit.
constexpr int maxBreakpoints = ShaperViewWavefoldEdit::maxHandles;

std::unique_ptr<DragLabelVT> makeField (const juce::String& tooltip)
{
    auto field = std::make_unique<DragLabelVT> ("new slider");
    field->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    field->setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
    field->setTooltip (tooltip);
    return field;
}

std::unique_ptr<juce::TextButton> makeButton (const juce::String& text, const juce::String& tooltip)
{
    auto button = std::make_unique<juce::TextButton> ("butt");
    button->setButtonText (text);
    button->setTooltip (tooltip);
    return button;
}
} // namespace

WavefoldTab::WavefoldTab (PluginEditor* owningEditor)
    : ShaperTab (owningEditor)
{
    auto* undo = &owningEditor->getUndoManager();
    const auto centred = juce::Justification::centred;
    const auto right = juce::Justification::centredRight;

    titleLabel = engineTab::makeLabel ("WAVEFOLD", 14.0f, juce::Justification::centredLeft, true);
    titleLabel->setBounds (0, 0, 80, 20);
    engineSwitch = std::make_unique<ComboBoxLargeItems> ("shaper type");
    engineTab::placeEngineSwitch (*titleLabel, *engineSwitch, 2, 16);
    symmButton = makeButton ("symm", "Symmetrical mode. Only the right side of the editor is active, while the left side mirrors the right side. This produces symmetrical transfer functions which produce odd overtones.");
    xEditor = makeField ("The x/horizontal position of the selected breakpoint.");
    yEditor = makeField ("The y/vertical position of the selected breakpoint.");
    numberLabel = engineTab::makeLabel ("8", 13.0f, centred);
    numberLabel->setTooltip ("The number of the currently selected breakpoint.");
    addButton = makeButton ("add", "Add a new breakpoint next to the currently selected one, or on the right side if none is selected. The same thing can be achieved by double-clicking empty space on the graph.");
    delButton = makeButton ("del", "Delete the selected breakpoint. The same thing can be achieved by double-clicking any breakpoint numerical handle.");
    curveEditor = std::make_unique<ShaperViewWavefoldEdit> (owningEditor);
    curveEditor->setName ("new component");
    curveEditor->setBounds (0, 20, 202, 202);
    kneeKnob = std::make_unique<kvKnob2> ("clip knee");
    kneeKnob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    kneeKnob->setTextBoxStyle (juce::Slider::NoTextBox, true, 80, 20);
    kneeKnob->setTooltip ("How many decibels of softknee to use for the output saturation.");
    kneeLabel = engineTab::makeLabel ("knee", 13.0f, centred);
    xLabel = engineTab::makeLabel ("x", 13.0f, right);
    xLabel->setTooltip ("The x/horizontal position of the selected breakpoint.");
    yLabel = engineTab::makeLabel ("y", 13.0f, right);
    yLabel->setTooltip ("The y/vertical position of the selected breakpoint.");
    breakpointLabel = engineTab::makeLabel ("breakpoint", 13.0f, right);
    freeButton = makeButton ("free", "In free mode, asymmetrical polygons can be created. Breakpoints can be placed anywhere resulting in asymmetrical transfer functions which do not go through the origin point. This most of the time requires to enable the dc kill filter of the output section.");
    deltaButton = engineTab::makeDeltaButton();

    // Narrow places: no inset, and "breakpoint" squeezes rather than turning into an ellipsis.
    for (auto* label : { xLabel.get(), yLabel.get(), breakpointLabel.get() })
    {
        label->setBorderSize ({ 0, 0, 0, 1 });
        label->setMinimumHorizontalScale (0.7f);
    }

    // The facing edges are drawn joined, which makes the two mode buttons read as one switch.
    symmButton->setConnectedEdges (juce::Button::ConnectedOnRight);
    freeButton->setConnectedEdges (juce::Button::ConnectedOnLeft);

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             titleLabel.get(), engineSwitch.get(), symmButton.get(), xEditor.get(), yEditor.get(), numberLabel.get(),
             addButton.get(), delButton.get(), curveEditor.get(), kneeKnob.get(), kneeLabel.get(), xLabel.get(),
             yLabel.get(), breakpointLabel.get(), freeButton.get(), deltaButton.get() })
        addAndMakeVisible (c);

    // A free-standing node without an undo manager: typing or dragging in the x field makes no
    // history entry of its own, and the push into the breakpoint list carries the undo manager
    // instead.
    proxy.setTree (juce::ValueTree (GK::proxy), nullptr);
    setSize (202, 280);
    wavefold.setTree (getStateChild (PK::wavefold), undo);

    symmButton->onClick = [this] { setFreeMode (false); };
    freeButton->onClick = [this] { setFreeMode (true); };
    delButton->onClick = [this] { deleteSelected(); };
    addButton->onClick = [this] { addBreakpoint(); };
    // Both buttons set the same property, so they share one parameter id.
    engineTab::setParameterId (*symmButton, 63);
    engineTab::setParameterId (*freeButton, 63);

    // The toggles are set without notification because they only mirror the tree here. The fields
    // are bound again since the x range depends on the mode.
    wavefold.addPropertyCallback (PK::asym, [this] (const juce::var& value) {
        const bool free = static_cast<bool> (value);
        symmButton->setToggleState (! free, juce::dontSendNotification);
        freeButton->setToggleState (free, juce::dontSendNotification);
        configureValueEditors();
    });
    // The value is ignored: a changed timestamp is itself the signal to redraw.
    wavefold.propertyCallbacks[GK::timestamp] = [this] (const juce::var&) { curveEditor->repaint(); };

    // Watches the breakpoints below the wavefold node. The pushing test matters during a drag:
    // without it, the tab's own first push would discard the start positions that the following
    // steps need.
    wavefold.onPropertyChanged = [this] (juce::ValueTree& changed, juce::Identifier key) {
        if (changed.getType() != PK::breakpoint)
            return;

        if (key == GK::selected)
            configureValueEditors();
        else if (key == PK::xp && ! pushing && ! guard)
            xSnapshot.clear(); // another edit moved a breakpoint: the next x edit starts afresh
    };
    // An insertion shifts the indices behind it, so neither the snapshot nor the index bound to
    // the x field can be kept.
    wavefold.onChildAdded = [this] (juce::ValueTree& parent, juce::ValueTree&) {
        if (parent.getType() == PK::breakpointlist)
        {
            xSnapshot.clear();
            configureValueEditors();
        }
    };
    wavefold.onChildRemoved = [this] (juce::ValueTree& parent, juce::ValueTree&, int) {
        if (parent.getType() == PK::breakpointlist)
        {
            xSnapshot.clear();
            configureValueEditors();
        }
    };

    engineTab::setupDeltaButton (*deltaButton, *this, params);
    engineTab::attachKnob (*kneeKnob, wavefold.tree, PK::clippostknee, &pr::knee, undo, 64);

    // The positions at the press are held for the whole drag, so each step is worked out from them
    // and not from the result of the previous step.
    xEditor->onDragStart = [this] {
        xDragging = true;
        takeSnapshot();
    };
    xEditor->onDragEnd = [this] {
        xDragging = false;
        xSnapshot.clear();
    };

    applySchemeColours (*this);

    for (auto* field : { xEditor.get(), yEditor.get() })
        field->getValueLabel().setColour (juce::Label::textColourId, getSchemeColour ("textmain"));

    setupCommonControls (engineSwitch.get());
    configureValueEditors();
}

// Members are destroyed in reverse order of declaration, so the child components go before the
// three trees. The callbacks use those children through this tab and are therefore removed first.
WavefoldTab::~WavefoldTab()
{
    wavefold.onPropertyChanged = nullptr;
    wavefold.onChildAdded = nullptr;
    wavefold.onChildRemoved = nullptr;
    wavefold.propertyCallbacks.clear();
    proxy.propertyCallbacks.clear();
    selection.propertyCallbacks.clear();
    xEditor->onDragStart = nullptr;
    xEditor->onDragEnd = nullptr;
}

juce::ValueTree WavefoldTab::breakpointList() const
{
    // The result is a handle to the shared node, so writing through it changes the real list. It
    // is invalid when the list does not exist, and callers have to allow for that.
    return wavefold.tree.getChildWithName (PK::breakpointlist);
}

void WavefoldTab::takeSnapshot()
{
    // Stores one x for each child, in list order, including children past the engine's limit, so
    // that a snapshot index is also a child index.
    xSnapshot.clear();
    const auto list = breakpointList();

    for (int i = 0; i < list.getNumChildren(); ++i)
        xSnapshot.push_back (static_cast<float> (static_cast<double> (list.getChild (i).getProperty (PK::xp))));
}

// Remaps the positions so that the shape keeps its proportions in the new range. Going free, 0
// becomes -1, 0.25 becomes -0.5 and 1 stays 1; going symmetrical reverses this, so -0.5 becomes
// 0.25. Both formulas rise with x, which keeps the breakpoints in order.
void WavefoldTab::setFreeMode (bool free)
{
    const EditorTreeLock lock (this);
    const bool current = static_cast<bool> (wavefold.tree.getProperty (PK::asym));

    // Clicking the mode that is already active must do nothing, or the positions would be remapped
    // a second time.
    if (current == free || ! wavefold.tree.isValid())
        return;

    auto list = breakpointList();

    for (int i = 0; i < list.getNumChildren(); ++i)
    {
        auto child = list.getChild (i);
        const double x = child.getProperty (PK::xp);
        child.setProperty (PK::xp, free ? 2.0 * x - 1.0 : (x + 1.0) * 0.5, wavefold.undoManager);
    }

    // Written after the positions, because the callback on this property binds the fields again
    // and should read converted values.
    wavefold.tree.setProperty (PK::asym, free ? 1 : 0, wavefold.undoManager);
}

// Inserts a breakpoint halfway between the selected one and its right neighbour. With neighbours
// at x 0.2 and 0.4 the new one lands at 0.3, and its y is halved the same way.
void WavefoldTab::addBreakpoint()
{
    const EditorTreeLock lock (this);
    auto list = breakpointList();

    if (! list.isValid())
        return;

    const int n = list.getNumChildren();

    if (n < 1 || n >= maxBreakpoints)
        return;

    // The last breakpoint is the default when nothing is selected. The search can stop before it,
    // because finding it selected would give the same index.
    int b = n - 1;

    for (int i = 0; i <= n - 2; ++i)
        if (static_cast<bool> (list.getChild (i).getProperty (GK::selected)))
        {
            b = i;
            break;
        }

    // Between the neighbours within their ranges: a stored NaN (the range's default) or infinity
    // makes no midpoint.
    const auto limited = [] (const juce::var& v, const ParameterRange& range)
    {
        // NaN needs its own branch: std::clamp compares false against it and would return it
        // unchanged. Infinity is clamped to an end of the range.
        const double d = static_cast<double> (v);
        return std::isnan (d) ? static_cast<double> (range.limitValue (d))
                              : std::clamp (d, static_cast<double> (range.minimum), static_cast<double> (range.maximum));
    };

    const auto x = [&limited] (const juce::ValueTree& p) { return limited (p.getProperty (PK::xp), pr::wavefoldX); };
    const auto y = [&limited] (const juce::ValueTree& p) { return limited (p.getProperty (PK::yp), pr::wavefoldY); };

    const auto first = list.getChild (b);
    const double x1 = x (first), y1 = y (first);
    // Behind the last breakpoint the corner (1, 1) stands in for a neighbour. A last breakpoint at
    // (0.6, 0.2) therefore gives a new one at (0.8, 0.6).
    double x2 = 1.0, y2 = 1.0;

    if (b < n - 1)
    {
        const auto second = list.getChild (b + 1);
        x2 = x (second);
        y2 = y (second);
    }

    // The node is filled before it joins the list, without undo, so the insertion is the one
    // undoable action and listeners see a complete breakpoint.
    juce::ValueTree breakpoint (PK::breakpoint);
    breakpoint.setProperty (PK::xp, (x1 + x2) * 0.5, nullptr);
    breakpoint.setProperty (PK::yp, (y1 + y2) * 0.5, nullptr);
    list.addChild (breakpoint, b + 1, wavefold.undoManager);
}

// Removes selected breakpoints one at a time and searches again from the start after each, since a
// removal shifts the indices. It stops when none is selected or when two remain, so with three
// breakpoints at most one goes.
void WavefoldTab::deleteSelected()
{
    const EditorTreeLock lock (this);
    auto list = breakpointList();

    while (list.isValid() && list.getNumChildren() >= 3)
    {
        int found = -1;

        for (int i = 0; i < list.getNumChildren(); ++i)
            if (static_cast<bool> (list.getChild (i).getProperty (GK::selected)))
            {
                found = i;
                break;
            }

        if (found < 0)
            return;

        list.removeChild (found, wavefold.undoManager);
    }
}

// Rebinds everything that depends on the selection. It first releases the old breakpoint, then
// looks for the first selected one, and finally either binds the fields to it or hides them.
void WavefoldTab::configureValueEditors()
{
    const bool free = static_cast<bool> (wavefold.tree.getProperty (PK::asym));
    const auto list = breakpointList();
    const int n = list.isValid() ? list.getNumChildren() : 0;
    auto* undo = wavefold.undoManager;

    // The callbacks go before the tree is replaced, so the breakpoint being left can no longer
    // write into the proxy.
    selection.propertyCallbacks.clear();
    selection.setTree (juce::ValueTree(), nullptr);
    selectedIndex = -1;

    // Breakpoints after the eighth are not the engine's: they are never selected here.
    for (int i = 0; i < std::min (n, maxBreakpoints); ++i)
        if (static_cast<bool> (list.getChild (i).getProperty (GK::selected)))
        {
            selection.setTree (list.getChild (i), undo);
            selectedIndex = i;
            break;
        }

    const bool hasSelection = selectedIndex >= 0;

    for (juce::Component* c : { (juce::Component*) numberLabel.get(), (juce::Component*) xEditor.get(),
                                (juce::Component*) yEditor.get(), (juce::Component*) xLabel.get(), (juce::Component*) yLabel.get() })
        c->setVisible (hasSelection);

    if (hasSelection)
    {
        const int i = selectedIndex;
        const auto number = juce::String (i + 1);
        numberLabel->setText (number, juce::dontSendNotification);

        // The old callback holds the previous index. It is removed before the new x is loaded,
        // otherwise that load could be taken for an edit of the breakpoint just left.
        proxy.propertyCallbacks.clear();
        xSnapshot.clear();

        guard = true;
        proxy.tree.setProperty (PK::xp, selection.tree.getProperty (PK::xp), nullptr);
        guard = false;

        // The index is captured by value, which is why additions, removals and selection changes
        // all lead back to this method.
        proxy.propertyCallbacks[PK::xp] = [this, i] (const juce::var&) { proxyChanged (i); };
        // Carries changes made elsewhere, such as in the curve editor or by undo, into the field.
        // The guard keeps proxyChanged from pushing them back into the list.
        selection.propertyCallbacks[PK::xp] = [this] (const juce::var& value) {
            guard = true;
            proxy.tree.setProperty (PK::xp, value, nullptr);
            guard = false;
        };

        xEditor->attachWithParamRange (proxy.tree, PK::xp, free ? &pr::wavefoldX : &pr::wavefoldXSymmetric,
                                       "wavefold xp " + number, nullptr);

        // The field edits the proxy: its reset goes where the breakpoint itself starts.
        xEditor->setResetSource (selection.tree, PK::xp);

        // Each breakpoint takes two ids, x then y: index 0 has 47 and 48, index 7 has 61 and 62,
        // which ends just below the 63 of the mode buttons.
        engineTab::setParameterId (*xEditor, 47 + 2 * i);
        yEditor->attachWithParamRange (selection.tree, PK::yp, &pr::wavefoldY, "wavefold yp " + number, undo);
        engineTab::setParameterId (*yEditor, 48 + 2 * i);
        // The same minimum as in deleteSelected, which refuses to go below two breakpoints.
        delButton->setEnabled (n >= 3);
    }
    else
    {
        proxy.propertyCallbacks.clear();
        delButton->setEnabled (false);
    }

    addButton->setEnabled (n < maxBreakpoints);
}

// Turns a new value in the x field into a push over the list, then reads the outcome back into the
// field. The index is the one that was bound when the field was set up.
void WavefoldTab::proxyChanged (int index)
{
    // The proxy is being loaded from the tree, so there is no edit to pass on.
    if (guard)
        return;

    auto list = breakpointList();
    const int n = list.isValid() ? list.getNumChildren() : 0;

    // An edit that does not continue a drag starts from the positions as they are now.
    if (! xDragging || xSnapshot.empty())
        takeSnapshot();

    // The index must lie both in the list and within the engine's limit, and the snapshot must
    // cover every child. If not, the list stays untouched and the field falls back to the stored
    // value.
    const bool applicable = juce::isPositiveAndBelow (index, std::min (n, maxBreakpoints))
                            && static_cast<int> (xSnapshot.size()) >= n;

    if (applicable)
    {
        const auto v = static_cast<float> (static_cast<double> (proxy.tree.getProperty (PK::xp)));
        const EditorTreeLock lock (this);
        // Keeps onPropertyChanged from clearing the snapshot while the push is working with it.
        pushing = true;
        ShaperViewWavefoldEdit::pushOrdered (list, xSnapshot, index, v, wavefold.undoManager);
        pushing = false;
    }

    // Outside a drag, a snapshot serves a single edit.
    if (! xDragging)
        xSnapshot.clear();

    // What the tree holds now is what the field shows (a refused or clamped change included).
    if (selection.tree.isValid())
    {
        guard = true;
        proxy.tree.setProperty (PK::xp, selection.tree.getProperty (PK::xp), nullptr);
        guard = false;
    }
}

void WavefoldTab::resized()
{
    // The mode buttons meet without a gap: the left one starts at w - 66, is 35 wide and ends at w
    // - 31, where the other begins. Keep that sum when changing a width, since their edges are
    // drawn joined.
    const int w = getWidth(), h = getHeight();
    symmButton->setBounds (w - 66, 2, 35, 16);
    freeButton->setBounds (w - 31, 2, 27, 16);
    xLabel->setBounds (21, h - 52, 16, 16);
    xEditor->setBounds (37, h - 53, 36, 18);
    yLabel->setBounds (73, h - 52, 16, 16);
    yEditor->setBounds (89, h - 53, 36, 18);
    breakpointLabel->setBounds (w - 201, h - 28, 68, 18);
    addButton->setBounds (68, h - 27, 28, 16);
    delButton->setBounds (97, h - 27, 28, 16);
    kneeLabel->setBounds (w - 76, h - 60, 60, 18);
    kneeKnob->setBounds (w - 65, h - 44, 38, 39);
    deltaButton->setBounds (w - 20, h - 39, 16, 16);
}
