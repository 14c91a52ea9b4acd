/*
 * Runs the common part of the plug-in's editor window: shared look-and-feel, colour scheme,
 * tooltips, redraw timer and the grouping of edits into undo steps. The first open editor in the
 * process installs the look-and-feel and the last one removes it. Property changes in the state
 * tree pass through valueTreePropertyChanged to editorPropertyChanged, which the constructor also
 * calls to apply the stored settings. Held edits wait in a list until their timer runs out or an
 * undo or redo enters them, and timerCallback closes the current undo transaction only when no
 * held edit or mouse action is pending.
 */
#include "gui/toolkit/PluginEditor.h"

#include "core/GlobalSettings.h"
#include "core/Keys.h"
#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/DragDistributionContainer.h"
#include "gui/toolkit/LookNFeel.h"
#include "gui/toolkit/ViewUpdates.h"

#include <algorithm>

namespace plkv
{

using GK = GlobalKeySet;
using CK = ColourKeys;

// Shared by all editors in the process; sharedLookAndFeel lives exactly as long as this count is
// above 0.
std::atomic<int> PluginEditor::openEditorCount { 0 };
std::unique_ptr<LookNFeel> PluginEditor::sharedLookAndFeel;

PluginEditor::PluginEditor (PluginProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      pluginProcessor (owner)
{
    // Hosts on Linux build editors on their own thread under the message-manager lock.
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    const PluginProcessor::ScopedTreeLock lock (owner);

    // fetch_add returns the count before the addition, so 0 marks the first editor.
    if (openEditorCount.fetch_add (1) == 0)
    {
        juce::Font::setDefaultMinimumHorizontalScaleFactor (1.0f);
        juce::MouseEvent::setDoubleClickTimeout (300);

        sharedLookAndFeel = std::make_unique<LookNFeel>();
        juce::Desktop::getInstance().setDefaultLookAndFeel (sharedLookAndFeel.get());

        // JUCE resolves a font's typeface once and keeps it: faces resolved without the
        // look-and-feel must be asked for again.
        juce::Typeface::clearTypefaceCache();
    }

    // A ValueTree copy refers to the same data, so this is the processor's live state, not a
    // snapshot.
    stateTree = owner.state;
    stateTree.addListener (this);

    globalParams = stateTree.getChildWithName (GK::globalparams);
    globalParams.addListener (this);

    colourScheme = std::make_unique<ColorScheme> (PluginProcessor::getDataSubfolder ("ColorSchemes"));
    colourScheme->registerToolkitDefaults();
    colourScheme->loadFromFile (globalParams.getProperty (GK::guicolorscheme).toString());

    adjustEditorCount (+1);

    // Listeners hear only later changes, so the stored values are applied by hand here; the first
    // call also starts the redraw timer.
    PluginEditor::editorPropertyChanged (globalParams, GK::guirate);
    PluginEditor::editorPropertyChanged (globalParams, GK::tooltips);

    // Has to come after the scheme is loaded, as it copies the colours out of it.
    writeSchemeColoursIntoLookAndFeel();

    // The true asks for the events of all nested child components too, not just those on the
    // editor itself.
    addMouseListener (&wheelCountdown, true);
    addMouseListener (&clickCountdown, true);
}

void PluginEditor::holdTreeLockUntilDestroyed()
{
    // A subclass can call this first in its own destructor, so that the lock also covers its
    // teardown; the later call from the base destructor then does nothing. The lock goes with the
    // member, after the destructor's body.
    if (! destructionLock.has_value())
        destructionLock.emplace (pluginProcessor);
}

PluginEditor::~PluginEditor()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    holdTreeLockUntilDestroyed();

    // Both timers stop before anything is taken apart, so no tick can run on a half-destroyed
    // editor.
    stopTimer();
    holdTimer.stopTimer();
    onHeldEditsChange = nullptr;
    removeMouseListener (&wheelCountdown);
    removeMouseListener (&clickCountdown);
    adjustEditorCount (-1);

    // The tooltip window draws with the shared look-and-feel: it goes before that may go.
    tooltipWindow.reset();

    if (openEditorCount.fetch_sub (1) == 1)
    {
        auto& desktop = juce::Desktop::getInstance();

        // The default is cleared only while it is still this object; one installed by other code
        // stays. It must happen before the reset, or the desktop would keep a dangling pointer.
        if (&desktop.getDefaultLookAndFeel() == sharedLookAndFeel.get())
            desktop.setDefaultLookAndFeel (nullptr);

        sharedLookAndFeel.reset();
        juce::Typeface::clearTypefaceCache();
    }

    globalParams.removeListener (this);
    stateTree.removeListener (this);
}

void PluginEditor::holdEdit (HeldEdit& edit)
{
    // Only the first held edit sets the time. Later ones join the running hold and end with it,
    // without extending it.
    if (heldEdits.empty())
    {
        // The hold counts ticks of a timer of its own, not the clock and not the redraw timer.
        // Not the clock: a wall-clock hold could run out while the second press of a double-click
        // still waits behind a stalled message loop, whereas JUCE fires a late timer once, not
        // once per missed period, so a stall counts as a tick or two. Not the redraw timer: its
        // period follows "guirate" up to 1 s, and a single tick of it could end the hold between
        // the two presses.
        heldMsLeft = 2.0 * juce::MouseEvent::getDoubleClickTimeout();
        holdTimer.startTimer (holdTickMs);
    }

    // Holding the same edit twice lists it once, but the callback below still runs.
    if (std::find (heldEdits.begin(), heldEdits.end(), &edit) == heldEdits.end())
        heldEdits.push_back (&edit);

    if (onHeldEditsChange)
        onHeldEditsChange();
}

void PluginEditor::releaseEdit (HeldEdit& edit)
{
    // Releasing an edit that is not held does nothing and does not notify, so releasing twice is
    // allowed.
    const auto held = std::find (heldEdits.begin(), heldEdits.end(), &edit);

    if (held == heldEdits.end())
        return;

    heldEdits.erase (held);

    if (heldEdits.empty())
        holdTimer.stopTimer();

    if (onHeldEditsChange)
        onHeldEditsChange();
}

void PluginEditor::enterHeldEdits()
{
    // Each releases itself as it enters.
    while (! heldEdits.empty())
    {
        // The front is read again on each round because entering an edit changes the list. The
        // extra release does nothing after an edit has released itself, and otherwise makes sure
        // that the loop ends.
        auto* first = heldEdits.front();
        first->enterHeldEdit();
        releaseEdit (*first);
    }
}

void PluginEditor::holdTick()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const PluginProcessor::ScopedTreeLock lock (pluginProcessor);

