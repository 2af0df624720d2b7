/*
 * Runs the file calls against real files in a fresh TestFolder and checks both the returned values
 * and what is left on disk. Files are mostly written under one spelling and then opened, deleted,
 * renamed or scanned under another, because lookup without regard to case is the rule most easily
 * broken. Open and Scan wrap the two handle-producing calls; error codes are read straight after
 * the call that set them, since a later call may overwrite them. The drive test needs no folder.
 */
#include "platform/fs/file_api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs/testing/fs_test_folder.h"

namespace {

using plat::DWORD;
using plat::HANDLE;

// Passes the handle on unchecked: the caller compares it with INVALID_HANDLE_VALUE and closes it.
// Share mode 0 is enough because share modes are not emulated.
HANDLE Open(const std::string& path, DWORD access, DWORD creation) {
    return plat::CreateFileA(path.c_str(), access, 0, nullptr, creation,
                             plat::FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Covers the choice between opening, creating and refusing. The return value alone is not enough,
// as a refused open could still leave an empty file behind, so the disk is checked as well.
TEST(CreateFile, ModesCreateReadAndRefuseAsTheEngineNeeds) {
    TestFolder dir;
    dir.Write("Log.TXT", "0123456789");
    dir.Write("Sub/inner.txt", "x");
    const std::string root = dir.Windows();
    const DWORD rw = plat::GENERIC_READ | plat::GENERIC_WRITE;

    struct Case {
        std::string name;
        DWORD access;
        DWORD creation;
        bool opens;
        const char* why;
    };
    // The rows run in order on one folder. Both "absent.txt" rows rely on no earlier row having
    // created it, and "LOG.txt" must find the "Log.TXT" written above.
    const Case cases[] = {
        {"log.txt", plat::GENERIC_READ, plat::OPEN_EXISTING, true, "case-insensitive read"},
        {"absent.txt", plat::GENERIC_READ, plat::OPEN_EXISTING, false, "missing file"},
        {"absent.txt", plat::GENERIC_READ, plat::OPEN_ALWAYS, false, "reading never creates"},
        {"sub", plat::GENERIC_READ, plat::OPEN_EXISTING, false, "a folder does not open"},
        {"sub", rw, plat::OPEN_ALWAYS, false, "a folder does not open for writing"},
        {"made.txt", rw, plat::OPEN_ALWAYS, true, "open-always creates with write access"},
        {"LOG.txt", rw, plat::CREATE_NEW, false, "create-new refuses an existing file"},
    };
    for (const Case& c : cases) {
        HANDLE h = Open(root + c.name, c.access, c.creation);
        // EXPECT rather than ASSERT, so one failing row still lets the rest run.
        EXPECT_EQ(h != plat::INVALID_HANDLE_VALUE, c.opens) << c.why;
        if (h != plat::INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(plat::CloseHandle(h));
        }
    }
    EXPECT_FALSE(dir.Exists("absent.txt"));
    EXPECT_TRUE(dir.Exists("made.txt"));

    // A create of an existing case variant empties that file rather than making a second one.
    HANDLE h = Open(root + "LOG.txt", plat::GENERIC_WRITE, plat::CREATE_ALWAYS);
    ASSERT_NE(h, plat::INVALID_HANDLE_VALUE);
    plat::CloseHandle(h);
    EXPECT_EQ(dir.Read("Log.TXT"), "");
    // On a case-sensitive disk a second file would show up here under the new spelling.
    EXPECT_FALSE(dir.Exists("LOG.txt"));
}

TEST(CreateFile, ReadWriteSeekAndSize) {
    TestFolder dir;
    const std::string path = dir.Windows() + "data.bin";
    HANDLE h = Open(path, plat::GENERIC_READ | plat::GENERIC_WRITE, plat::CREATE_ALWAYS);
    ASSERT_NE(h, plat::INVALID_HANDLE_VALUE);

    std::vector<char> big(200000, 'q');  // more than one system call moves at a time
    DWORD moved = 0;
    ASSERT_TRUE(plat::WriteFile(h, big.data(), static_cast<DWORD>(big.size()), &moved, nullptr));
    // The count must cover the whole buffer, not just what the first system call moved.
    EXPECT_EQ(moved, big.size());
    EXPECT_EQ(plat::GetFileSize(h, nullptr), big.size());

    // The three moves build on each other: 10 from the start, 10 - 4 = 6 from there, then 200000 -
    // 1 = 199999 from the end.
    EXPECT_EQ(plat::SetFilePointer(h, 10, nullptr, plat::FILE_BEGIN), 10u);
    EXPECT_EQ(plat::SetFilePointer(h, -4, nullptr, plat::FILE_CURRENT), 6u);
    EXPECT_EQ(plat::SetFilePointer(h, -1, nullptr, plat::FILE_END), big.size() - 1);
    // A target before the start is refused, and the position must stay at 199999: the next read
    // depends on it to find exactly one byte.
    EXPECT_EQ(plat::SetFilePointer(h, -1, nullptr, plat::FILE_BEGIN),
              plat::INVALID_SET_FILE_POINTER);

    char tail[8] = {};
    ASSERT_TRUE(plat::ReadFile(h, tail, sizeof tail, &moved, nullptr));
    EXPECT_EQ(moved, 1u);  // a short read at the end is not an error
    // At the end of the file a read still succeeds and reports 0 bytes, which is how a caller
    // tells the end from an error.
    ASSERT_TRUE(plat::ReadFile(h, tail, sizeof tail, &moved, nullptr));
    EXPECT_EQ(moved, 0u);
    EXPECT_TRUE(plat::CloseHandle(h));

    EXPECT_FALSE(plat::CloseHandle(h));  // a stale handle is refused, not reused
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE);
    // The other calls must refuse the closed number too, each with its own failure value.
    EXPECT_FALSE(plat::ReadFile(h, tail, 1, &moved, nullptr));
    EXPECT_EQ(plat::GetFileSize(h, nullptr), plat::INVALID_FILE_SIZE);
}

// The second delete of the same name fails because the file is gone, which also shows that the
// name lookup does not go on finding the removed entry. A folder is refused and keeps its
// contents.
TEST(DeleteFile, RemovesFilesOnly) {
    TestFolder dir;
    dir.Write("Compile.LOG", "x");
    dir.Write("sub/a", "x");
    EXPECT_TRUE(plat::DeleteFileA((dir.Windows() + "compile.log").c_str()));
    EXPECT_FALSE(dir.Exists("Compile.LOG"));
    EXPECT_FALSE(plat::DeleteFileA((dir.Windows() + "compile.log").c_str()));
    EXPECT_FALSE(plat::DeleteFileA((dir.Windows() + "sub").c_str()));
    EXPECT_TRUE(dir.Exists("sub/a"));
}

TEST(MoveFile, RenamesAndReplacesOnlyWhenAsked) {
    TestFolder dir;
    dir.Write("Mira_Save.dat", "damaged");
    dir.Write("mira_save.dat.bad", "older");
    const std::string from = dir.Windows() + "mira_save.dat";
    const std::string to = dir.Windows() + "mira_save.dat.bad";
    // With no flags the existing target blocks the move, and its old contents must survive the
    // refusal.
    EXPECT_FALSE(plat::MoveFileExA(from.c_str(), to.c_str(), 0));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_ALREADY_EXISTS);
    EXPECT_EQ(dir.Read("mira_save.dat.bad"), "older");
    // The source is stored as "Mira_Save.dat", so the move has to act on the entry found on disk,
    // not on the spelling passed in.
    ASSERT_TRUE(plat::MoveFileExA(from.c_str(), to.c_str(), plat::MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(dir.Read("mira_save.dat.bad"), "damaged");
    EXPECT_FALSE(dir.Exists("Mira_Save.dat"));
    // The name lookup sees the change at once, whatever the clock's granularity.
    EXPECT_FALSE(plat::MoveFileExA(from.c_str(), to.c_str(), plat::MOVEFILE_REPLACE_EXISTING));
}

// Collects a whole scan in the order delivered. Attributes are appended in step with the names, so
// equal indexes belong to the same entry.
std::vector<std::string> Scan(const std::string& pattern,
                              std::vector<DWORD>* attributes = nullptr) {
    std::vector<std::string> names;
    plat::WIN32_FIND_DATAA data;
    HANDLE h = plat::FindFirstFileA(pattern.c_str(), &data);
    // Returns without another file call, so the caller can still read the error of the failed
    // search.
    if (h == plat::INVALID_HANDLE_VALUE) {
        return names;
    }
    // The first entry is already in data when the loop starts, hence the test at the bottom.
    do {
        names.push_back(data.cFileName);
        if (attributes != nullptr) {
            attributes->push_back(data.dwFileAttributes);
        }
    } while (plat::FindNextFileA(h, &data));
    // Tells a normal end from a failure, and is read before FindClose can change the error.
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_NO_MORE_FILES);
    EXPECT_TRUE(plat::FindClose(h));
    return names;
}

TEST(FindFile, PatternsMatchWithoutCaseAndResultsAreSorted) {
    TestFolder dir;
    dir.Write("voice/b01.WAV", "1");
    dir.Write("voice/A02.wav", "22");
    dir.Write("voice/voice.pck", "333");
    dir.Write("voice/README", "4");
    dir.Write("voice/sub/x", "5");
    // Lies outside the voice folder, so it must not appear in the voice scans.
    dir.Write("mira_define.txt", "d");
    // The engine joins "\...\game\" and "/voice/*.*": the doubled separator must not matter.
    const std::string voice = dir.Windows() + "/VOICE/";
    using Names = std::vector<std::string>;

    std::vector<DWORD> attributes;
    // README follows b01.WAV only because letters are folded; by plain bytes 'R' (0x52) would come
    // before 'b' (0x62). It is listed at all because ".*" accepts names without a dot.
    EXPECT_EQ(Scan(voice + "*.*", &attributes),
              (Names{".", "..", "A02.wav", "b01.WAV", "README", "sub", "voice.pck"}));
    EXPECT_EQ(attributes[0], plat::FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(attributes[5], plat::FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(attributes[2], plat::FILE_ATTRIBUTE_ARCHIVE);

    EXPECT_EQ(Scan(voice + "*.wav"), (Names{"A02.wav", "b01.WAV"}));
    // "sub" has no dot, so it is also tried against "?0?", where 'u' fails against '0'.
    EXPECT_EQ(Scan(voice + "?0?.*"), (Names{"A02.wav", "b01.WAV"}));
    EXPECT_EQ(Scan(voice + "*.PCK"), (Names{"voice.pck"}));
    EXPECT_EQ(Scan(dir.Windows() + "*_define.txt"), (Names{"mira_define.txt"}));
    // An existing folder without a match and a missing folder give different errors.
    EXPECT_EQ(Scan(voice + "*.ogg"), Names{});
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Scan(dir.Windows() + "nofolder\\*.*"), Names{});
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_PATH_NOT_FOUND);
}

// The names are written out of order, and each pair differs only in case, which needs a
// case-sensitive disk. Pure byte order would put "B_DEFINE.TXT" before "a_define.txt"; folding
// keeps the pairs together, and the bytes then put the capital first.
TEST(FindFile, OrderFoldsLettersAndBreaksTiesByBytes) {
    TestFolder dir;
    for (const char* name : {"b_define.txt", "a_define.txt", "A_define.txt", "B_DEFINE.TXT"}) {
        dir.Write(name, "d");
    }
    EXPECT_EQ(
        Scan(dir.Windows() + "*_define.txt"),
        (std::vector<std::string>{"A_define.txt", "a_define.txt", "B_DEFINE.TXT", "b_define.txt"}));
}

TEST(Drives, NoDataDiscExists) {
    EXPECT_NE(plat::GetDriveTypeA("q:\\"), plat::DRIVE_CDROM);
    // Filled beforehand so that the last check proves the failing call empties the buffer.
    char label[260] = "junk";
    EXPECT_FALSE(plat::GetVolumeInformationA("q:\\", label, sizeof label, nullptr, nullptr, nullptr,
                                             nullptr, 0));
    EXPECT_STREQ(label, "");
}

}  // namespace
