#include "platform/fs/path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/file_api.h"
#include "platform/fs/testing/fs_test_folder.h"
#include "platform/fs/testing/save_faults.h"

namespace {

// 表示 (CP932 95 5C 8E A6, UTF-8 E8 A1 A8 E7 A4 BA): a trail byte 0x5C inside a folder name.
const std::string kJapaneseCp932 = "\x95\x5C\x8E\xA6";
const std::string kJapaneseUtf8 = "\xE8\xA1\xA8\xE7\xA4\xBA";

class Paths : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.Write("Data/CG/Title.PNG", "png");
        dir_.Write(kJapaneseUtf8 + "/Voice.EOG", "ogg");
        // Full-width Ａ (CP932 82 60) as a file name; its lower case is ａ (82 81).
        dir_.Write("\xEF\xBC\xA1.txt", "a");
    }
    TestFolder dir_;
};

TEST_F(Paths, ResolvesWindowsPathsWithoutRegardToCase) {
    const std::string root = dir_.Windows();
    struct Case {
        std::string path;
        plat::PathUse use;
        bool ok;
        std::string expected;  // relative to the root
    };
    const Case cases[] = {
        {root + "data\\cg\\title.png", plat::PathUse::Existing, true, "Data/CG/Title.PNG"},
        {root + "DATA/cg\\\\\\TITLE.png", plat::PathUse::Existing, true, "Data/CG/Title.PNG"},
        {root + "data\\.\\x\\..\\cg\\title.png", plat::PathUse::Existing, true,
         "Data/CG/Title.PNG"},
        {root + kJapaneseCp932 + "\\voice.eog", plat::PathUse::Existing, true,
         kJapaneseUtf8 + "/Voice.EOG"},
        {root + "\x82\x81.TXT", plat::PathUse::Existing, true, "\xEF\xBC\xA1.txt"},
        {root + "data\\missing\\title.png", plat::PathUse::Existing, false, ""},
        {root + "data\\cg\\new.png", plat::PathUse::Existing, false, ""},
        {root + "data\\cg\\new.png", plat::PathUse::Create, true, "Data/CG/new.png"},
        {root + "data\\cg\\TITLE.png", plat::PathUse::Create, true, "Data/CG/Title.PNG"},
        {root + "data\\nothere\\new.png", plat::PathUse::Create, false, ""},
        {"C:\\data\\cg\\title.png", plat::PathUse::Existing, false, ""},
        {"", plat::PathUse::Existing, false, ""},
    };
    for (const Case& c : cases) {
        std::string posix;
        EXPECT_EQ(plat::ResolvePath(c.path.c_str(), c.use, posix), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(posix, dir_.Root() + "/" + c.expected) << c.path;
        }
    }
}

// Folders are read once and kept: the kept names must follow what this layer does and what
// others do to the folder, or a new file would stay unseen and a removed one found.
TEST_F(Paths, CaseLookupsFollowChangesToTheFolder) {
    const std::string root = dir_.Windows();
    const std::string folder = dir_.Root() + "/Data/CG";
    std::string posix;
    ASSERT_TRUE(
        plat::ResolvePath((root + "data\\cg\\title.png").c_str(), plat::PathUse::Existing, posix));
    ASSERT_FALSE(
        plat::ResolvePath((root + "data\\cg\\new.png").c_str(), plat::PathUse::Existing, posix));

    // A file this layer creates is found at once, in any case.
    plat::HANDLE file = plat::CreateFileA((root + "data\\cg\\New.png").c_str(), plat::GENERIC_WRITE,
                                          0, nullptr, plat::CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, plat::INVALID_HANDLE_VALUE);
    plat::CloseHandle(file);
    ASSERT_TRUE(
        plat::ResolvePath((root + "data\\cg\\NEW.PNG").c_str(), plat::PathUse::Existing, posix));
    EXPECT_EQ(posix, folder + "/New.png");

    // One it deletes is gone at once.
    ASSERT_TRUE(plat::DeleteFileA((root + "data\\cg\\new.PNG").c_str()));
    EXPECT_FALSE(
        plat::ResolvePath((root + "data\\cg\\new.png").c_str(), plat::PathUse::Existing, posix));

    // A change made by another program shows through the folder's modification time (set here,
    // since two changes within the clock's granularity keep the same time).
    ASSERT_EQ(rename((folder + "/Title.PNG").c_str(), (folder + "/Logo.png").c_str()), 0);
    struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
    ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
    EXPECT_FALSE(
        plat::ResolvePath((root + "data\\cg\\title.png").c_str(), plat::PathUse::Existing, posix));
    ASSERT_TRUE(
        plat::ResolvePath((root + "data\\cg\\LOGO.PNG").c_str(), plat::PathUse::Existing, posix));
    EXPECT_EQ(posix, folder + "/Logo.png");
}

