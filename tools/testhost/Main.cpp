// tornel_testhost: loads a VST3 or LV2 build, renders a file or a generated signal through it
// and reports latency, parameters and processing time. Run with --help for the options.

#include "EditorScreenshot.h"
#include "JuceAssertionWatch.h"
#include "PluginHost.h"
#include "X11Session.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace
{

// Turns a command line into one hosted render or one offscreen screenshot, reports on stdout and
// answers with an exit status. main collects the arguments and catches the two error types;
// runChecked puts the assertion watch around everything else; parseArguments fills an Options
// value, and run carries it out. run loads the plug-in, applies state, preset and parameters in
// that order, prepares, renders, closes the editor and then saves what was asked for. Problems
// that stop the work travel as exceptions, while non-finite samples and logged assertions come
// back as status values once the work is done.
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
constexpr int exitNonFinite = 3;
constexpr int exitAssertions = 4;
// 1,048,576 samples, the largest value that --block and each entry of --block-pattern accept.
constexpr int maximumBlock = 1 << 20;
// 134,217,728 samples, about 46 minutes at 48 kHz and 512 MiB per float channel. It is a double so
// that parseLength can compare before it casts to int.
constexpr double maximumSamples = 1 << 27; // generated signals are held in memory whole

// Nothing ties this text to the code: a new option, default or limit in Options or parseArguments
// has to be repeated here by hand.
const char* const usageText = R"(usage: tornel_testhost PLUGIN [options]
       tornel_testhost --screenshot FILE.png [options]

PLUGIN is a .vst3 bundle, an .lv2 bundle folder, or a folder that holds exactly one of them.

Audio:
  --rate HZ                 sample rate (default 48000, or the input file's rate)
  --block N                 host block size (default 512)
  --block-pattern LIST      repeating host block sizes, e.g. 1,7,64,1000 (prepared for the largest)
  --random-blocks           random host block sizes from 1 to --block, seeded by --seed
  --channels N              main bus channels and generated signal channels (default 2)
  --double                  process in double precision when the plug-in supports it
  --realtime                process in real-time mode (default: offline rendering)
  --settle MS               after preparing, process silence with the message loop running
                            for MS milliseconds so that parameter and state changes land (default 150)
  --preroll LENGTH          silence processed before the signal, not written (default 0)

Input (a file or a generated signal):
  --input FILE.wav          render this file (its sample rate is used; no resampling)
  --signal KIND             sine, sweep, noise, impulse or silence
  --freq HZ                 sine frequency, sweep start (default 1000; sweep 20)
  --freq-end HZ             sweep end (default 20000)
  --level DBFS              peak level (default -6; impulse 0)
  --seed N                  noise and random block seed (default 1)
  --length LENGTH           signal length: 2s, 250ms or a sample count (default 1s)

Plug-in state and parameters (applied in this order):
  --state FILE              load a host state written by --save-state
  --preset FILE             load the plug-in's own state bytes (a preset file, or --save-preset output)
  --param NAME|INDEX=V      set a parameter to the normalised value V (0..1); repeatable.
                            INDEX counts the plug-in's own parameters, as --list-params shows.
                            In LV2 a write to "Bypass" also goes to the "enabled" port, which
                            JUCE's LV2 wrapper applies to the plug-in's bypass on every block
  --param-text NAME|INDEX=TEXT
                            set a parameter from a value text, e.g. "Input Gain=-6 dB"; repeatable

Editor:
  --open-editor SECONDS     show the plug-in's editor in a desktop window while rendering, and
                            keep it open (audio running) for at least SECONDS
  --control FOLDER          with --open-editor, for programs that drive the window: the editor
                            stays open until FOLDER/quit appears (SECONDS then only bound the time);
                            FOLDER/params always holds the plug-in's own parameters as lines
                            NAME<tab>VALUE<tab>TEXT and FOLDER/latency the latency it reports (in
                            samples); creating FOLDER/state-request writes the plug-in's own state
                            bytes to FOLDER/state and then removes the request
  --screenshot FILE.png     build the product's processor and editor inside this program (no
                            PLUGIN) and write the editor rendered offscreen as PNG; a signal
                            given is rendered through it first, with the editor open.
                            The user's settings are not touched. With --screenshot:
  --scale PERCENT           the editor scale, "guiscale" (25..800; default 125)
  --scheme NAME|FILE.xml    a colour scheme from the user's ColorSchemes folder, or a scheme file
  --preset FILE             (as above) loaded into the processor first
  --gallery                 picture the widget gallery (every toolkit widget bound to a scratch
                            tree) instead of the product's editor, at --scale
  --settings-page           picture the editor with its settings page open
  --analyser-options        picture the editor on the SPECTRUM page with its analyser options open
  --area X,Y,W,H            picture only this rectangle of the editor or gallery, in its base
                            pixels (at --scale 200 a 10,10,100,50 area is 200 x 100 pixels)

Output:
  --output FILE.wav         write the rendered main output (32-bit float WAV)
  --save-state FILE         write the host state after rendering
  --save-preset FILE        write the plug-in's own state bytes after rendering
  --list-params             print the plug-in's own parameters: index, name, value, value text
  --all-params              with --list-params, print every host parameter with its host index,
                            marking with '+' those the format adds (VST3 MIDI CC, LV2 "enabled")
  --help                    this text

Exit status: 0 success, 1 failure, 2 bad arguments, 3 non-finite samples in the output,
4 JUCE assertions logged (by this program or the plug-in, in builds that log them; JUCE's known
hosting limitations aside). Each such assertion is also appended to the file named by
TORNEL_ASSERTION_LOG when that is set.
)";

