/*
 * Pins down the rules that turn names into preset files and put those files in order. The ordering
 * tests check chosen pairs in both directions and then sort many shuffled lists, because the
 * comparison function and the functor given to std::sort have to describe the same order. The
 * naming test checks the file a name yields together with the reason given for refusing it, and
 * the listing test reads a temporary folder. The tests share no state.
 */
#include "gui/editor/PresetFiles.h"

#include "PresetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace
{
using plkv::comparePresetFiles;

// Reduces a result to -1, 0 or 1, because the tests rely only on the sign of a comparison: 7
// becomes 1 - 0 = 1, and -7 becomes 0 - 1 = -1.
int sign (int v) { return (v > 0) - (v < 0); }

TEST (PresetFileOrder, NamesCompareNaturallyIgnoringCaseThenByExtensionThenByPath)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };

    const Case cases[] = {
        { "/p/Lead 2.trnlpreset", "/p/Lead 10.trnlpreset", -1 },
        { "/p/Preset 9.trnlpreset", "/p/Preset 10.trnlpreset", -1 },
        { "/p/a", "/p/a.trnlpreset", -1 },                       // no extension first
        { "/p/pad.trnlpreset", "/p/Pad 2.trnlpreset", -1 },      // case ignored: "pad" < "Pad 2"
        { "/p/Bass.trnlpreset", "/p/bass.trnlpreset", -1 },      // equal names: by path, exactly ("B" < "b")
        { "/p/A/x.trnlpreset", "/p/B/x.trnlpreset", -1 },        // same name in two folders: by path
        { "/p/Keys", "/p/keys.trnlpreset", -1 },                 // folders and files alike
        { "/p/x.trnlpreset", "/p/x.trnlpreset", 0 },
    };

    for (const auto& c : cases)
    {
        const juce::File a (c.a), b (c.b);
        EXPECT_EQ (sign (comparePresetFiles (a, b)), c.expected) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, which sorting depends on; for the row with
        // equal paths both directions give 0.
        EXPECT_EQ (sign (comparePresetFiles (b, a)), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST (PresetFileOrder, EveryShuffleSortsIntoOneOrder)
{
    juce::Array<juce::File> files;

    // Many of these names nearly collide: they differ only in case, in a leading zero ("2" and
    // "02"), in spaces or in what follows a dot. A comparison that let two of them tie would leave
    // their order to the shuffle.
    for (const char* name : { "bass.trnlpreset", "Bass.trnlpreset", "BASS.trnlpreset", "Bass", "Lead 10.trnlpreset",
                              "Lead 2.trnlpreset", "lead 2.trnlpreset", "Lead 02.trnlpreset", "Pad 1.5.trnlpreset",
                              "Pad 1.trnlpreset", "Pad 1", "a.b.c", "a.b", "a", "Z", "z", "10", "9", "Init.trnlpreset",
                              "init.trnlpreset", "_x", " x", "x " })
    {
        files.add (juce::File ("/p/" + juce::String (name)));
        // The same names in a second folder leave only the path to tell the two files apart.
        files.add (juce::File ("/p/Sub/" + juce::String (name)));
    }

    auto reference = files;
    std::sort (reference.begin(), reference.end(), plkv::PresetFileLess());

    // The fixed seed repeats the same shuffles on a given standard library, so a failing round can
    // be reproduced.
    std::mt19937 rng (25);

    for (int round = 0; round < 200; ++round)
    {
        auto shuffled = files;
        std::shuffle (shuffled.begin(), shuffled.end(), rng);
        std::sort (shuffled.begin(), shuffled.end(), plkv::PresetFileLess());
        ASSERT_EQ (shuffled, reference) << "round " << round;
    }

    // A strict total order on distinct paths: no two neighbours compare equal.
    for (int i = 1; i < reference.size(); ++i)
        EXPECT_LT (comparePresetFiles (reference[i - 1], reference[i]), 0) << reference[i - 1].getFullPathName();
}

TEST (PresetNames, OnlyNamesInsideThePresetsFolderNameAFile)
{
    const juce::File presets ("/data/Presets");

    struct Case
    {
        juce::String name;
        const char* expected; // null: refused
    };

    const Case cases[] = {
        { "Warm", "/data/Presets/Warm.trnlpreset" },
        { "Pads/Warm", "/data/Presets/Pads/Warm.trnlpreset" },
        { "Pad 1.5", "/data/Presets/Pad 1.5.trnlpreset" },
        { "Pad 1.5.trnlpreset", "/data/Presets/Pad 1.5.trnlpreset" },
        { "Keys/INIT.TrnlPreset", "/data/Presets/Keys/INIT.TrnlPreset" },
        { "..x/a..b/.hidden", "/data/Presets/..x/a..b/.hidden.trnlpreset" },
        { "a~/~b", "/data/Presets/a~/~b.trnlpreset" },
        { "", nullptr },
        { "../x", nullptr },
        { "..", nullptr },
        { "/x", nullptr },
        { "/", nullptr },
        { "~/x", nullptr },
        { "~", nullptr },
        { "a/../../b", nullptr },
        { "a/./b", nullptr },
        { "./b", nullptr },
        { "a//b", nullptr },
        { "Pads/", nullptr },
        { "a\\b", nullptr },
        { "x" + juce::String::charToString (1) + "y", nullptr },
        { "x\ny", nullptr },
        { "x" + juce::String::charToString (0x7f), nullptr },
    };

    for (const auto& c : cases)
    {
        const auto file = plkv::presetFileForName (presets, c.name, "trnlpreset");

        if (c.expected == nullptr)
        {
            // The two functions have to agree: an empty juce::File goes with a non-empty problem
            // text, and a real file with an empty one.
            EXPECT_EQ (file, juce::File()) << c.name;
            EXPECT_TRUE (plkv::presetNameProblem (c.name).isNotEmpty()) << c.name;
        }
        else
        {
            EXPECT_EQ (file.getFullPathName(), juce::String (c.expected)) << c.name;
            EXPECT_TRUE (plkv::presetNameProblem (c.name).isEmpty()) << c.name;
            EXPECT_TRUE (file.isAChildOf (presets));
        }
    }

    EXPECT_EQ (plkv::presetFileForName (juce::File(), "Warm", "trnlpreset"), juce::File()) << "no presets folder, no file";
}

TEST (PresetFolderListing, SubfoldersAndMatchingFilesEachSorted)
{
    plkv::test::TempFolder tmp;
    // The plain file called "trnlpreset" has no dot and so no extension, which is why it is
    // missing from the expected files although "upper.TRNLPRESET" is there.
    tmp.make ({ "Lead 10.trnlpreset", "Lead 2.trnlpreset", "upper.TRNLPRESET", "notes.txt", "trnlpreset", "b/", "A/", ".hidden/" });

    juce::Array<juce::File> folders, files;
    plkv::listPresetFolder (tmp.root, "trnlpreset", folders, files);

    juce::StringArray folderNames, fileNames;

    for (const auto& f : folders)
        folderNames.add (f.getFileName());

    for (const auto& f : files)
        fileNames.add (f.getFileName());

    EXPECT_EQ (folderNames, juce::StringArray ({ ".hidden", "A", "b" }));
    EXPECT_EQ (fileNames, juce::StringArray ({ "Lead 2.trnlpreset", "Lead 10.trnlpreset", "upper.TRNLPRESET" }));

    // Both arrays still hold the entries from the first call, so finding them empty shows that the
    // listing clears its outputs even when the folder does not exist.
    plkv::listPresetFolder (tmp.file ("missing"), "trnlpreset", folders, files);
    EXPECT_TRUE (folders.isEmpty() && files.isEmpty());
}

} // namespace