TEST_F(Paths, RelativePathsResolveAgainstTheCurrentFolder) {
    const std::string old = std::filesystem::current_path();
    ASSERT_EQ(chdir((dir_.Root() + "/Data").c_str()), 0);
    std::string posix;
    EXPECT_TRUE(plat::ResolvePath("cg\\title.png", plat::PathUse::Existing, posix));
    EXPECT_EQ(posix, "CG/Title.PNG");
    EXPECT_TRUE(plat::ResolvePath("..\\data\\CG", plat::PathUse::Existing, posix));
    EXPECT_EQ(posix, "../Data/CG");
    EXPECT_TRUE(plat::ResolvePath(".\\", plat::PathUse::Existing, posix));
    EXPECT_EQ(posix, ".");
    ASSERT_EQ(chdir(old.c_str()), 0);
}

TEST(SafeNames, RefusesAbsoluteNamesAndClimbingOut) {
    const struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"cg\\title.png", true},
        {"cg/../bgm/01.eog", true},
        {"voice\\.\\a.wav", true},
        {"\x95\x5C\\..\\a", true},  // the 0x5C of 表 is no separator
        {"..\\mira_save.dat", false},
        {"cg\\..\\..\\x", false},
        {"\\etc\\passwd", false},
        {"/etc/passwd", false},
        {"C:\\x", false},
        {"cg\\a:stream", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::IsSafeRelativeName(c.name), c.safe) << (c.name ? c.name : "(null)");
    }
}

TEST(SaveWhole, ReplacesTheFileAndLeavesNoTemporary) {
    TestFolder dir;
    dir.Write("Mira_Save.dat", "old contents");
    const std::string path = dir.Windows() + "mira_save.DAT";
    ASSERT_EQ(plat::SaveWholeFile(path.c_str(), "new", 3), plat::SaveResult::Ok);
    EXPECT_EQ(dir.Read("Mira_Save.dat"), "new");  // the existing case variant is reused
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Root()), {}), 1);

    const std::string missing = dir.Windows() + "nofolder\\x.dat";
    EXPECT_EQ(plat::SaveWholeFile(missing.c_str(), "x", 1), plat::SaveResult::OpenFailed);
}

TEST(SaveWhole, AFailedWriteKeepsTheOldFile) {
    TestFolder dir;
    dir.Write("mira_system.dat", "previous");
    const std::string path = dir.Windows() + "mira_system.dat";
    {
        // Writes beyond 4 bytes fail (EFBIG), even for root: a full disk in miniature.
        FileSizeLimit limit(4);
        EXPECT_EQ(plat::SaveWholeFile(path.c_str(), "much more than four", 19),
                  plat::SaveResult::WriteFailed);
    }
    EXPECT_EQ(dir.Read("mira_system.dat"), "previous");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Root()), {}), 1);
}

