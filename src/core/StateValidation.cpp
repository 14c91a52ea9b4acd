// Reading a state from bytes for PluginProcessor: untrusted binary and XML data is checked to be
// complete, well formed and within limits before the framework's parsers see it.

#include "core/Keys.h"
#include "core/PluginProcessor.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace plkv
{

using GK = GlobalKeySet;

namespace
{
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

} // namespace plkv
