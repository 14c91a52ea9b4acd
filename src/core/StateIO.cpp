// State save and load, preset files and editor requests of PluginProcessor.

#include "core/Keys.h"
#include "core/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace plkv
{

using GK = GlobalKeySet;

namespace
{
    // Root children that nothing in this program creates, dropped when a state carries them.
    const juce::Identifier valrangesType { "valranges" };
    const juce::Identifier stringtablesType { "stringtables" };

    // The user knob names belong to the knob feature; listed here because they are user text.
    const juce::Identifier knob1nameKey { "knob1name" };
    const juce::Identifier knob2nameKey { "knob2name" };
    const juce::Identifier knob3nameKey { "knob3name" };

    //==============================================================================
    /** Integer text as the framework's reader takes it (leading white space, optional sign,
        digits up to the first other character), kept in 64 bits and saturated instead of
        overflowing; an int when it fits. */
    juce::var integerFromText (const juce::String& text)
    {
        auto t = text.getCharPointer();

        while (! t.isEmpty() && juce::CharacterFunctions::isWhitespace (*t))
            ++t;

        bool negative = false;

        if (*t == '-' || *t == '+')
        {
            negative = *t == '-';
            ++t;
        }

        juce::uint64 magnitude = 0;
        constexpr auto cap = static_cast<juce::uint64> (std::numeric_limits<juce::int64>::max());

        while (! t.isEmpty() && juce::CharacterFunctions::isDigit (*t))
        {
            magnitude = std::min (cap, magnitude * 10 + static_cast<juce::uint64> (*t - '0'));
            ++t;
        }

        const auto value = negative ? -static_cast<juce::int64> (magnitude) : static_cast<juce::int64> (magnitude);

        if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
            return static_cast<int> (value);

        return value;
    }

    /** The numeric value for a text that consists only of "0123456789,. +-e" (1 to 63 characters),
        or void when the text is no such number. */
    juce::var numberFromText (const juce::String& text)
    {
        const int length = text.length();

        if (length < 1 || length > 63 || ! text.containsOnly ("0123456789,. +-e"))
            return {};

        if (text.containsAnyOf (".,e"))
            return text.getDoubleValue();

        return integerFromText (text);
    }

    void restoreNumbers (juce::ValueTree& tree)
    {
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto key = tree.getPropertyName (i);
            const auto& value = tree.getProperty (key);

            // Only text can need restoring; typed values (binary states) are already numbers and
            // would only lose precision on a trip through text.
            if (! value.isString() || PluginProcessor::isTextProperty (key))
                continue;

            const auto number = numberFromText (value.toString());

            if (! number.isVoid())
                tree.setProperty (key, number, nullptr);
        }

        for (auto child : tree)
            restoreNumbers (child);
    }

    /** Path step of a node: its type and its occurrence among same-type siblings. */
    struct PathStep
    {
        juce::Identifier type;
        int occurrence;
    };

    /** The node of `root`'s tree at the path's steps [0, count), or an invalid tree. */
    juce::ValueTree findByPath (const juce::ValueTree& root, const std::vector<PathStep>& path, size_t count)
    {
        if (path.empty() || count == 0 || ! root.hasType (path.front().type))
            return {};

        auto node = root;

        for (size_t i = 1; i < count; ++i)
        {
            int seen = 0;
            juce::ValueTree next;

            for (const auto& child : node)
            {
                if (child.getType() != path[i].type)
                    continue;

                if (seen++ == path[i].occurrence)
                {
                    next = child;
                    break;
                }
            }

            if (! next.isValid())
                return {};

            node = next;
        }

        return node;
    }

    struct ScopedAtomicFlag
    {
        explicit ScopedAtomicFlag (std::atomic<bool>& f) noexcept : flag (f) { flag = true; }
        ~ScopedAtomicFlag() { flag = false; }
        std::atomic<bool>& flag;
    };
} // namespace

