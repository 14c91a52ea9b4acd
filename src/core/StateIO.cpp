// State save and load, preset files and editor requests of PluginProcessor.

#include "core/Keys.h"
#include "core/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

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
    // Structural limits of a state that is read at all. Real states hold a few hundred nodes;
    // the limits keep hostile input from exhausting the stack or taking quadratic time to merge.
    constexpr int maxTreeDepth = 64;
    constexpr int maxArrayDepth = 16;
    constexpr int maxNodes = 8192;
    constexpr int maxPropertiesPerNode = 1024;
    constexpr int maxTotalProperties = 262144;
    constexpr size_t maxNameLength = 255;

    /** Node types and property names that the XML writer and reader carry unchanged: a letter or
        '_' first, then letters, digits, '_', '-' and '.'. Every key of this program qualifies; a
        name from a binary state outside this set would make the next saved state unreadable. */
    bool isAcceptableName (const char* p, size_t n) noexcept
    {
        if (n == 0 || n > maxNameLength)
            return false;

        auto isLetter = [] (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
        auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };

        if (! (isLetter (p[0]) || p[0] == '_'))
            return false;

        for (size_t i = 1; i < n; ++i)
            if (! (isLetter (p[i]) || isDigit (p[i]) || p[i] == '_' || p[i] == '-' || p[i] == '.'))
                return false;

        return true;
    }

    bool isAcceptableName (const juce::String& name)
    {
        return isAcceptableName (name.toRawUTF8(), name.getNumBytesAsUTF8());
    }

    /** Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF, no NUL. */
    bool isValidUtf8 (const juce::uint8* p, size_t n) noexcept
    {
        size_t i = 0;

        while (i < n)
        {
            const auto c = p[i];

            if (c == 0)
                return false;

            if (c < 0x80)
            {
                ++i;
                continue;
            }

            int extra = 0;
            juce::uint32 cp = 0;

            if (c >= 0xC2 && c <= 0xDF)
            {
                extra = 1;
                cp = c & 0x1Fu;
            }
            else if (c >= 0xE0 && c <= 0xEF)
            {
                extra = 2;
                cp = c & 0x0Fu;
            }
            else if (c >= 0xF0 && c <= 0xF4)
            {
                extra = 3;
                cp = c & 0x07u;
            }
            else
            {
                return false;
            }

            if (n - i <= static_cast<size_t> (extra))
                return false;

            for (int k = 1; k <= extra; ++k)
            {
                const auto cc = p[i + static_cast<size_t> (k)];

                if ((cc & 0xC0) != 0x80)
                    return false;

                cp = (cp << 6) | (cc & 0x3Fu);
            }

            if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF
                || (cp >= 0xD800 && cp <= 0xDFFF))
                return false;

            i += static_cast<size_t> (extra) + 1;
        }

        return true;
    }

    //==============================================================================
    /*  Walks the framework's binary value-tree stream exactly as juce::ValueTree::readFromStream
        consumes it, without building anything, and accepts only complete, well-formed data within
        the limits. The framework's reader trusts its counts (it reserves storage for any child
        count, allocates any binary size and returns a partial tree from truncated data), so it
        only ever sees data that has passed here.
    */
    class BinaryStateValidator
    {
    public:
        BinaryStateValidator (const juce::uint8* d, size_t n) noexcept : data (d), size (n) {}

        bool isValidTree() noexcept { return readTree (0); }

    private:
        const juce::uint8* data;
        size_t size;
        size_t pos = 0;
        int nodes = 0;
        int totalProperties = 0;

        size_t remaining() const noexcept { return size - pos; }

        bool readByte (juce::uint8& b) noexcept
        {
            if (pos >= size)
                return false;

            b = data[pos++];
            return true;
        }

        bool skip (size_t n) noexcept
        {
            if (n > remaining())
                return false;

            pos += n;
            return true;
        }

        // Mirrors InputStream::readCompressedInt: a size byte (bit 7 = negative, low bits = byte
        // count up to 4), then that many little-endian bytes.
        bool readCompressedInt (juce::int64& v) noexcept
        {
            juce::uint8 sizeByte = 0;

            if (! readByte (sizeByte))
                return false;

            const int numBytes = sizeByte & 0x7f;

            if (numBytes > 4 || static_cast<size_t> (numBytes) > remaining())
                return false;

            juce::uint32 u = 0;

            for (int i = 0; i < numBytes; ++i)
                u |= static_cast<juce::uint32> (data[pos++]) << (8 * i);

            // The framework negates the value read as a signed 32-bit number; reject what that
            // cannot represent as well as every negative count or size below.
            const auto asSigned = static_cast<juce::int64> (static_cast<juce::int32> (u));
            v = (sizeByte & 0x80) != 0 ? -asSigned : asSigned;
            return v >= std::numeric_limits<juce::int32>::min() && v <= std::numeric_limits<juce::int32>::max();
        }

        bool readCount (juce::int64& v) noexcept
        {
            return readCompressedInt (v) && v >= 0;
        }

        // A zero-terminated name (node type or property name).
        bool readName() noexcept
        {
            const auto* start = data + pos;
            const auto* end = static_cast<const juce::uint8*> (std::memchr (start, 0, remaining()));

            if (end == nullptr)
                return false;

            const auto length = static_cast<size_t> (end - start);

            // The framework skips the value of an unnamed property and loses its place in the
            // stream; an empty type ends the tree. Either way the data is corrupt.
            if (! isAcceptableName (reinterpret_cast<const char*> (start), length))
                return false;

            pos += length + 1;
            return true;
        }

        bool readVar (int arrayDepth) noexcept
        {
            juce::int64 numBytes = 0;

            if (! readCompressedInt (numBytes) || numBytes < 0)
                return false;

            if (numBytes == 0)
                return true; // void

            juce::uint8 marker = 0;

            if (! readByte (marker))
                return false;

            const auto payload = static_cast<size_t> (numBytes - 1);

            switch (marker)
            {
                case 1: return payload == 4 && skip (4);                // int
                case 2:
                case 3: return payload == 0;                            // bool
                case 4:
                case 6: return payload == 8 && skip (8);                // double, int64
                case 5:                                                 // string: UTF-8 and its terminating zero
                {
                    if (payload < 1 || payload > remaining() || data[pos + payload - 1] != 0)
                        return false;

                    const bool ok = isValidUtf8 (data + pos, payload - 1);
                    pos += payload;
                    return ok;
                }
                case 7:                                                 // array
                {
                    if (arrayDepth >= maxArrayDepth || payload > remaining())
                        return false;

                    const auto end = pos + payload;
                    juce::int64 count = 0;

                    if (! readCount (count) || static_cast<juce::uint64> (count) > remaining())
                        return false;

                    for (juce::int64 i = 0; i < count; ++i)
                        if (! readVar (arrayDepth + 1))
                            return false;

                    return pos == end;
                }
                default:                                                // binary, undefined, unknown: skipped
                    return skip (payload);
            }
        }

        bool readTree (int depth) noexcept
        {
            if (depth > maxTreeDepth || ++nodes > maxNodes)
                return false;

            if (! readName())
                return false;

            juce::int64 numProperties = 0;

            if (! readCount (numProperties) || numProperties > maxPropertiesPerNode)
                return false;

            totalProperties += static_cast<int> (numProperties);

            if (totalProperties > maxTotalProperties)
                return false;

            for (juce::int64 i = 0; i < numProperties; ++i)
                if (! readName() || ! readVar (0))
                    return false;

            juce::int64 numChildren = 0;

            if (! readCount (numChildren) || static_cast<juce::uint64> (numChildren) > remaining())
                return false;

            for (juce::int64 i = 0; i < numChildren; ++i)
                if (! readTree (depth + 1))
                    return false;

            return true;
        }
    };

    //==============================================================================
    const juce::uint8* findBytes (const juce::uint8* from, const juce::uint8* end, const char* pattern) noexcept
    {
        const auto len = std::strlen (pattern);

        for (auto* p = from; p + len <= end; ++p)
            if (std::memcmp (p, pattern, len) == 0)
                return p;

        return nullptr;
    }

    /*  The names the framework's parser takes from one start tag (the bytes between '<' and
        '>'), read as it reads them: the element's and each attribute's name must be valid XML
        names, which the parser's element and attribute constructors take for granted. A tag the
        parser refuses by itself (no name, no '=', no quotes) passes here. */
    bool tagNamesAreValid (const juce::uint8* from, const juce::uint8* to)
    {
        if (std::memchr (from, '<', static_cast<size_t> (to - from)) != nullptr)
            return false;

        const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (from), static_cast<int> (to - from));
        auto p = text.getCharPointer();

        const auto isNameCharacter = [] (juce::juce_wchar ch) {
            if (ch < 128)
                return juce::CharacterFunctions::isLetterOrDigit (ch) || ch == '_' || ch == '-' || ch == ':' || ch == '.';

            return ch >= 160 && juce::CharacterFunctions::isLetterOrDigit (ch);
        };

        const auto readName = [&] {
            const auto start = p;

            while (! p.isEmpty() && isNameCharacter (*p))
                ++p;

            return juce::String (start, p);
        };

        p.incrementToEndOfWhitespace();
        const auto tagName = readName();

        if (tagName.isEmpty())
            return true;

        if (! juce::XmlElement::isValidXmlName (tagName))
            return false;

        for (;;)
        {
            p.incrementToEndOfWhitespace();

            if (p.isEmpty() || *p == '/' || ! isNameCharacter (*p))
                return true;

            if (! juce::XmlElement::isValidXmlName (readName()))
                return false;

            p.incrementToEndOfWhitespace();

            if (*p != '=')
                return true;

            ++p;
            p.incrementToEndOfWhitespace();
            const auto quote = *p;

            if (quote != '"' && quote != '\'')
                return true;

            ++p;

            while (! p.isEmpty() && *p != quote)
                ++p;

            if (p.isEmpty())
                return true;

            ++p;
        }
    }

    /*  Conservative scan of XML markup before the framework's recursive parser sees it: the
        nesting of elements stays within the depth limit, every name is a valid XML name, and
        nothing but comments, CDATA and processing instructions follows "<!" or "<?" (a state never
        has a DTD, and a DTD's entities could expand without bound).
    */
    bool hasAcceptableXmlStructure (const juce::uint8* p, size_t n)
    {
        const auto* end = p + n;
        int depth = 0;

        for (const auto* c = p; c < end;)
        {
            if (*c != '<')
            {
                ++c;
                continue;
            }

            if (c + 1 >= end)
                return false;

            const auto next = c[1];

            if (next == '?')
            {
                const auto* close = findBytes (c + 2, end, "?>");

                if (close == nullptr)
                    return false;

                c = close + 2;
                continue;
            }

            if (next == '!')
            {
                const char* closing = nullptr;

                if (findBytes (c, std::min (end, c + 4), "<!--") == c)
                    closing = "-->";
                else if (findBytes (c, std::min (end, c + 9), "<![CDATA[") == c)
                    closing = "]]>";
                else
                    return false;

                const auto* close = findBytes (c + 2, end, closing);

                if (close == nullptr)
                    return false;

                c = close + std::strlen (closing);
                continue;
            }

            if (next == '/')
            {
                depth = std::max (0, depth - 1);
                const auto* close = static_cast<const juce::uint8*> (std::memchr (c, '>', static_cast<size_t> (end - c)));

                if (close == nullptr)
                    return false;

                c = close + 1;
                continue;
            }

            if (++depth > maxTreeDepth)
                return false;

            // The tag runs to the first '>' outside a quoted attribute value.
            juce::uint8 quote = 0;
            const auto* t = c + 1;

            for (; t < end; ++t)
            {
                if (quote != 0)
                {
                    if (*t == quote)
                        quote = 0;
                }
                else if (*t == '"' || *t == '\'')
                {
                    quote = *t;
                }
                else if (*t == '>')
                {
                    break;
                }
            }

            if (t >= end || ! tagNamesAreValid (c + 1, t))
                return false;

            if (t[-1] == '/')
                --depth;

            c = t + 1;
        }

        return true;
    }

    /** Counts elements and attributes against the limits and drops text elements, which a value
        tree cannot hold. Iterative, so the element depth costs no stack. */
    bool prepareXmlForTree (juce::XmlElement& root)
    {
        int elements = 0;
        int attributes = 0;
        std::vector<juce::XmlElement*> pending { &root };

        while (! pending.empty())
        {
            auto* e = pending.back();
            pending.pop_back();

            if (++elements > maxNodes)
                return false;

            const int n = e->getNumAttributes();

            if (n > maxPropertiesPerNode)
                return false;

            attributes += n;

            if (attributes > maxTotalProperties)
                return false;

            if (! isAcceptableName (e->getTagName()))
                return false;

            // This also keeps out "base64:" names, which the framework reads as binary values.
            for (int i = 0; i < n; ++i)
                if (! isAcceptableName (e->getAttributeName (i)))
                    return false;

            e->deleteAllTextElements();

            for (auto* child : e->getChildIterator())
                pending.push_back (child);
        }

        return true;
    }

    juce::ValueTree readXmlState (const juce::uint8* p, size_t n)
    {
        if (! isValidUtf8 (p, n) || ! hasAcceptableXmlStructure (p, n))
            return {};

        const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (p), static_cast<int> (n));
        juce::XmlDocument document (text);
        auto xml = document.getDocumentElement();

        if (xml == nullptr || ! prepareXmlForTree (*xml))
            return {};

        return juce::ValueTree::fromXml (*xml);
    }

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
juce::ValueTree PluginProcessor::readStateTree (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0 || numBytes > maxStateBytes)
        return {};

    const auto* bytes = static_cast<const juce::uint8*> (data);

    if (numBytes >= 5 && std::memcmp (bytes, "<?xml", 5) == 0)
        return readXmlState (bytes, numBytes);

    if (! BinaryStateValidator (bytes, numBytes).isValidTree())
        return {};

    juce::MemoryInputStream in (data, numBytes, false);
    return juce::ValueTree::readFromStream (in);
}