// Until the second half runs, the target is the previous file; a save never finished leaves
// nothing behind.
TEST(SaveWhole, TheTwoHalvesReplaceOnlyWhenFinished) {
    TestFolder dir;
    dir.Write("mira_save.dat", "old");
    const std::string path = dir.Windows() + "mira_save.dat";
    auto entries = [&] {
        return std::distance(std::filesystem::directory_iterator(dir.Root()), {});
    };
    {
        plat::PendingSave save;
        ASSERT_EQ(plat::BeginWholeFileSave(path.c_str(), "new", 3, save), plat::SaveResult::Ok);
        EXPECT_TRUE(save.IsOpen());
        EXPECT_EQ(dir.Read("mira_save.dat"), "old");
        EXPECT_EQ(entries(), 2);
    }
    EXPECT_EQ(entries(), 1) << "an abandoned save removes its temporary";
    EXPECT_EQ(dir.Read("mira_save.dat"), "old");

    plat::PendingSave save;
    ASSERT_EQ(plat::BeginWholeFileSave(path.c_str(), "newer", 5, save), plat::SaveResult::Ok);
    plat::PendingSave moved = std::move(save);
    EXPECT_FALSE(save.IsOpen());
    EXPECT_EQ(plat::FinishWholeFileSave(save), plat::SaveResult::WriteFailed);
    ASSERT_EQ(plat::FinishWholeFileSave(moved), plat::SaveResult::Ok);
    EXPECT_EQ(dir.Read("mira_save.dat"), "newer");
    EXPECT_EQ(entries(), 1);
    EXPECT_EQ(plat::FinishWholeFileSave(moved), plat::SaveResult::WriteFailed) << "only once";
}

// A disk can take every byte and still fail the flush or the rename: the finish says so, the
// old file stands and the temporary goes.
TEST(SaveWhole, ALateFlushOrRenameFailureKeepsTheOldFile) {
    for (plat::SaveStep step : {plat::SaveStep::Flush, plat::SaveStep::Rename}) {
        TestFolder dir;
        dir.Write("mira_save.dat", "old");
        const std::string path = dir.Windows() + "mira_save.dat";
        SaveFaults faults;
        faults.Fail(step, "mira_save.dat", 1);
        plat::PendingSave save;
        ASSERT_EQ(plat::BeginWholeFileSave(path.c_str(), "new", 3, save), plat::SaveResult::Ok);
        EXPECT_EQ(plat::FinishWholeFileSave(save), plat::SaveResult::WriteFailed);
        EXPECT_EQ(dir.Read("mira_save.dat"), "old");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Root()), {}), 1);
        EXPECT_EQ(plat::SaveWholeFile(path.c_str(), "new", 3), plat::SaveResult::Ok);
        EXPECT_EQ(dir.Read("mira_save.dat"), "new");
    }
}

TEST(SaveWhole, AFolderThatCannotBeWrittenKeepsTheOldFile) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root ignores folder permissions";
    }
    TestFolder dir;
    dir.Write("mira_system.dat", "previous");
    ASSERT_EQ(chmod(dir.Root().c_str(), 0555), 0);
    const std::string path = dir.Windows() + "mira_system.dat";
    EXPECT_EQ(plat::SaveWholeFile(path.c_str(), "next", 4), plat::SaveResult::OpenFailed);
    ASSERT_EQ(chmod(dir.Root().c_str(), 0755), 0);
    EXPECT_EQ(dir.Read("mira_system.dat"), "previous");
}

TEST(PathInsideFolder, ResolvesDotsAsTextAndComparesWithoutCase) {
    const std::string japanese = "\\game\\" + kJapaneseCp932 + "\\";
    struct Case {
        std::string path;
        std::string folder;
        bool inside;
    };
    const Case cases[] = {
        {"\\game\\movie\\bars.mpg", "\\game\\", true},
        {"/GAME//Movie/BARS.MPG", "\\game", true},
        {"\\game\\movie\\..\\..\\outside.mpg", "\\game\\", false},
        {"\\game\\.\\x\\..\\movie\\a.mpg", "\\game\\", true},
        {"\\gamer\\a.mpg", "\\game\\", false},  // a longer name is no subfolder
        {"\\game\\", "\\game\\", false},        // the folder itself
        {"\\game\\..", "\\game\\", false},
        {"\\..\\..\\game\\a.mpg", "\\game\\", true},  // ".." stops at the root
        {"game\\a.mpg", "\\game\\", false},           // relative
        {"C:\\game\\a.mpg", "\\game\\", false},       // drive letter
        {japanese + "\x83\x5C.mpg", japanese, true},
        // Full-width Ａ folds with ａ as in lstrcmpiA; the trail byte 0x5C never splits.
        {"\\\x82\x60\\a.mpg", "\\\x82\x81\\", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::IsPathInsideFolder(c.path.c_str(), c.folder.c_str()), c.inside)
            << c.path << " in " << c.folder;
    }
    EXPECT_FALSE(plat::IsPathInsideFolder(nullptr, "\\game\\"));
}

}  // namespace