// Thrown for arguments that make no sense; main prints the message with a pointer to --help and
// returns 2. It can also come late, from makeInput or applyParameter, after files or the plug-in
// were loaded.
struct UsageError
{
    juce::String message;
};

// Thrown when a well-formed request cannot be carried out, such as an unreadable file; main prints
// the message and returns 1.
struct Failure
{
    juce::String message;
};

// The key is a parameter name or an index and stays text until the plug-in is loaded, because just
// the host can look it up. The value stays text as its reading depends on isText.
struct ParamSetting
{
    juce::String key, value;
    bool isText = false;
};

// The parsed command line. A default juce::File, an empty string or an empty optional means that
// the option was not given, which lets later code tell a default from an explicit choice. Lengths
// stay text because "2s" becomes a sample count only once the sample rate is known, perhaps from
// the input file.
struct Options
{
    juce::File plugin;
    std::optional<double> rate;
    int block = 512;
    std::vector<int> blockPattern;
    bool randomBlocks = false;
    int channels = 2;
    bool doublePrecision = false;
    bool realtime = false;
    int settleMs = 150;
    juce::String preroll;

    juce::File input;
    juce::String signal;
    std::optional<double> freq, freqEnd, level;
    std::uint32_t seed = 1;
    juce::String length = "1s";

    juce::File state, preset;
    std::vector<ParamSetting> params;

    juce::File output, saveState, savePreset;
    bool listParams = false, allParams = false;

    std::optional<double> openEditorSeconds;
    juce::File control;
    juce::File screenshot;
    std::optional<double> scalePercent;
    juce::String scheme;
    bool gallery = false;
    bool settingsPage = false;
    bool analyserOptions = false;
    std::optional<juce::Rectangle<int>> area;
};

// Accepts a number only if strtod consumes the whole trimmed text: "12x" stops at the x and gives
// nothing, "1e3" gives 1000. Infinity and NaN are refused too, so range checks on the result can
// rely on ordinary comparisons.
std::optional<double> tryNumber (const juce::String& text)
{
    const auto t = text.trim();
    char* end = nullptr;
    const auto v = std::strtod (t.toRawUTF8(), &end);

    if (t.isEmpty() || end == nullptr || *end != '\0' || ! std::isfinite (v))
        return std::nullopt;

    return v;
}

// The throwing form of tryNumber, for options whose value must be a number; the option's name goes
// into the message.
double parseNumber (const juce::String& option, const juce::String& text)
{
    if (const auto v = tryNumber (text))
        return *v;

    throw UsageError { option + " expects a number, got \"" + text + "\"" };
}

int parseInt (const juce::String& option, const juce::String& text, int minimum, int maximum)
{
    const auto t = text.trim();

    // Digits alone are allowed, so a sign or a decimal point is refused. Nine digits at most keep
    // the value at or below 999,999,999, which fits an int, before getIntValue converts it.
    if (t.isEmpty() || ! t.containsOnly ("0123456789") || t.length() > 9)
        throw UsageError { option + " expects a whole number, got \"" + text + "\"" };

    const auto v = t.getIntValue();

    if (v < minimum || v > maximum)
        throw UsageError { option + " must be between " + juce::String (minimum) + " and " + juce::String (maximum) };

    return v;
}

/** "X,Y,W,H": a rectangle of base pixels with a size. */
juce::Rectangle<int> parseArea (const juce::String& option, const juce::String& text)
{
    // An empty field counts as a part: "1,2,3,4," gives five and fails here, while "1,,3,4" gives
    // four and fails in parseInt.
    juce::StringArray parts;
    parts.addTokens (text, ",", {});

    if (parts.size() != 4)
        throw UsageError { option + " expects X,Y,W,H, got \"" + text + "\"" };

    // The limit keeps X + W and Y + H at 200,000 or less, far from int overflow. Position may be
    // 0, but width and height start at 1 so that the area is not empty.
    constexpr int limit = 100000;
    return { parseInt (option, parts[0], 0, limit), parseInt (option, parts[1], 0, limit), parseInt (option, parts[2], 1, limit),
             parseInt (option, parts[3], 1, limit) };
}

/** "2s", "2.5s", "250ms" or a plain sample count. */
int parseLength (const juce::String& option, const juce::String& text, double sampleRate)
{
    const auto t = text.trim().toLowerCase();
    std::optional<double> samples;

    // "ms" is tested before "s", since "250ms" ends in both. At 48 kHz "250ms" gives 12,000
    // samples and "2.5s" gives 120,000. An unreadable number becomes -1 and so a negative count,
    // which the check below refuses.
    if (t.endsWith ("ms"))
        samples = tryNumber (t.dropLastCharacters (2)).value_or (-1.0) * sampleRate / 1000.0;
    else if (t.endsWith ("s"))
        samples = tryNumber (t.dropLastCharacters (1)).value_or (-1.0) * sampleRate;
    else if (t.isNotEmpty() && t.containsOnly ("0123456789"))
        samples = tryNumber (t);

    if (! samples || *samples < 0.0)
        throw UsageError { option + " expects seconds (2s), milliseconds (250ms) or a sample count, got \"" + text + "\"" };

    // Compared while still a double, so the cast to int below cannot overflow.
    if (*samples > maximumSamples)
        throw UsageError { option + " is too long (at most " + juce::String ((int) maximumSamples) + " samples): " + text };

    // Rounds to the nearest sample: 1 ms at 44,100 Hz is 44.1 and becomes 44.
    return (int) std::llround (*samples);
}

