#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace plkv
{

/*  Keeps one processor's "globalparams" node and the per-user settings file in step.

    All instances in the process share one juce::PropertiesFile (XML, case-sensitive keys, saved
    3 s after the last change). Every property of "globalparams" is mirrored, whatever its key:

    - tree to file: a property change of the bound node whose text differs from the file's text
      is stored in the file;
    - file to tree: every change of the file is broadcast asynchronously on the message thread, and
      every instance (the writer included) copies all of the file's entries into its node, as
      strings. Users of a setting therefore convert the value they find and never rely on its type.

    The first instance creates and loads the file object, the last one deletes it, which writes
    any change still waiting for the save delay. Construction and destruction take the
    message-manager lock, so the host may create and destroy processors on any thread. The file's
    changes reach the tree on the message thread, under the processor's tree lock; a tree change
    reaches the file on whichever thread writes the tree (the file object has its own lock).

    A missing or unreadable settings file (not XML, truncated) starts an empty set; the next change
    writes a complete, well-formed file again. Write failures are not reported.
*/
class GlobalSettings : public juce::ChangeListener,
                       public juce::ValueTree::Listener
{
public:
    /** Binds to the first direct child "globalparams" of the processor's root and copies the file's
        entries into it at once. Without such a child nothing is mirrored. treeLock, when given, is
        the lock that every writer of the processor's tree holds (PluginProcessor::treeLock): the
        copy from the file into the tree, which runs on the message thread, takes it. */
    explicit GlobalSettings (const juce::ValueTree& processorRoot, const juce::CriticalSection* treeLock = nullptr);
    ~GlobalSettings() override;

    /** File to tree. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Tree to file. */
    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& key) override;

    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    /** A new file object for the settings file in the user data folder, loaded from disk (a
        missing file gives an empty set). Without a data folder it neither loads nor saves. */
    static std::unique_ptr<juce::PropertiesFile> getPropertiesFile();

    /** The bound "globalparams" node (invalid when the root had none). */
    const juce::ValueTree& getTree() const noexcept { return tree; }

    /** Number of live instances in the process. */
    static int getInstanceCount() noexcept { return instanceCount.load(); }

    //==============================================================================
    // Defaults and limits of the settings that the processor and the editor use.

    static constexpr bool defaultTooltips = true;
    static constexpr bool defaultCycleAllPresets = false;
    static constexpr double defaultGuiScale = 125.0; // percent
    static constexpr double defaultTuning = 440.0;   // Hz
    static constexpr const char* defaultColourScheme = "bright";
    static constexpr double defaultGuiRate = 30.0; // per second

    /** Bounds of typed values on the settings page. */
    static constexpr double minGuiScale = 25.0, maxGuiScale = 500.0;
    static constexpr double minGuiRate = 1.0, maxGuiRate = 250.0;

    /** Writes, without undo, the default of each of "tooltips", "cycleallpresets", "guiscale",
        "tuning", "guicolorscheme" and "guirate" (in that order) that the node lacks; values already
        present, from the settings file, are kept. */
    static void writeMissingDefaults (juce::ValueTree& globalParams);

    /** Applies a "tuning" value to the process-wide A4 reference: read in single precision and
        limited to 400..500 Hz; unreadable (NaN) selects 440 Hz. The setting itself is not changed.
        Returns the reference now in use. Message thread. */
    static double applyTuning (const juce::var& tuningSetting);

    /** Timer interval in ms for a "guirate" value: 1000 / min (rate, 250), truncated, at least 1;
        1000 ms for a rate below 1 or an unreadable (NaN) one. 30 -> 33, 60 -> 16, 250+ -> 4. */
    static int timerIntervalForGuiRate (const juce::var& guiRateSetting) noexcept;

private:
    juce::ValueTree tree;
    const juce::CriticalSection* const treeLock;

    static std::atomic<int> instanceCount;

    // Created by the first instance and deleted by the last, both under the message-manager lock.
    static juce::PropertiesFile* sharedFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlobalSettings)
};

} // namespace plkv