    // With a double-click timeout of 300 ms the hold starts at 600 and ends on the first tick that
    // takes it below 0, not on the one that reaches 0. The count stands still while nothing is
    // held.
    if (! heldEdits.empty() && (heldMsLeft -= holdTickMs) < 0.0)
        enterHeldEdits();
}

void PluginEditor::undoLastStep()
{
    const PluginProcessor::ScopedTreeLock lock (pluginProcessor);
    // Pending edits enter the history first, so undo takes back what the user did last and not the
    // step before it.
    enterHeldEdits();
    getUndoManager().undo();
}

void PluginEditor::redoLastStep()
{
    const PluginProcessor::ScopedTreeLock lock (pluginProcessor);
    enterHeldEdits();
    getUndoManager().redo();
}

bool PluginEditor::canUndoStep() const
{
    const PluginProcessor::ScopedTreeLock lock (pluginProcessor);
    // A held edit counts as undoable before it is in the history, because undoLastStep enters it
    // first.
    return pluginProcessor.undoManager.canUndo() || aHeldEditWouldEnterHistory();
}

bool PluginEditor::canRedoStep() const
{
    const PluginProcessor::ScopedTreeLock lock (pluginProcessor);
    // A new action clears the redo history. A held edit that would add one therefore rules redo
    // out, as redoLastStep enters it before redoing.
    return pluginProcessor.undoManager.canRedo() && ! aHeldEditWouldEnterHistory();
}

