#pragma once

// Notices JUCE's logged assertions in this process. A build with JUCE_LOG_ASSERTIONS writes every
// failed jassert as one line "JUCE Assertion failure in <file>:<line>" through juce::Logger.
//
// - This program's own copy of JUCE logs through a logger the watch installs: its assertions are
//   told apart as the host's own.
// - A hosted plug-in carries a private copy of JUCE whose logger writes to std::cerr (the C++
//   runtime, and so std::cerr, is shared). The watch sits between std::cerr and its buffer, passes
//   everything through and notices the assertion lines in it.
//
// Every assertion reaches the handler on the thread that logged it.

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

namespace testhost
{

class JuceAssertionWatch : private std::streambuf,
                           private juce::Logger
{
public:
    /** Whether an assertion came from this program's JUCE or from a hosted plug-in's. */
    enum class Origin
    {
        host,
        plugin
    };

    /** Gets every assertion; returns false for one it tolerates, which is then neither counted
        nor (when it is this program's own) shown. */
    using Handler = std::function<bool (const std::string& line, Origin origin)>;

    static constexpr const char* marker = "JUCE Assertion failure";

    /** Installs itself on std::cerr and as JUCE's logger until destroyed. */
    explicit JuceAssertionWatch (Handler onAssertion) : handler (std::move (onAssertion)), original (std::cerr.rdbuf())
    {
        std::cerr.rdbuf (this);
        juce::Logger::setCurrentLogger (this);
    }

    ~JuceAssertionWatch() override
    {
        if (juce::Logger::getCurrentLogger() == this)
            juce::Logger::setCurrentLogger (nullptr);

        std::cerr.flush();
        std::cerr.rdbuf (original);
    }

    /** Assertions seen so far, tolerated ones aside. */
    int count() const noexcept { return seen.load(); }

    JuceAssertionWatch (const JuceAssertionWatch&) = delete;
    JuceAssertionWatch& operator= (const JuceAssertionWatch&) = delete;

    //==============================================================================
    /*  What JUCE's hosting code asserts about JUCE's own plug-in wrappers, which neither a plug-in
        nor its host can change. Only this program's JUCE raises them, as a host:

        - JUCE's VST3 wrapper on Linux runs the plug-in's messages on a thread of its own until an
          editor attaches the host's run loop, and reports latency and parameter-info changes
          (restartComponent) from there; JUCE's VST3 host asserts that it is called on its own
          message thread.
        - JUCE's LV2 host reads scale-point labels as ASCII text while it loads a plug-in: a label
          in UTF-8 (the filter-band position "in + out −") trips its String check.
        - JUCE's LV2 host asserts that its state calls come from its message thread, while LV2
          lets hosts save and restore states on any thread (and hosts do: project loads on workers,
          a validator's background-thread state test). A test that makes such calls marks its
          thread with ScopedStateCallsOffTheMessageThread.

        A program that hosts plug-ins tolerates exactly these (and says so through
        hostsPlugins()); every other assertion counts.
    */
    static bool isHostingLimitation (const std::string& line)
    {
        if (line.find ("juce_VST3PluginFormat.cpp:3635") != std::string::npos)
            return true;

        if (lv2Loads() > 0 && line.find ("juce_String.cpp:315") != std::string::npos)
            return true;

        return offThreadStateCalls() > 0
               && (line.find ("juce_LV2PluginFormat.cpp:4525") != std::string::npos
                   || line.find ("juce_LV2PluginFormat.cpp:4606") != std::string::npos);
    }

    /** Set by programs that host plug-ins: they tolerate the hosting limitations above. */
    static std::atomic<bool>& hostsPlugins() noexcept
    {
        static std::atomic<bool> hosting { false };
        return hosting;
    }

    /** True for an assertion that this program tolerates: one of the hosting limitations, raised
        by this program's own JUCE while it hosts plug-ins. */
    static bool isTolerated (const std::string& line, Origin origin)
    {
        return origin == Origin::host && hostsPlugins().load() && isHostingLimitation (line);
    }

    /** Marks the calling thread as loading an LV2 plug-in while alive. */
    class ScopedLv2Load
    {
    public:
        ScopedLv2Load() noexcept { ++lv2Loads(); }
        ~ScopedLv2Load() { --lv2Loads(); }

        ScopedLv2Load (const ScopedLv2Load&) = delete;
        ScopedLv2Load& operator= (const ScopedLv2Load&) = delete;
    };

    /** Marks the calling thread as making an LV2 host's state calls off its message thread while
        alive. */
    class ScopedStateCallsOffTheMessageThread
    {
    public:
        ScopedStateCallsOffTheMessageThread() noexcept { ++offThreadStateCalls(); }
        ~ScopedStateCallsOffTheMessageThread() { --offThreadStateCalls(); }

        ScopedStateCallsOffTheMessageThread (const ScopedStateCallsOffTheMessageThread&) = delete;
        ScopedStateCallsOffTheMessageThread& operator= (const ScopedStateCallsOffTheMessageThread&) = delete;
    };

private:
    static int& lv2Loads() noexcept
    {
        thread_local int loads = 0;
        return loads;
    }

    static int& offThreadStateCalls() noexcept
    {
        thread_local int calls = 0;
        return calls;
    }

    /** Text a thread wrote since its last line end: threads write their lines piecewise. */
    static std::string& pendingText()
    {
        thread_local std::string text;
        return text;
    }

    // juce::Logger: this program's JUCE.
    void logMessage (const juce::String& message) override
    {
        if (message.contains (marker))
            report (message.toStdString(), Origin::host);
        else
            std::cerr << message << std::endl; // as JUCE's own output does
    }

    // std::streambuf: everything written to std::cerr.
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

        std::string line;
        line.swap (text);

        if (line.find (marker) != std::string::npos)
            report (line, Origin::plugin);
    }

    void report (std::string line, Origin origin)
    {
        while (! line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();

        if (handler && ! handler (line, origin))
            return;

        ++seen;

        if (origin == Origin::host)
        {
            // Shown like any other line of the error output (a plug-in's went through already).
            const std::lock_guard<std::mutex> lock (mutex);
            const auto shown = line + "\n";
            original->sputn (shown.data(), static_cast<std::streamsize> (shown.size()));
            original->pubsync();
        }
    }

    Handler handler;
    std::streambuf* original;
    std::mutex mutex;
    std::atomic<int> seen { 0 };
};

} // namespace testhost