bool PluginProcessor::hasValidMagic (const juce::ValueTree& tree)
{
    return tree.isValid() && tree.hasProperty (GK::magic) && tree.getProperty (GK::magic).toString() == productMagic;
}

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
        if (slot->processor != this || ! slot->tree.isValid() || slot->range == nullptr)
            continue;

        // The slot's node in the other tree: the same path of (type, occurrence among same-type
        // siblings) from the root as in the live tree.
        std::vector<PathStep> path;

        for (auto node = slot->tree; node.isValid(); node = node.getParent())
        {
            const auto parent = node.getParent();
            int occurrence = 0;

            if (parent.isValid())
                for (int i = 0, n = parent.indexOf (node); i < n; ++i)
                    if (parent.getChild (i).getType() == node.getType())
                        ++occurrence;

            path.insert (path.begin(), { node.getType(), occurrence });
        }

        if (slot->tree.getRoot() != state)
            continue;

        auto target = findByPath (stateLikeTree, path, path.size());

        if (! target.isValid() || ! target.hasProperty (slot->key))
            continue;

        // Only a value that is no finite float changes. A finite value outside the range stays:
        // products store such values on purpose (a knee of 0 below a range that starts at 0.001).
        const auto number = static_cast<double> (target.getProperty (slot->key));

        if (! (std::isfinite (number) && std::abs (number) <= static_cast<double> (std::numeric_limits<float>::max())))
            target.setProperty (slot->key, static_cast<double> (slot->range->limitValue (number)), nullptr);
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
        if (slot->processor == nullptr || slot->tree.isValid())
            continue;

        const auto fallback = slot->defaultValue.load();

        if (! std::equal_to<float>() (slot->value.exchange (fallback), fallback))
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