//==============================================================================
void PluginProcessor::removeChildrenOfTypeRecursive (juce::ValueTree& tree, const juce::Identifier& type)
{
    if (tree.hasType (type) && tree.getParent().isValid())
    {
        tree.getParent().removeChild (tree, nullptr);
        return;
    }

    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        auto child = tree.getChild (i);
        removeChildrenOfTypeRecursive (child, type);
    }
}

void PluginProcessor::removePropertyRecursive (juce::ValueTree& tree, const juce::Identifier& key)
{
    tree.removeProperty (key, nullptr);

    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        auto child = tree.getChild (i);
        removePropertyRecursive (child, key);
    }
}

void PluginProcessor::stripTransientParts (juce::ValueTree& tree)
{
    // Every such child, not only the first: a second "guievents" would otherwise take the first
    // one's place and carry editor requests into the live tree.
    for (const auto* type : { &valrangesType, &GK::guievents, &stringtablesType, &GK::globalparams })
        for (int i = tree.getNumChildren(); --i >= 0;)
            if (tree.getChild (i).hasType (*type))
                tree.removeChild (i, nullptr);

    removeChildrenOfTypeRecursive (tree, GK::vd);
    removePropertyRecursive (tree, GK::vd);
    removePropertyRecursive (tree, GK::presetundotimestamp);
}

bool PluginProcessor::isTextProperty (const juce::Identifier& key)
{
    static const juce::Identifier* const textKeys[] = {
        &GK::progname, &GK::presetdesc, &GK::nam, &knob1nameKey, &knob2nameKey, &knob3nameKey,
        &GK::filepath, &GK::guicolorscheme, &GK::lastexportfolder, &GK::magic, &GK::version,
        &GK::pluginversion,
    };

    for (const auto* k : textKeys)
        if (*k == key)
            return true;

    return false;
}

void PluginProcessor::limitSlotValues (juce::ValueTree& stateLikeTree) const
{
    for (const auto* slot : hostParams)
    {
        const auto b = slot->binding();

        if (b->processor != this || ! b->tree.isValid() || b->range == nullptr)
            continue;

        // The slot's node in the other tree: the same path of (type, occurrence among same-type
        // siblings) from the root as in the live tree.
        std::vector<PathStep> path;

        for (auto node = b->tree; node.isValid(); node = node.getParent())
        {
            const auto parent = node.getParent();
            int occurrence = 0;

            if (parent.isValid())
                for (int i = 0, n = parent.indexOf (node); i < n; ++i)
                    if (parent.getChild (i).getType() == node.getType())
                        ++occurrence;

            path.insert (path.begin(), { node.getType(), occurrence });
        }

        if (b->tree.getRoot() != state)
            continue;

        auto target = findByPath (stateLikeTree, path, path.size());

        if (! target.isValid() || ! target.hasProperty (b->key))
            continue;

        // Only a value that is no finite float changes. A finite value outside the range stays:
        // products store such values on purpose (a knee of 0 below a range that starts at 0.001).
        const auto number = static_cast<double> (target.getProperty (b->key));

        if (! (std::isfinite (number) && std::abs (number) <= static_cast<double> (std::numeric_limits<float>::max())))
            target.setProperty (b->key, static_cast<double> (b->range->limitValue (number)), nullptr);
    }
}