ParamSetting parseParam (const juce::String& option, const juce::String& text, bool isText)
{
    // Splits at the first '=', so a value text may hold further ones. No '=' gives -1 and an empty
    // name gives 0; both are refused.
    const auto eq = text.indexOfChar ('=');

    if (eq <= 0)
        throw UsageError { option + " expects NAME=VALUE or INDEX=VALUE, got \"" + text + "\"" };

    return { text.substring (0, eq).trim(), text.substring (eq + 1).trim(), isText };
}

// Goes through the arguments once, then checks the combinations, all before any plug-in is loaded.
// A repeated option replaces its earlier value, except that --param, --param-text and
// --block-pattern add to their lists. The first problem found ends the parse with a UsageError.
Options parseArguments (const juce::StringArray& args)
{
    Options o;
    std::optional<juce::String> pluginPath;

    for (int i = 0; i < args.size(); ++i)
    {
        auto arg = args[i];
        std::optional<juce::String> inlineValue;

        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            // The first '=' ends the option name, so "--param=Gain=0.5" leaves "Gain=0.5" as the
            // value. Arguments without a leading "--" are not split, which keeps a plug-in path
            // with '=' whole.
            inlineValue = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
        }

        // Gives the option's value, either the inline one or the next argument, and in the latter
        // case moves the loop index past it. Call it once per option: a second call would swallow
        // another argument. The next argument is taken as it stands, even if it begins with "--".
        auto value = [&]() -> juce::String
        {
            if (inlineValue)
                return *inlineValue;

            if (i + 1 >= args.size())
                throw UsageError { arg + " needs a value" };

            return args[++i];
        };

        // For options without a value: being present means true, and "--double=1" is an error.
        auto flag = [&]
        {
            if (inlineValue)
                throw UsageError { arg + " takes no value" };
            return true;
        };

        if (arg == "--help" || arg == "-h")
        {
            // Ends the program in the middle of the parse. Arguments before --help have been
            // checked by then; those after it are not looked at.
            std::cout << usageText;
            std::exit (0);
        }
        else if (arg == "--rate")
        {
            const auto r = parseNumber (arg, value());
            if (r < 1000.0 || r > 768000.0)
                throw UsageError { "--rate must be between 1000 and 768000 Hz" };
            o.rate = r;
        }
        else if (arg == "--block")              o.block = parseInt (arg, value(), 1, maximumBlock);
        else if (arg == "--block-pattern")
        {
            // Each part must be a whole number from 1 to maximumBlock, so "1,,7" fails at its
            // empty part. An empty value adds nothing, and run then falls back to --block.
            for (const auto& part : juce::StringArray::fromTokens (value(), ",", ""))
                o.blockPattern.push_back (parseInt (arg, part, 1, maximumBlock));
        }
        else if (arg == "--random-blocks")      o.randomBlocks = flag();
        else if (arg == "--channels")
        {
            o.channels = parseInt (arg, value(), 1, 2);
        }
        else if (arg == "--double")             o.doublePrecision = flag();
        else if (arg == "--realtime")           o.realtime = flag();
        else if (arg == "--settle")             o.settleMs = parseInt (arg, value(), 0, 60000);
        else if (arg == "--preroll")            o.preroll = value();
        else if (arg == "--input")              o.input = juce::File::getCurrentWorkingDirectory().getChildFile (value());
        else if (arg == "--signal")
        {
            // Lower-cased before the comparison, which is case-sensitive, so "Sine" is accepted
            // and later code can compare with the lower-case names.
            o.signal = value().toLowerCase();
            if (! juce::StringArray { "sine", "sweep", "noise", "impulse", "silence" }.contains (o.signal))
                throw UsageError { "--signal must be sine, sweep, noise, impulse or silence, got \"" + o.signal + "\"" };
        }
        else if (arg == "--freq")               o.freq = parseNumber (arg, value());
        else if (arg == "--freq-end")           o.freqEnd = parseNumber (arg, value());
        else if (arg == "--level")              o.level = parseNumber (arg, value());
        else if (arg == "--seed")               o.seed = (std::uint32_t) parseInt (arg, value(), 0, 999999999);
        else if (arg == "--length")             o.length = value();
        else if (arg == "--state")              o.state = juce::File::getCurrentWorkingDirectory().getChildFile (value());
        else if (arg == "--preset")             o.preset = juce::File::getCurrentWorkingDirectory().getChildFile (value());
        else if (arg == "--param")              o.params.push_back (parseParam (arg, value(), false));
        else if (arg == "--param-text")         o.params.push_back (parseParam (arg, value(), true));
        else if (arg == "--output")             o.output = juce::File::getCurrentWorkingDirectory().getChildFile (value());
        else if (arg == "--save-state")         o.saveState = juce::File::getCurrentWorkingDirectory().getChildFile (value());
        else if (arg == "--save-preset")        o.savePreset = juce::File::getCurrentWorkingDirectory().getChildFile (value());
        else if (arg == "--list-params")        o.listParams = flag();
        else if (arg == "--all-params")         o.allParams = flag();
        else if (arg == "--open-editor")
        {
            // Zero is allowed: the editor opens, any signal is rendered, and no further time is
            // spent with it open.
            const auto seconds = parseNumber (arg, value());
            if (seconds < 0.0 || seconds > 3600.0)
                throw UsageError { "--open-editor must be between 0 and 3600 seconds" };
            o.openEditorSeconds = seconds;
        }
        else if (arg == "--control")            o.control = juce::File::getCurrentWorkingDirectory().getChildFile (value());
        else if (arg == "--screenshot")         o.screenshot = juce::File::getCurrentWorkingDirectory().getChildFile (value());
        else if (arg == "--scale")
        {
            const auto percent = parseNumber (arg, value());
            if (percent < 25.0 || percent > 800.0)
                throw UsageError { "--scale must be between 25 and 800 percent" };
            o.scalePercent = percent;
        }
        else if (arg == "--scheme")             o.scheme = value();
        else if (arg == "--gallery")            o.gallery = flag();
        else if (arg == "--settings-page")      o.settingsPage = flag();
        else if (arg == "--analyser-options")   o.analyserOptions = flag();
        else if (arg == "--area")               o.area = parseArea (arg, value());
        else if (arg.startsWith ("-"))
            throw UsageError { "unknown option " + arg };
        else if (pluginPath)
            throw UsageError { "more than one plug-in path given: " + *pluginPath + " and " + arg };
        else
            pluginPath = arg;
    }

    const bool screenshot = o.screenshot != juce::File();

    if (screenshot)
    {
        if (pluginPath)
            throw UsageError { "--screenshot builds the editor in-process: give no plug-in path" };

        if (! o.screenshot.hasFileExtension ("png"))
            throw UsageError { "--screenshot writes PNG: give a file name ending in .png" };

        // Each pair holds whether an option was given and the name to report, and the first one
        // given is named in the error. The first pair spells out its type so that the list's type
        // can be deduced for the others.
        for (const auto& unsupported : { std::pair<bool, const char*> { o.openEditorSeconds.has_value(), "--open-editor" },
                                         { o.state != juce::File(), "--state" }, { ! o.params.empty(), "--param" },
                                         { o.output != juce::File(), "--output" }, { o.listParams, "--list-params" },
                                         { o.control != juce::File(), "--control" },
                                         { o.saveState != juce::File() || o.savePreset != juce::File(), "--save-state and --save-preset" } })
            if (unsupported.first)
                throw UsageError { juce::String (unsupported.second) + " does not go with --screenshot" };
    }
    else
    {
        if (! pluginPath)
            throw UsageError { "no plug-in path given" };

        if (o.scalePercent || o.scheme.isNotEmpty() || o.gallery || o.settingsPage || o.analyserOptions)
            throw UsageError { "--scale, --scheme, --gallery, --settings-page and --analyser-options only go with --screenshot" };

        if (o.area)
            throw UsageError { "--area only goes with --screenshot" };

        if (o.control != juce::File() && ! o.openEditorSeconds)
            throw UsageError { "--control only goes with --open-editor" };

        // Checked here so that a mistyped folder fails at once instead of after the plug-in has
        // loaded.
        if (o.control != juce::File() && ! o.control.isDirectory())
            throw UsageError { "--control names no folder: " + o.control.getFullPathName() };

        // getChildFile resolves a relative path against the current folder and takes an absolute
        // one as it is. The other file options go the same way.
        o.plugin = juce::File::getCurrentWorkingDirectory().getChildFile (*pluginPath);
    }

    if (o.input != juce::File() && o.signal.isNotEmpty())
        throw UsageError { "give either --input or --signal, not both" };

    // Without a signal there is nothing to write: a run with just --open-editor renders a buffer
    // of zero samples.
    if (o.output != juce::File() && o.input == juce::File() && o.signal.isEmpty())
        throw UsageError { "--output needs --input or --signal" };

    if (o.randomBlocks && ! o.blockPattern.empty())
        throw UsageError { "give either --block-pattern or --random-blocks, not both" };

    if (o.allParams && ! o.listParams)
        throw UsageError { "--all-params only goes with --list-params" };

    // Catch malformed lengths before the plug-in loads.
    parseLength ("--length", o.length, 48000.0);
    // The 48 kHz result is thrown away; the real count is worked out later with the actual rate,
    // and the size limit is applied again then. 40 minutes pass here with 115.2 million samples
    // but fail at 96 kHz with 230.4 million.
    if (o.preroll.isNotEmpty())
        parseLength ("--preroll", o.preroll, 48000.0);

    return o;
}