bool PluginEditor::aHeldEditWouldEnterHistory() const
{
    return std::any_of (heldEdits.begin(), heldEdits.end(), [] (const HeldEdit* e) { return e->wouldEnterHistory(); });
}

void PluginEditor::adjustEditorCount (int delta)
{
    auto params = stateTree.getChildWithName (GK::params);

    if (! params.isValid())
        return;

    const int now = static_cast<int> (params.getProperty (GK::editorsopen));
    // Written without an undo manager, so opening or closing a window is never an undo step. A
    // missing property counts as 0, and a stored 0 stays 0 when an editor closes.
    params.setProperty (GK::editorsopen, std::max (0, now + delta), nullptr);
}

void PluginEditor::writeSchemeColoursIntoLookAndFeel()
{
    // Without a look-and-feel of its own or from a parent, the editor gets the process default
    // here, so these colours are then shared with other open editors.
    auto& lf = getLookAndFeel();
    const auto colour = [this] (const juce::Identifier& key) { return getSchemeColour (key); };

    lf.setColour (juce::PopupMenu::highlightedBackgroundColourId, colour (CK::selectionlist));
    // The cast picks the 0..255 overload: 0xfc is 252 of 255, almost opaque. A plain int would be
    // ambiguous with the float version.
    lf.setColour (juce::PopupMenu::backgroundColourId, colour (CK::popupbackground).withAlpha ((juce::uint8) 0xfc));
    lf.setColour (juce::PopupMenu::textColourId, colour (CK::popuptext));
    lf.setColour (juce::PopupMenu::highlightedTextColourId, colour (CK::popuptext));
    lf.setColour (juce::PopupMenu::headerTextColourId, colour (CK::popuptext));
    lf.setColour (LookNFeel::tooltipTextColourId, colour (CK::tooltiptext));
    lf.setColour (LookNFeel::tooltipBackgroundColourId, colour (CK::tooltipbackground));
}

//==============================================================================
juce::Colour PluginEditor::getSchemeColour (const juce::Identifier& key, const juce::Identifier& fallbackKey) const
{
    if (colourScheme == nullptr)
        return juce::Colour (0x00000000u);

    return colourScheme->lookup (key, fallbackKey);
}

juce::String PluginEditor::getWrapperDescription() const
{
    juce::String text;
    const auto params = stateTree.getChildWithName (GK::params);
    const auto wrapper = params.getProperty (GK::wrappertype);

    // A missing wrapper type becomes -1 and ends in the default case, which adds a single space.
    // Each part ends with a space, giving for example "vst3 x64 Linux " and then the build date as
    // six digits and a space.
    switch (wrapper.isVoid() ? -1 : static_cast<int> (wrapper))
    {
        case juce::AudioProcessor::wrapperType_VST:        text << "vst "; break;
        case juce::AudioProcessor::wrapperType_VST3:       text << "vst3 "; break;
        case juce::AudioProcessor::wrapperType_AudioUnit:  text << "au "; break;
        case juce::AudioProcessor::wrapperType_AAX:        text << "aax "; break;
        case juce::AudioProcessor::wrapperType_Standalone: text << "standalone "; break;
        case juce::AudioProcessor::wrapperType_LV2:        text << "lv2 "; break;
        default:                                           text << " "; break;
    }

   #if JUCE_ARM && JUCE_64BIT
    text << "arm64 ";
   #elif JUCE_64BIT
    text << "x64 ";
   #else
    text << "x86 ";
   #endif

    text << "Linux ";
    text << juce::Time::getCompilationDate().formatted ("%y%m%d ");
    return text;
}