void PluginProcessor::mergeStateTree (juce::ValueTree& destination, const juce::ValueTree& source, juce::UndoManager* undo)
{
    if (! destination.isValid() || ! source.isValid())
        return;

    // Pre-order walk of the source with an explicit stack; each entry carries its node's path.
    struct Entry
    {
        juce::ValueTree node;
        std::vector<PathStep> path;
    };

    std::vector<Entry> stack;
    stack.push_back ({ source, { { source.getType(), 0 } } });

    std::vector<std::pair<juce::Identifier, int>> typeCounts;
    std::vector<Entry> children;

    while (! stack.empty())
    {
        auto entry = std::move (stack.back());
        stack.pop_back();

        const auto& node = entry.node;
        const auto& path = entry.path;

        // Children's paths: the occurrence counts earlier siblings of the same type only.
        typeCounts.clear();
        children.clear();

        for (const auto& child : node)
        {
            auto found = std::find_if (typeCounts.begin(), typeCounts.end(),
                                       [&] (const auto& tc) { return tc.first == child.getType(); });

            if (found == typeCounts.end())
                found = typeCounts.insert (typeCounts.end(), { child.getType(), 0 });

            auto childPath = path;
            childPath.push_back ({ child.getType(), found->second++ });
            children.push_back ({ child, std::move (childPath) });
        }

        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back (std::move (*it));

        // Looked up afresh for every node: listeners may change the destination meanwhile.
        if (auto target = findByPath (destination, path, path.size()); target.isValid())
        {
            for (int i = 0; i < node.getNumProperties(); ++i)
            {
                const auto key = node.getPropertyName (i);
                target.setProperty (key, node.getProperty (key), undo);
            }

            continue;
        }

        if (path.size() < 2)
            continue;

        if (auto parent = findByPath (destination, path, path.size() - 1); parent.isValid())
        {
            juce::ValueTree added (node.getType());

            for (int i = 0; i < node.getNumProperties(); ++i)
            {
                const auto key = node.getPropertyName (i);
                added.setProperty (key, node.getProperty (key), nullptr);
            }

            parent.appendChild (added, undo);
        }
    }
}

void PluginProcessor::sanitizeState (juce::ValueTree& tree)
{
    auto p = tree.getChildWithName (GK::params);

    if (p.isValid())
        for (const auto* key : { &GK::wrappertype, &GK::samplerate, &GK::numinch, &GK::numoutch, &GK::editorsopen, &GK::timestamp })
            p.removeProperty (*key, nullptr);

    // XML carries every value as text; numbers come back as numbers, user text stays text.
    if (saveStateAsXml)
        restoreNumbers (tree);
}

//==============================================================================
void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Hosts may ask from any thread; the tree lock keeps every other writer out meanwhile and
    // never waits for the message thread (see the class comment).
    const ScopedTreeLock treeLocked (*this);

    // What the host wrote and reads back from the slots belongs in the state, even when the timer
    // has not run since (a busy or blocked message thread).
    writePendingHostWrites();

    auto copy = state.createCopy();

    stripTransientParts (copy);
    sanitizeState (copy);

    copy.setProperty (GK::magic, productMagic, nullptr);
    copy.setProperty (GK::version, stateFormatVersion, nullptr);
    copy.setProperty (GK::pluginversion, pluginVersionText, nullptr);

    destData.reset();
    juce::MemoryOutputStream out (destData, false);

    if (saveStateAsXml)
    {
        if (auto xml = copy.createXml())
            xml->writeTo (out);
    }
    else
    {
        copy.writeToStream (out);
    }

    out.flush();
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Hosts may load from any thread; the tree lock keeps every other writer out meanwhile and
    // never waits for the message thread (see the class comment).
    const ScopedTreeLock treeLocked (*this);

    if (sizeInBytes > 0)
        loadStateFromData (data, static_cast<size_t> (sizeInBytes));
}