// Reads a whole file or throws a Failure. The word passed as what ("state", "preset") just names
// the file's role in the message; a folder is refused like a missing file.
juce::MemoryBlock readBytes (const juce::File& file, const char* what)
{
    juce::MemoryBlock bytes;

    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        throw Failure { juce::String ("cannot read the ") + what + " file " + file.getFullPathName() };

    return bytes;
}

// Creates the parent folder if needed, then replaces the file's content; an existing folder counts
// as success. Either step failing ends in a Failure.
void writeBytes (const juce::File& file, const juce::MemoryBlock& bytes, const char* what)
{
    if (! file.getParentDirectory().createDirectory() || ! file.replaceWithData (bytes.getData(), bytes.getSize()))
        throw Failure { juce::String ("cannot write the ") + what + " file " + file.getFullPathName() };
}

// Brings both forms of a setting to a normalised value and hands that to the host. run calls it
// before prepare, so that the settling time follows the change.
void applyParameter (testhost::HostedPlugin& host, const ParamSetting& setting)
{
    auto* p = host.findParameter (setting.key);

    if (p == nullptr)
        throw Failure { "no parameter named or numbered \"" + setting.key + "\" (see --list-params)" };

    float normalised = 0.0f;

    if (setting.isText)
    {
        // The plug-in's own text conversion does the work here, so "-6 dB" means what the
        // parameter takes it to mean.
        normalised = p->getValueForText (setting.value);
    }
    else
    {
        // A value that is not a number throws UsageError and exits with 2, while a number outside
        // 0..1 throws Failure below and exits with 1: "Gain=abc" against "Gain=1.5".
        const auto v = parseNumber ("--param " + setting.key, setting.value);

        if (v < 0.0 || v > 1.0)
            throw Failure { "--param " + setting.key + ": the value " + setting.value + " is not within 0..1" };

        normalised = (float) v;
    }

    host.setParameter (*p, normalised);
}

