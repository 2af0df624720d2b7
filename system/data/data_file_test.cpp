#include "system/data/data_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/file/g_secret.h"
#include "system/data/record_codec.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/data/testing/data_test_env.h"

namespace {

std::vector<uint8_t> Scrambled(const std::vector<uint8_t>& plain) {
    std::vector<uint8_t> out(plain.size() + 20);
    uint32_t written = 0;
    GSecret secret;
    EXPECT_EQ(secret.ScrambleBuffer(plain, out, &written), FILE_OK);
    return out;
}

std::vector<uint8_t> Unscrambled(const std::vector<uint8_t>& file) {
    if (file.size() < 21) {
        return {};
    }
    std::vector<uint8_t> plain(file.size() - 20);
    uint32_t written = 0;
    GSecret secret;
    EXPECT_EQ(secret.UnscrambleBuffer(file, plain, &written), FILE_OK);
    return plain;
}

// The plain bytes every slot in memory encodes to: what any write must leave in the file.
std::vector<uint8_t> EncodedSlots() {
    std::vector<uint8_t> plain(kSaveFileBytes);
    auto slots = g_SysSave.GetSlotRecords();
    for (int i = 0; i < kSaveSlotCount; ++i) {
        EncodeSaveRecord(slots[i],
                         std::span<uint8_t, kSaveRecordBytes>(
                             plain.data() + size_t{kSaveRecordBytes} * i, kSaveRecordBytes));
    }
    return plain;
}

void MakeSparse(const std::string& path, uint64_t size) {
    WriteWholeFile(path, std::vector<uint8_t>{});
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

class DataFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < kSaveSlotCount; ++i) {
            g_SysSave.ClearSlot(i);
        }
        g_SysSave.ResetCurrent();
        g_SysConfig.ResetToFirstStart();
    }
    void TearDown() override {
        g_SysSave.SetBackgroundWrites(false);
        g_SysSave.FinishWrite();
    }
    TestFolders folders_;
};

// How a file on disk can be damaged: an edit of the good file's bytes, or a sparse file.
struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> edit;
    uint64_t sparseSize;  // when not 0: a sparse file of this size instead
};

const std::vector<Damage>& Damages() {
    static const std::vector<Damage> damages = {
        {"flipped tag byte", [](std::vector<uint8_t>& f) { f[2] ^= 0x40; }, 0},
        {"truncated by one byte", [](std::vector<uint8_t>& f) { f.pop_back(); }, 0},
        {"one byte too many", [](std::vector<uint8_t>& f) { f.push_back(0); }, 0},
        {"header only", [](std::vector<uint8_t>& f) { f.resize(20); }, 0},
        {"empty", [](std::vector<uint8_t>& f) { f.clear(); }, 0},
        {"1 GiB of zeros", nullptr, uint64_t{1} << 30},
        {"beyond 4 GiB", nullptr, (uint64_t{1} << 32) + 11928020},
    };
    return damages;
}