//==============================================================================
int PluginEditor::getControlParameterIndex (juce::Component& component)
{
    // Alt held alone, whatever the mouse buttons, reports no parameter; Alt together with Shift or
    // Ctrl does not stop the search.
    if (juce::ModifierKeys::currentModifiers.withoutMouseButtons() == juce::ModifierKeys (juce::ModifierKeys::altModifier))
        return -1;

    auto* start = &component;

    // A drag-distribution container's cover stands for the control below the mouse.
    if (auto* cover = dynamic_cast<DragDistributionContainer::Cover*> (start))
        start = cover->controlUnderMouse();

    // The nearest visible component with the property wins. A hidden one is passed over, but its
    // parents are still asked, and a null start from the cover falls through to -1.
    for (auto* c = start; c != nullptr; c = c->getParentComponent())
    {
        if (! c->isVisible())
            continue;

        if (const auto* id = c->getProperties().getVarPointer (GK::parameterid))
            return static_cast<int> (*id);
    }

    return -1;
}

void PluginEditor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key)
{
    // Filtering comes first, so changes the editor has no use for are never queued for the message
    // thread.
    const bool heard = tree == globalParams || (key == GK::progname && tree.hasType (GK::params));

    // Changes written on other threads reach the editor on the message thread.
    if (heard && ! treeChanges.deferProperty (tree, key))
        editorPropertyChanged (tree, key);
}

void PluginEditor::editorPropertyChanged (juce::ValueTree& tree, const juce::Identifier& key)
{
    if (tree == globalParams)
    {
        if (key == GK::tooltips)
        {
            const bool wanted = static_cast<bool> (tree.getProperty (key));

            // A repeated report of the same setting keeps the existing window, so it is not
            // rebuilt.
            if (wanted == (tooltipWindow != nullptr))
                return;

            if (wanted)
            {
                tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 1000);
                tooltipWindow->setName ("tooltip");
                tooltipWindow->setOpaque (false);
            }
            else
            {
                tooltipWindow.reset();
            }
        }
        else if (key == GK::guirate)
        {
            // Restarts the timer with the new period; timerCallback reads the period back on each
            // tick, so its countdowns stay in milliseconds.
            startTimer (GlobalSettings::timerIntervalForGuiRate (tree.getProperty (key)));
        }
    }
    else if (key == GK::progname && presetManager != nullptr && tree.hasType (GK::params) && tree.getParent() == stateTree)
    {
        presetManager->currentPresetName = tree.getProperty (key).toString();
    }
}

void PluginEditor::timerCallback()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const PluginProcessor::ScopedTreeLock lock (pluginProcessor);

    const int period = getTimerInterval();
    undoCountdownMs -= period;

    // A countdown stops once it is below 0, which means run out: 50 ms with a period of 30 goes to
    // 20, then to -10, and stays there.
    for (auto* countdown : { &wheelCountdown.msLeft, &clickCountdown.msLeft })
        if (*countdown >= 0.0)
            *countdown -= period;

    // undoCountdownMs goes on falling while a condition blocks, so the step closes on the first
    // free tick. Closing earlier would split one drag, wheel turn or double-click into several
    // undo steps.
    if (undoCountdownMs < 0 && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() && wheelCountdown.msLeft < 0.0
        && clickCountdown.msLeft < 0.0 && heldEdits.empty() && ! blocksUndoClose())
    {
        auto& undo = getUndoManager();

        // A transaction without actions is left open, so idle time adds no new ones; the interval
        // starts again either way.
        if (undo.getNumActionsInCurrentTransaction() > 0)
            undo.beginNewTransaction();

        undoCountdownMs = undoCloseIntervalMs;
    }

    // Runs on every tick, still under the tree lock taken above.
    refreshTick();
}

} // namespace plkv