// Prints one line per parameter: tag, index, name, normalised value and value text, with the unit
// label in brackets if there is one.
void printParameter (const char* tag, int index, juce::AudioProcessorParameter& p)
{
    const auto label = p.getLabel();
    // The raw UTF-8 pointers belong to temporary strings, which live until the end of this full
    // statement. Storing such a pointer in a variable first would leave it dangling.
    std::printf ("%s%5d  %-28s %.6f  \"%s\"%s\n", tag, index, p.getName (1024).toRawUTF8(), (double) p.getValue(),
                 p.getCurrentValueAsText().toRawUTF8(), label.isEmpty() ? "" : (" [" + label + "]").toRawUTF8());
}

/** The own parameters with their own indices (those --param takes); with allParams every host
    parameter with its host index, the format's additions marked with '+'. */
void listParameters (testhost::HostedPlugin& host, bool allParams)
{
    const auto& params = host.instance().getParameters();
    const auto own = host.ownParameters();

    // The added count is the difference of the two lists: 140 host parameters with 10 own ones
    // give 130 added.
    std::printf ("parameters: %d total, %d own, %d added by the format\n", params.size(), (int) own.size(),
                 params.size() - (int) own.size());

    if (allParams)
    {
        for (int i = 0; i < params.size(); ++i)
            printParameter (host.isAddedByFormat (*params[i]) ? "+" : " ", i, *params[i]);
        return;
    }

    for (size_t i = 0; i < own.size(); ++i)
        printParameter (" ", (int) i, *own[i]);
}

// Generates the signal chosen by --signal, with the length now resolved at the real rate.
// parseArguments has limited the kinds, so what falls through to the end is "silence".
juce::AudioBuffer<float> makeInput (const Options& o, double sampleRate)
{
    const auto samples = parseLength ("--length", o.length, sampleRate);
    // An explicit --level wins; otherwise an impulse peaks at 0 dBFS and the other kinds at -6.
    const auto level = o.level.value_or (o.signal == "impulse" ? 0.0 : -6.0);

    if (o.signal == "sine")
        return testhost::makeSine (o.channels, samples, sampleRate, o.freq.value_or (1000.0), level);

    if (o.signal == "sweep")
    {
        const auto f0 = o.freq.value_or (20.0), f1 = o.freqEnd.value_or (20000.0);

        // Checked here and not while parsing, because --freq serves the sine as well and its
        // default depends on the kind.
        if (f0 <= 0.0 || f1 <= 0.0)
            throw UsageError { "sweep frequencies must be positive" };

        return testhost::makeSweep (o.channels, samples, sampleRate, f0, f1, level);
    }

    if (o.signal == "noise")
        return testhost::makeNoise (o.channels, samples, level, o.seed);

    if (o.signal == "impulse")
        return testhost::makeImpulse (o.channels, samples, level);

    return testhost::HostedPlugin::makeSilence (o.channels, samples);
}

/** The editor of the in-process product, offscreen to PNG. */
int runScreenshot (const Options& o, const juce::AudioBuffer<float>& fileInput, double fileRate)
{
    testhost::ScreenshotRequest request;
    request.output = o.screenshot;
    request.scalePercent = o.scalePercent;
    request.scheme = o.scheme;
    request.preset = o.preset;
    request.gallery = o.gallery;
    request.settingsPage = o.settingsPage;
    request.analyserOptions = o.analyserOptions;
    request.area = o.area;
    // The file's rate comes first, then --rate, then 48,000. run has already refused a file and a
    // --rate that disagree.
    request.sampleRate = fileRate > 0.0 ? fileRate : o.rate.value_or (48000.0);
    // Screenshots use blocks of 1024 samples at most: --block 4096 becomes 1024, and 256 stays as
    // it is.
    request.blockSize = std::min (o.block, 1024);

    // With neither a file nor a generated signal the request's signal stays as constructed, and no
    // audio is asked for.
    if (fileInput.getNumChannels() > 0)
        request.signal = fileInput;
    else if (o.signal.isNotEmpty())
        request.signal = makeInput (o, request.sampleRate);

    const auto result = testhost::writeEditorScreenshot (request);

    if (! result.ok)
        throw Failure { result.error };

    if (result.samplesRendered > 0)
        std::printf ("processed: %lld samples with the editor open\n", (long long) result.samplesRendered);

    std::printf ("screenshot: %s (%d x %d)\n", o.screenshot.getFullPathName().toRawUTF8(), result.width, result.height);
    return 0;
}