// A good file of each kind, its damaged forms, then start-up's read and one save: the damaged
// bytes are kept aside exactly, and the new file holds the new save.
TEST_F(DataFileTest, ADamagedFileIsKeptAsideBeforeTheNextSave) {
    const struct {
        const char* name;
        uint32_t plainBytes;
        std::function<bool()> read;
        std::function<bool()> save;
        std::function<bool()> saved;  // the new save is what the file now holds
    } files[] = {
        {"mira_save.dat", kSaveFileBytes, [] { return g_SysSave.ReadFile(); },
         [] {
             g_SysSave.GetCurrentRecord()->localFlags[9] = 909;
             return g_SysSave.SaveToSlot(9);
         },
         [] {
             g_SysSave.ClearSlot(9);
             return g_SysSave.LoadSlot(9) && g_SysSave.GetCurrentRecord()->localFlags[9] == 909;
         }},
        {"mira_system.dat", kSystemDataBytes, [] { return g_SysConfig.ReadFile(); },
         [] {
             g_SysConfig.GetData().globalFlags[7] = 77;
             return g_SysConfig.WriteFile();
         },
         [] {
             g_SysConfig.GetData().globalFlags[7] = 0;
             return g_SysConfig.ReadFile() && g_SysConfig.GetData().globalFlags[7] == 77;
         }},
    };
    for (const auto& file : files) {
        const std::string path = folders_.Exe(file.name);
        const std::string aside = path + ".bad";
        std::vector<uint8_t> plain(file.plainBytes, 0);
        plain[0] = 1;  // slot 0 in use, or the full-screen setting
        const std::vector<uint8_t> good = Scrambled(plain);
        for (const Damage& d : Damages()) {
            SCOPED_TRACE(std::string(file.name) + ": " + d.what);
            SetUp();
            std::vector<uint8_t> damaged = good;
            if (d.sparseSize != 0) {
                MakeSparse(path, d.sparseSize);
            } else {
                d.edit(damaged);
                WriteWholeFile(path, damaged);
            }
            testing::internal::CaptureStderr();
            EXPECT_FALSE(file.read());
            const std::string log = testing::internal::GetCapturedStderr();
            EXPECT_EQ(CountLines(log), 1);
            EXPECT_NE(log.find(std::string(file.name) + ".bad"), std::string::npos) << log;
            EXPECT_FALSE(FileExists(path));

            ASSERT_TRUE(file.save());
            EXPECT_TRUE(file.saved());
            if (d.sparseSize != 0) {
                EXPECT_EQ(std::filesystem::file_size(aside), d.sparseSize);
            } else {
                EXPECT_EQ(ReadWholeFile(aside), damaged);
            }
            std::filesystem::remove(aside);
        }
        // A readable file, even one whose payload was changed (the format has no checksum), and
        // a missing one are not damaged: nothing is renamed.
        std::vector<uint8_t> payloadFlipped = good;
        payloadFlipped[20 + 100] ^= 0x01;
        WriteWholeFile(path, payloadFlipped);
        EXPECT_TRUE(file.read()) << file.name;
        std::filesystem::remove(path);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(file.read()) << file.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(FileExists(aside)) << file.name;
    }
}

