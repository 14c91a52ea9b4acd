#pragma once

// Notices JUCE's logged assertions in this process. A build with JUCE_LOG_ASSERTIONS writes every
// failed jassert as one line "JUCE Assertion failure in <file>:<line>" through juce::Logger, which
// without a logger of its own goes to std::cerr. Every copy of JUCE in the process writes there:
// the program's own and that of a plug-in it hosts (a plug-in carries a private copy of JUCE, but
// shares the C++ runtime and so std::cerr). The watch sits between std::cerr and its buffer, passes
// everything through and hands each assertion line to a handler on the thread that logged it.

#include <atomic>
#include <cstring>
#include <functional>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

namespace testhost
{

class JuceAssertionWatch : private std::streambuf
{
public:
    using Handler = std::function<void (const std::string& line)>;

    static constexpr const char* marker = "JUCE Assertion failure";

    /** Installs itself on std::cerr until destroyed. */
    explicit JuceAssertionWatch (Handler onAssertion) : handler (std::move (onAssertion)), original (std::cerr.rdbuf())
    {
        std::cerr.rdbuf (this);
    }

    ~JuceAssertionWatch() override
    {
        std::cerr.flush();
        std::cerr.rdbuf (original);
    }

    /** Assertions seen so far. */
    int count() const noexcept { return seen.load(); }

    JuceAssertionWatch (const JuceAssertionWatch&) = delete;
    JuceAssertionWatch& operator= (const JuceAssertionWatch&) = delete;

private:
    /** Text a thread wrote since its last line end: threads write their lines piecewise. */
    static std::string& pendingText()
    {
        thread_local std::string text;
        return text;
    }

    int overflow (int c) override
    {
        if (c == traits_type::eof())
            return traits_type::not_eof (c);

        const char ch = traits_type::to_char_type (c);
        append (&ch, 1);
        return c;
    }

    std::streamsize xsputn (const char* s, std::streamsize n) override
    {
        append (s, static_cast<size_t> (n));
        return n;
    }

    int sync() override
    {
        // std::cerr is unit-buffered: a flush follows every output operation, and JUCE writes an
        // assertion's text in one of them.
        passOn (pendingText());
        return 0;
    }

    void append (const char* s, size_t n)
    {
        auto& text = pendingText();

        while (n > 0)
        {
            const auto* end = static_cast<const char*> (std::memchr (s, '\n', n));
            const size_t part = end != nullptr ? static_cast<size_t> (end - s) + 1 : n;
            text.append (s, part);
            s += part;
            n -= part;

            if (end != nullptr)
                passOn (text);
        }
    }

    void passOn (std::string& text)
    {
        if (text.empty())
            return;

        {
            const std::lock_guard<std::mutex> lock (mutex);
            original->sputn (text.data(), static_cast<std::streamsize> (text.size()));
            original->pubsync();
        }

        const bool isAssertion = text.find (marker) != std::string::npos;
        std::string line;
        line.swap (text);

        if (isAssertion)
        {
            ++seen;

            while (! line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();

            if (handler)
                handler (line);
        }
    }

    Handler handler;
    std::streambuf* original;
    std::mutex mutex;
    std::atomic<int> seen { 0 };
};

} // namespace testhost