/** Shows the plug-in's editor on the desktop for its lifetime, while the message loop runs. */
class EditorWindow
{
public:
    explicit EditorWindow (testhost::HostedPlugin& host)
    {
        // The caller owns the editor that JUCE returns here, hence the unique_ptr. The pointer is
        // null for a plug-in without an editor.
        editor.reset (host.instance().createEditorIfNeeded());

        if (editor == nullptr)
            throw Failure { "the plug-in has no editor" };

        editor->setTopLeftPosition (40, 40);
        // Style flags of 0 ask for a bare window without a title bar or buttons, so the user
        // cannot close it; its lifetime is that of this object.
        editor->addToDesktop (0);
        editor->setVisible (true);
        std::printf ("editor: %d x %d\n", editor->getWidth(), editor->getHeight());
    }

    ~EditorWindow()
    {
        // The editor is deleted first, then the message loop runs briefly so that messages posted
        // by the closing are handled while the plug-in still exists. The host must therefore
        // outlive this object.
        editor.reset();
        testhost::pumpMessages (20);
    }

private:
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

/** The folder through which a program that drives the editor's window follows and ends it (see
    --control): the parameters written whenever they change, the state on request, and the end. */
class ControlFolder
{
public:
    explicit ControlFolder (juce::File folderToUse) : folder (std::move (folderToUse)) {}

    // An empty path is how run passes on that --control was not given. poll then does nothing and
    // returns false, so callers need no check of their own.
    bool isActive() const { return folder != juce::File(); }

    /** Publishes what changed and answers a request; true once the driver asked to end. */
    bool poll (testhost::HostedPlugin& host)
    {
        if (! isActive())
            return false;

        // The whole parameter list is rebuilt on every poll and compared with the last one
        // written, so the file changes only when the text does. Values carry six decimals, so a
        // smaller move goes unnoticed unless the value text changes too.
        juce::String text;

        for (const auto* param : host.ownParameters())
            text << param->getName (256) << '\t' << juce::String (param->getValue(), 6) << '\t' << param->getCurrentValueAsText() << '\n';

        if (text != lastParams)
        {
            replaceAtomically ("params", text.toRawUTF8(), text.getNumBytesAsUTF8());
            lastParams = text;
        }

        // lastLatency starts empty and a number never is, so the first poll writes the file even
        // for a latency of 0.
        if (const auto latency = juce::String (host.latencyAsLastRead()); latency != lastLatency)
        {
            replaceAtomically ("latency", latency.toRawUTF8(), latency.getNumBytesAsUTF8());
            lastLatency = latency;
        }

        // The state is put in place before the request is deleted. A driver that waits for the
        // request to vanish can then read the state; the opposite order would let it look too
        // early.
        if (const auto request = folder.getChildFile ("state-request"); request.existsAsFile())
        {
            const auto bytes = host.getPluginState();
            replaceAtomically ("state", bytes.getData(), bytes.getSize());
            request.deleteFile();
        }

        // Tested last, so the final poll still publishes the current values. The file is left in
        // place for the driver to remove.
        return folder.getChildFile ("quit").existsAsFile();
    }

private:
    /** A reader never sees a half-written file. */
    void replaceAtomically (const char* name, const void* data, size_t size)
    {
        // The data goes to a ".new" file beside the target and is then moved over it. Being in the
        // same folder, the move is a rename and not a copy that could be read half done.
        const auto target = folder.getChildFile (name);
        const auto temporary = folder.getChildFile (juce::String (name) + ".new");

        if (temporary.replaceWithData (data, size))
            temporary.moveFileTo (target);
    }