// An older ".bad" is replaced by the newer damaged file, not kept beside it.
TEST_F(DataFileTest, TheNewestDamagedFileReplacesAnOlderOne) {
    const std::string path = folders_.Exe("mira_system.dat");
    WriteWholeFile(path + ".bad", std::string("older"));
    WriteWholeFile(path, std::string("newer"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(g_SysConfig.ReadFile());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadWholeFile(path + ".bad"), std::vector<uint8_t>({'n', 'e', 'w', 'e', 'r'}));
}

// Leftovers of interrupted saves of every file saved into the program folder, empty, partial and
// complete, and look-alikes that are not the program's own.
TEST_F(DataFileTest, StartUpRemovesOnlyTheLeftoversOfInterruptedSaves) {
    std::filesystem::create_directories(folders_.Exe("cg"));
    const std::vector<uint8_t> complete = Scrambled(std::vector<uint8_t>(kSystemDataBytes, 0));
    const std::vector<uint8_t> partial(complete.begin(), complete.begin() + 1000);
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> leftovers = {
        {"mira_save.dat.tmpAb12Z9", {}},
        {"mira_save.dat.tmpq0q0q0", partial},
        {"mira_system.dat.tmpXXXXXX", complete},
        {"MIRA_SYSTEM.DAT.tmp000000", partial},
        {"DebugWindowSetting.ini.tmpa1b2c3", {'x'}},
        {"mira_sce.dat.tmpabcdef", partial},  // compiled where the program folder is current
        {"rqdebug.bin.tmp9Z9Z9Z", {}},
        {"mira_define.dat.tmpQwErTy", complete},
        {"cg/pSaveThumb007.png.tmpZZZZZZ", partial},
        {"cg/pSaveThumbChange.png.tmpabcdef", {}},
    };
    const std::vector<std::string> lookAlikes = {
        "mira_save.dat.tmp12345",    // five characters
        "mira_save.dat.tmp1234567",  // seven
        "mira_save.dat.tmp12-456",   // not of the pattern
        "mira_save.dat.bak000000",   // not ".tmp"
        "my_save.dat.tmpabcdef",     // another program's name
        "mira_sce.txt.tmpabcdef",    // a source: never saved by the program
        "cg/pSaveThumb1234.png.tmpabcdef", "cg/bg01.png.tmpabcdef", "mira_save.dat.tmpABCDEF.txt",
    };
    for (const auto& [name, bytes] : leftovers) {
        WriteWholeFile(folders_.Exe(name), bytes);
    }
    for (const std::string& name : lookAlikes) {
        WriteWholeFile(folders_.Exe(name), std::string("keep"));
    }
    // A folder and a link of a leftover's name are not regular files of ours.
    std::filesystem::create_directories(folders_.Exe("mira_save.dat.tmpfolder"));
    std::filesystem::create_symlink(folders_.Exe("my_save.dat.tmpabcdef"),
                                    folders_.Exe("mira_save.dat.tmplinked"));

    testing::internal::CaptureStderr();
    RemoveLeftoverSaveFiles();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountLines(log), 1);
    EXPECT_NE(log.find("removed 10 "), std::string::npos) << log;
    for (const auto& [name, bytes] : leftovers) {
        EXPECT_FALSE(FileExists(folders_.Exe(name))) << name;
    }
    for (const std::string& name : lookAlikes) {
        EXPECT_EQ(ReadWholeFile(folders_.Exe(name)), std::vector<uint8_t>({'k', 'e', 'e', 'p'}))
            << name;
    }
    EXPECT_TRUE(std::filesystem::is_directory(folders_.Exe("mira_save.dat.tmpfolder")));
    EXPECT_TRUE(std::filesystem::is_symlink(folders_.Exe("mira_save.dat.tmplinked")));

    ASSERT_TRUE(g_SysSave.SaveToSlot(0));
    ASSERT_TRUE(g_SysConfig.WriteFile());
    testing::internal::CaptureStderr();
    RemoveLeftoverSaveFiles();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a clean folder says nothing";
}

// A full disk: the line says whether a previous file was kept or there was none.
TEST_F(DataFileTest, AFailedFirstSaveSaysThereWasNoPreviousFile) {
    for (bool existed : {false, true}) {
        SCOPED_TRACE(existed);
        const std::string path = folders_.Exe("mira_system.dat");
        if (existed) {
            ASSERT_TRUE(g_SysConfig.WriteFile());
        }
        const std::vector<uint8_t> before = ReadWholeFile(path);
        testing::internal::CaptureStderr();
        {
            FileSizeLimit limit(1000);
            EXPECT_FALSE(g_SysConfig.WriteFile());
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(CountLines(log), 1);
        EXPECT_EQ(log.find("previous file kept") != std::string::npos, existed) << log;
        EXPECT_EQ(log.find("there was none") != std::string::npos, !existed) << log;
        EXPECT_EQ(ReadWholeFile(path), before);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folders_.Exe("")), {}),
                  existed ? 1 : 0);
    }
}