bool PluginProcessor::loadStateFromData (const void* data, size_t numBytes)
{
    const ScopedTreeLock treeLocked (*this);
    const bool bypassWasOn = isBypassParameterOn();

    auto loaded = readStateTree (data, numBytes);

    if (! hasValidMagic (loaded) || ! isStateAcceptable (loaded))
        return false;

    auto merged = defaultState.isValid() ? defaultState.createCopy() : juce::ValueTree();

    // A state never carries editor requests or settings: a loaded "exportprogram" would write any
    // file the user can write, a loaded "globalparams" would rewrite every instance's settings.
    stripTransientParts (loaded);
    sanitizeState (loaded);

    {
        const juce::ScopedValueSetter<bool> merging (stateMergeRunning, true);

        mergeStateTree (merged, loaded, nullptr);
        migrateLoadedState (merged);
        stripTransientParts (merged);

        // "nan", "inf" or "1e999" in a state must not reach a slot, and through it the host.
        limitSlotValues (merged);

        // Host writes still queued would otherwise reach the tree after the load and win over it
        // wherever the loaded value equals the tree's present one (the merge then changes nothing,
        // so the slot is not told). Written first, the merge overrides them and every slot reports
        // the loaded value when this call returns.
        writePendingHostWrites();

        // A preset never changes the bypass; setting it before the merge spares the host a
        // momentary bypass change.
        if (loadingPreset.load())
        {
            auto mergedParams = merged.getChildWithName (GK::params);

            if (mergedParams.isValid())
                mergedParams.setProperty (GK::bypass, bypassWasOn, nullptr);
        }

        mergeStateTree (state, merged, &undoManager);
    }

    afterStateLoaded();

    // A slot bound to no node mirrors nothing a state holds; without this a host write made before
    // the load would outlive it there. It reports its default, as in a fresh instance.
    for (auto* slot : hostParams)
    {
        {
            const auto b = slot->binding();

            if (b->processor == nullptr || b->tree.isValid())
                continue;

            const auto fallback = b->defaultValue.load();

            if (std::equal_to<float>() (b->value.exchange (fallback), fallback))
                continue;
        }

        queueHostNotification (slot->index, slot->getValue());
    }

    if (loadingPreset.load())
    {
        params.setProperty (GK::presetundotimestamp, undoManager.getTimeOfUndoTransaction().toMilliseconds(), &undoManager);
        params.setProperty (GK::bypass, bypassWasOn, nullptr);
    }
    else
    {
        undoManager.clearUndoHistory();
    }

    return true;
}

//==============================================================================
void PluginProcessor::loadPresetFile (const juce::File& file)
{
    if (loadingPreset.load())
        return;

    const ScopedAtomicFlag loading (loadingPreset);

    if (file == juce::File() || ! file.existsAsFile())
        return;

    const auto size = file.getSize();

    if (size <= 0 || static_cast<juce::uint64> (size) > maxStateBytes)
        return;

    juce::MemoryBlock bytes;

    {
        juce::FileInputStream in (file);

        if (! in.openedOk() || in.readIntoMemoryBlock (bytes, static_cast<ssize_t> (size)) != static_cast<size_t> (size))
            return;
    }

    if (! hasValidMagic (readStateTree (bytes.getData(), bytes.getSize())))
        return;

    // A preset refused by the product (a newer format) leaves the state as it was, its name included.
    if (! loadStateFromData (bytes.getData(), bytes.getSize()))
        return;

    const auto presets = getDataSubfolder (presetsFolderName);
    juce::String name;

    if (presets != juce::File() && file.isAChildOf (presets))
        name = file.withFileExtension ({}).getRelativePathFrom (presets).replaceCharacter ('\\', '/');
    else
        name = file.getFileNameWithoutExtension();

    params.setProperty (GK::progname, name, &undoManager);
}

void PluginProcessor::handleGuiEvent (juce::ValueTree& request)
{
    const auto path = request.getProperty (GK::filepath).toString();

    if (request.hasType (GK::exportprogram))
    {
        if (! juce::File::isAbsolutePath (path))
            return;

        const juce::File file (path);
        juce::MemoryBlock bytes;
        PluginProcessor::getStateInformation (bytes);

        // Through a temporary file beside it, so a failed write leaves the file as it was; a file
        // that cannot be written (no such folder, no permission) is refused quietly.
        {
            juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

            {
                juce::FileOutputStream out (temporary.getFile());

                if (out.failedToOpen() || ! out.write (bytes.getData(), bytes.getSize()))
                    return;

                out.flush();

                if (out.getStatus().failed())
                    return;
            }

            if (! temporary.overwriteTargetFileWithTemporary())
                return;
        }

        const auto initFile = getInitPresetFile();

        if (initFile != juce::File() && file.getFullPathName().equalsIgnoreCase (initFile.getFullPathName()))
            initState = state.createCopy();
    }
    else if (request.hasType (GK::loadprogram))
    {
        // Without a path there is nothing to wait for: entering the internal bypass would leave
        // the processor bypassed, since no load would ever release it.
        if (path.isEmpty())
            return;

        pendingPresetPath = path;
        bypassStage.internalBypass = true;
    }
}

} // namespace plkv