    juce::File folder;
    juce::String lastParams, lastLatency;
};

/** Renders the input in slices with the message loop running between them (the editor paints),
    then keeps processing silence until the editor has been open for `seconds` (driven through
    `control`: until its driver ends it, within `seconds`). */
juce::AudioBuffer<float> renderWithEditorOpen (testhost::HostedPlugin& host, const juce::AudioBuffer<float>& input,
                                               testhost::BlockPattern& blocks, testhost::RenderStats& stats, double seconds,
                                               ControlFolder& control)
{
    // Taken before the render, so its time counts: with 5 seconds asked for and 3 spent on the
    // signal, silence runs for the remaining 2.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // At least 2048 samples and never less than the largest block: blocks of 512 give slices of
    // 2048, blocks of 4096 give 4096. Longer slices would let the editor wait longer between
    // messages.
    const int slice = std::max (blocks.maximumSize(), 2048);
    juce::AudioBuffer<float> output (host.mainOutputChannels(), input.getNumSamples());

    for (int pos = 0; pos < input.getNumSamples(); pos += slice)
    {
        // The last slice takes what is left: 5000 samples go as 2048, 2048 and 904.
        const int n = std::min (slice, input.getNumSamples() - pos);
        juce::AudioBuffer<float> part (input.getNumChannels(), n);

        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            part.copyFrom (ch, 0, input, ch, pos, n);

        const auto rendered = host.render (part, blocks, stats);

        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            output.copyFrom (ch, pos, rendered, ch, 0, n);

        testhost::pumpMessages (1);
        // The answer is ignored here, so a quit request does not cut the signal short. Its file is
        // still there for the first poll in the loop below, which ends then.
        control.poll (host);
    }

    const auto silence = testhost::HostedPlugin::makeSilence (1, blocks.maximumSize());
    // Silence is counted in a separate record so that the reported sample count and speed describe
    // the signal alone.
    testhost::RenderStats ignored;

    // Driven through the control folder, the driver says when it is done; the time only bounds it.
    while (juce::Time::getMillisecondCounterHiRes() - start < seconds * 1000.0)
    {
        host.render (silence, blocks, ignored);
        // Gives the message loop time on every round, so the editor keeps painting and reacting
        // while silence is processed.
        testhost::pumpMessages (10);

        if (control.poll (host))
            break;
    }

    return output;
}

// Carries out the parsed options and returns 0 or exitNonFinite; every other problem leaves as an
// exception. The order of the locals matters, because they are destroyed in reverse: editor
// window, then host, then JUCE itself.
int run (const Options& o)
{
    // Comes ahead of JUCE's initialiser, and without a display it ends the run before any file or
    // plug-in is loaded.
    if (o.openEditorSeconds && ! testhost::prepareX11ForWindows())
        throw Failure { "--open-editor needs a display: set DISPLAY or run under xvfb-run" };

    // Keeps JUCE's message system alive until run returns, and is declared before the host and the
    // editor window because both must be gone before it shuts down.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // The rate comes from the input file unless given; a conflicting pair is an error, not a resampling.
    juce::AudioBuffer<float> fileInput;
    // Zero means that no file was read; the rate choices below test for it.
    double fileRate = 0.0;

    if (o.input != juce::File())
    {
        juce::String error;

        if (! testhost::readWav (o.input, fileInput, fileRate, error))
            throw Failure { error };

        // Compared with a tiny tolerance because both are doubles. A 44.1 kHz file with --rate
        // 48000 is refused, not converted.
        if (o.rate && std::abs (*o.rate - fileRate) > 1.0e-6)
            throw Failure { "the input file is at " + juce::String (fileRate) + " Hz but --rate is "
                            + juce::String (*o.rate) + " Hz (no resampling)" };
    }

    // Branches off after the file is read, since a screenshot can render that file too, and before
    // any plug-in is loaded, since it uses none.
    if (o.screenshot != juce::File())
        return runScreenshot (o, fileInput, fileRate);

    testhost::RenderSettings settings;
    settings.sampleRate = fileRate > 0.0 ? fileRate : o.rate.value_or (48000.0);
    // With --random-blocks, --block is the upper bound. Otherwise a pattern replaces --block,
    // which is used when no pattern was given.
    settings.blocks = o.randomBlocks            ? testhost::BlockPattern::random (o.block, o.seed)
                      : o.blockPattern.empty() ? testhost::BlockPattern (o.block)
                                                : testhost::BlockPattern (o.blockPattern);
    // A file decides the channel count, capped at two: a six-channel file asks for 2 and a mono
    // file for 1. --channels counts just when there is no file.
    settings.channels = fileInput.getNumChannels() > 0 ? std::min (2, fileInput.getNumChannels()) : o.channels;
    settings.doublePrecision = o.doublePrecision;
    settings.offline = ! o.realtime;
    settings.settleMilliseconds = o.settleMs;
    settings.prerollSamples = o.preroll.isEmpty() ? 0 : parseLength ("--preroll", o.preroll, settings.sampleRate);

    juce::String error;
    // The plug-in is loaded for the largest block of the pattern, so 1,7,64,1000 announces 1000.
    auto host = testhost::HostedPlugin::load (o.plugin, settings.sampleRate, settings.blocks.maximumSize(), error);

    if (host == nullptr)
        throw Failure { error };

    auto& plugin = host->instance();
    std::printf ("plugin: %s %s (%s)\n", plugin.getName().toRawUTF8(), testhost::toString (host->format()).toRawUTF8(),
                 host->bundleLocation().getFullPathName().toRawUTF8());

    // State, preset and parameters are applied in this order because each may overwrite what came
    // before. Applied after the parameters, a preset could undo a --param.
    if (o.state != juce::File())
        host->setHostState (readBytes (o.state, "state"));

    if (o.preset != juce::File() && ! host->setPluginState (readBytes (o.preset, "preset"), error))
        throw Failure { "loading the preset " + o.preset.getFullPathName() + " failed: " + error };

    for (const auto& setting : o.params)
        applyParameter (*host, setting);

    if (! host->prepare (settings, error))
        throw Failure { error };

    // After settling: LV2 parameter values reach the host only while the plug-in runs.
    if (o.listParams)
        listParameters (*host, o.allParams);

    std::printf ("sample rate: %g Hz, blocks: %s, precision: %s, %s\n", settings.sampleRate,
                 settings.blocks.describe().toRawUTF8(), host->isDoublePrecision() ? "double" : "float",
                 settings.offline ? "offline" : "real-time");
    std::printf ("channels: main in %d, main out %d, total in %d, total out %d\n", host->mainInputChannels(),
                 host->mainOutputChannels(), plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());

    std::int64_t nonFinite = 0;
    // An optional, so that the window exists only when asked for and can be closed at a chosen
    // point below. Declared after host, it is also destroyed first when an exception leaves this
    // function.
    std::optional<EditorWindow> editorWindow;

    if (o.openEditorSeconds)
        editorWindow.emplace (*host);

    // An open editor alone is enough to enter. The input then has zero samples, so
    // renderWithEditorOpen skips its slices and goes straight to processing silence.
    if (fileInput.getNumChannels() > 0 || o.signal.isNotEmpty() || o.openEditorSeconds)
    {
        const auto input = fileInput.getNumChannels() > 0 ? fileInput
                           : o.signal.isNotEmpty()       ? makeInput (o, settings.sampleRate)
                                                         : testhost::HostedPlugin::makeSilence (o.channels, 0);
        testhost::RenderStats stats;
        ControlFolder control (o.control);
        const auto output = o.openEditorSeconds ? renderWithEditorOpen (*host, input, settings.blocks, stats, *o.openEditorSeconds, control)
                                                : host->render (input, settings.blocks, stats);
        // The length of the audio, to compare with the processing time: 480,000 samples at 48 kHz
        // are 10 seconds, and 0.5 seconds of processing print as 20x. The guard below avoids a
        // division by zero.
        const auto seconds = (double) stats.samples / settings.sampleRate;

        std::printf ("processed: %lld samples in %lld blocks, %.3f ms processing (%.1fx real time)\n",
                     (long long) stats.samples, (long long) stats.blocks, stats.processSeconds * 1000.0,
                     stats.processSeconds > 0.0 ? seconds / stats.processSeconds : 0.0);

        // Counted now but reported at the very end, so the output, state and preset files are
        // still written for a look at what went wrong.
        nonFinite = testhost::countNonFinite (output);

        if (o.output != juce::File())
        {
            if (! testhost::writeWav (o.output, output, settings.sampleRate, error))
                throw Failure { error };

            std::printf ("output: %s (%d channels, %d samples, 32-bit float)\n", o.output.getFullPathName().toRawUTF8(),
                         output.getNumChannels(), output.getNumSamples());
        }
    }

    if (editorWindow)
    {
        // Closed before the latency and the states are read below, so these describe the plug-in
        // without its editor.
        editorWindow.reset();
        std::printf ("editor: closed\n");
    }

    std::printf ("latency: %d samples\n", host->latencySamples());

    if (o.saveState != juce::File())
    {
        writeBytes (o.saveState, host->getHostState(), "state");
        std::printf ("state: %s\n", o.saveState.getFullPathName().toRawUTF8());
    }

    if (o.savePreset != juce::File())
    {
        const auto bytes = host->getPluginState();

        // Empty bytes mean that the state could not be extracted. Stopping here also protects an
        // existing file, as JUCE's replaceWithData deletes the target when given no data.
        if (bytes.isEmpty())
            throw Failure { "the plug-in's state could not be read from its host state" };

        writeBytes (o.savePreset, bytes, "preset");
        std::printf ("preset: %s\n", o.savePreset.getFullPathName().toRawUTF8());
    }

    // stdout is usually buffered when it is not a terminal. Flushing keeps the report ahead of an
    // error line on stderr when both go to the same place.
    std::fflush (stdout);

    if (nonFinite > 0)
    {
        std::fprintf (stderr, "tornel_testhost: error: the output holds %lld non-finite samples\n", (long long) nonFinite);
        return exitNonFinite;
    }

    return 0;
}

/** Counts an assertion (not one of JUCE's known hosting limitations) and appends it to the file
    named by TORNEL_ASSERTION_LOG (the tests that start this program read it), in one write so that
    lines of processes running at once stay whole. */
bool recordAssertion (const std::string& line, testhost::JuceAssertionWatch::Origin origin)
{
    // False tells the watch to leave the assertion out of its count. Every way out below returns
    // true, as an assertion counts even if the log file is not set or cannot be opened.
    if (testhost::JuceAssertionWatch::isTolerated (line, origin))
        return false;

    const char* path = std::getenv ("TORNEL_ASSERTION_LOG");

    if (path == nullptr || *path == '\0')
        return true;

    // O_APPEND places each write at the current end of the file, so processes sharing it do not
    // overwrite one another. O_CLOEXEC keeps the descriptor from programs started meanwhile.
    const int fd = ::open (path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);

    if (fd < 0)
        return true;

    // The line is assembled first so that a single write call can carry it. Just local data is
    // used, because the watch calls this on whichever thread logged the assertion.
    const auto text = "tornel_testhost: " + line + "\n";
    [[maybe_unused]] const auto written = ::write (fd, text.data(), text.size());
    ::close (fd);
    return true;
}

int runChecked (const juce::StringArray& args)
{
    // Set before the watch starts, because isTolerated reads it for each assertion; while false,
    // the known hosting limitations would count as well.
    testhost::JuceAssertionWatch::hostsPlugins() = true;
    // Lives longer than everything that run creates, so assertions raised while the plug-in is
    // unloaded and JUCE shuts down are counted too.
    const testhost::JuceAssertionWatch watch (recordAssertion);
    // If this throws, the count below is skipped and main's status for the exception stands.
    const int status = run (parseArguments (args));

    if (const int n = watch.count(); n > 0)
    {
        std::fflush (stdout);
        std::fprintf (stderr, "tornel_testhost: error: %d JUCE assertions were logged\n", n);
        // Assertions turn only a success into 4; a status of 3 for non-finite samples is kept.
        return status == 0 ? exitAssertions : status;
    }

    return status;
}

} // namespace

// Passes the arguments on without the program name and turns the two error types into exit
// statuses. Any other exception type is not caught here and ends the program.
int main (int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        return runChecked (args);
    }
    catch (const UsageError& e)
    {
        std::fprintf (stderr, "tornel_testhost: %s\n(see tornel_testhost --help)\n", e.message.toRawUTF8());
        return exitUsage;
    }
    catch (const Failure& e)
    {
        // Results printed before the failure come out ahead of the error message. By now unwinding
        // has destroyed the watch, so std::cerr has its own buffer back.
        std::fflush (stdout);
        std::fprintf (stderr, "tornel_testhost: error: %s\n", e.message.toRawUTF8());
        return exitFailure;
    }
}