// The scrambled copy of a save is as large as the file; once the save has finished, failed or
// not, the writer holds none of it, and the file holds what was given.
TEST_F(DataFileTest, TheScrambledCopyGoesWhenItsSaveHasFinished) {
    std::vector<uint8_t> plain(1 << 20);
    for (size_t i = 0; i < plain.size(); ++i) {
        plain[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    const std::string path = folders_.Exe("memory_test.dat");
    for (bool background : {false, true}) {
        SCOPED_TRACE(background);
        DataFileWriter writer("memory_test.dat");
        ASSERT_TRUE(writer.Write(plain, background));
        ASSERT_TRUE(writer.Wait());
        EXPECT_EQ(writer.HeldBytes(), 0u);
        EXPECT_EQ(Unscrambled(ReadWholeFile(path)), plain);

        plain[5] ^= 0xFF;
        ASSERT_TRUE(writer.Write(plain, background));
        ASSERT_TRUE(writer.Wait());
        EXPECT_EQ(writer.HeldBytes(), 0u);
        EXPECT_EQ(Unscrambled(ReadWholeFile(path)), plain);

        testing::internal::CaptureStderr();
        {
            FileSizeLimit limit(1000);
            EXPECT_FALSE(writer.Write(plain, background) && writer.Wait());
        }
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(writer.HeldBytes(), 0u);
        std::filesystem::remove(path);
    }
}

// A save re-encodes only the slots changed since the last read or write; the file must still
// hold exactly what every slot in memory encodes to, the repairs of a read included, in both the
// plain and the background form.
TEST_F(DataFileTest, EverySaveLeavesTheEncodingOfAllSlots) {
    const std::string path = folders_.Exe("mira_save.dat");
    for (bool background : {false, true}) {
        SCOPED_TRACE(background);
        g_SysSave.SetBackgroundWrites(background);
        g_SysSave.GetCurrentRecord()->localFlags[0] = 1;
        ASSERT_TRUE(g_SysSave.SaveToSlot(3));
        // A hostile record in the file: the read repairs it, the next save writes the repair.
        std::vector<uint8_t> plain = EncodedSlots();
        std::memset(plain.data() + size_t{kSaveRecordBytes} * 8 + 9, 'c', 100);  // comment
        WriteWholeFile(path, Scrambled(plain));
        ASSERT_TRUE(g_SysSave.ReadFile());
        EXPECT_EQ(g_SysSave.GetSlotRecords()[8].comment.back(), 0);

        g_SysSave.ClearSlot(3);
        g_SysSave.GetCurrentRecord()->localFlags[0] = 2;
        ASSERT_TRUE(g_SysSave.SaveToSlot(4));
        ASSERT_TRUE(g_SysSave.FinishWrite());
        EXPECT_EQ(Unscrambled(ReadWholeFile(path)), EncodedSlots());
        EXPECT_EQ(g_SysSave.GetSlotRecords()[3].used, 0);

        // A failed save whose record the caller puts back in place, as the save screen does:
        // the next save must not write the failed record.
        const SaveRecord previous = g_SysSave.GetSlotRecords()[4];
        g_SysSave.GetCurrentRecord()->localFlags[0] = 3;
        testing::internal::CaptureStderr();
        {
            FileSizeLimit limit(1 << 20);
            EXPECT_FALSE(g_SysSave.SaveToSlot(4));
        }
        testing::internal::GetCapturedStderr();
        g_SysSave.GetSlotRecords()[4] = previous;
        ASSERT_TRUE(g_SysSave.SaveToSlot(6));
        ASSERT_TRUE(g_SysSave.FinishWrite());
        EXPECT_EQ(Unscrambled(ReadWholeFile(path)), EncodedSlots());
        EXPECT_EQ(g_SysSave.GetSlotRecords()[4].localFlags[0], 2);

        // A load right after a background save reads the new file, not the old one.
        g_SysSave.GetCurrentRecord()->localFlags[0] = 4;
        ASSERT_TRUE(g_SysSave.SaveToSlot(7));
        g_SysSave.GetSlotRecords()[7].localFlags[0] = 0;  // only the file can give it back
        ASSERT_TRUE(g_SysSave.LoadSlot(7));
        EXPECT_EQ(g_SysSave.GetCurrentRecord()->localFlags[0], 4);
        std::filesystem::remove(path);
    }
}

}  // namespace
