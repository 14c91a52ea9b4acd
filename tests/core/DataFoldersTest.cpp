/*
 * Checks that the folder look-ups create what they return, stay inside one data folder and answer
 * with an empty juce::File when they cannot. The fixture removes the maker folder around each
 * test, so whatever exists afterwards was made by the calls under test. Results are compared with
 * a path built here from JUCE alone, and the disk is then searched for side effects.
 */
#include "core/DataFolders.h"

#include <gtest/gtest.h>

namespace
{
juce::File expectedDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Korvane")
        .getChildFile ("ch.Korvane.Tornel");
}

// The test main runs every process with a fresh temporary HOME; each test starts without the
// maker folder so that "created on demand" is really observed.
class DataFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = juce::File ("~");
        ASSERT_TRUE (expectedDataFolder().isAChildOf (home)) << "tests must not touch the real data folder";
        // Deletes one level above the data folder, so that an "Escaped" folder left beside it goes
        // too.
        expectedDataFolder().getParentDirectory().deleteRecursively();
    }

    void TearDown() override { expectedDataFolder().getParentDirectory().deleteRecursively(); }

    juce::File home;
};
} // namespace

TEST_F (DataFolders, UserDataFolderIsCreatedOnDemandUnderTheConfigFolder)
{
    ASSERT_FALSE (expectedDataFolder().exists());

    const auto folder = plkv::getUserDataFolder();

    EXPECT_EQ (folder, expectedDataFolder());
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_NE (folder, home);
    // Two levels up must be JUCE's own directory: the maker folder and the product folder are the
    // only levels added.
    EXPECT_EQ (folder.getParentDirectory().getParentDirectory(),
               juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));
}

TEST_F (DataFolders, SubfolderIsCreatedOnceAndReturnedWithTheSamePath)
{
    const auto first = plkv::getDataSubfolder ("Presets");
    const auto second = plkv::getDataSubfolder ("Presets");

    EXPECT_EQ (first, expectedDataFolder().getChildFile ("Presets"));
    EXPECT_EQ (first, second);
    EXPECT_TRUE (first.isDirectory());

    // Content survives a second look-up: the folder is not recreated.
    ASSERT_TRUE (first.getChildFile ("Init.trnlpreset").create().wasOk());
    EXPECT_TRUE (plkv::getDataSubfolder ("Presets").getChildFile ("Init.trnlpreset").existsAsFile());
}

TEST_F (DataFolders, FolderDeletedWhileRunningComesBack)
{
    const auto folder = plkv::getDataSubfolder ("ColorSchemes");
    ASSERT_TRUE (folder.isDirectory());
    ASSERT_TRUE (expectedDataFolder().deleteRecursively());

    // The look-up has to go to the disk again; a path remembered from the first call would come
    // back without its folder.
    EXPECT_EQ (plkv::getDataSubfolder ("ColorSchemes"), folder);
    EXPECT_TRUE (folder.isDirectory());
}

TEST_F (DataFolders, NestedSubfolderIsCreatedWithItsParents)
{
    const auto folder = plkv::getDataSubfolder ("Presets/Factory/Bass");

    EXPECT_EQ (folder, expectedDataFolder().getChildFile ("Presets").getChildFile ("Factory").getChildFile ("Bass"));
    EXPECT_TRUE (folder.isDirectory());
}

TEST_F (DataFolders, PlainFileInTheWayGivesTheEmptyFile)
{
    // create() also makes the missing parents, so the data folder is real and only "Presets" is
    // blocked.
    ASSERT_TRUE (expectedDataFolder().getChildFile ("Presets").create().wasOk()); // a file, not a folder
    EXPECT_EQ (plkv::getDataSubfolder ("Presets"), juce::File());

    ASSERT_TRUE (expectedDataFolder().deleteRecursively());
    // Now the data folder itself is a plain file, which makes everything below it fail as well.
    ASSERT_TRUE (expectedDataFolder().create().wasOk());
    EXPECT_EQ (plkv::getUserDataFolder(), juce::File());
    EXPECT_EQ (plkv::getDataSubfolder ("Presets"), juce::File());
    EXPECT_EQ (plkv::getSettingsFile(), juce::File()) << "must never fall back to a path outside the data folder";
}

TEST_F (DataFolders, NamesThatWouldLeaveTheDataFolderGiveTheEmptyFile)
{
    // createTempFile only picks an unused name and creates nothing, so the file exists at the end
    // only if a look-up made it.
    const auto outside = juce::File::createTempFile ("outside");

    // "Presets/../../Escaped" starts with a valid name, but the first ".." only leaves Presets and
    // the second leaves the data folder, ending beside it. The absolute path would replace the
    // base folder altogether.
    for (const juce::String& name : juce::StringArray { "", "  ", "..", "../Escaped", "Presets/../../Escaped", outside.getFullPathName() })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (plkv::getDataSubfolder (name), juce::File());
    }

    EXPECT_FALSE (expectedDataFolder().getParentDirectory().getChildFile ("Escaped").exists());
    EXPECT_FALSE (outside.exists());
}

TEST_F (DataFolders, SettingsFileLiesInTheDataFolderNotInHome)
{
    const auto file = plkv::getSettingsFile();

    EXPECT_EQ (file, expectedDataFolder().getChildFile ("Tornel.settings"));
    EXPECT_NE (file.getParentDirectory(), home);
    EXPECT_FALSE (file.exists()) << "looking the path up must not create the file";
}
