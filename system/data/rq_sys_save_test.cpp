/*
 * Tests the save table at three levels: the live record, the 500 slots in memory and the scrambled
 * file mira_save.dat. A save goes from the live record through a slot to the file, and a load
 * comes back the same way, so the tests clear one level to prove which one supplied the data. The
 * cases cover round trips, refused slot numbers, writes that fail at once or in the background,
 * and files whose bytes or fields are damaged. All of them share the global g_SysSave, which is
 * why the fixture empties it before each test and gives each test its own folder.
 */
#include "system/data/rq_sys_save.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "base/file/g_file_bin.h"
#include "base/file/g_secret.h"
#include "platform/fs/testing/save_faults.h"
#include "system/data/record_codec.h"
#include "system/data/testing/data_test_env.h"

namespace {

// Turns a record into its stored bytes so that two records can be compared whole with one vector
// comparison, reserved fields included. The codec takes a span of fixed extent, so the buffer must
// be exactly kSaveRecordBytes long before the call.
std::vector<uint8_t> Encoded(const SaveRecord& r) {
    std::vector<uint8_t> out(kSaveRecordBytes);
    EncodeSaveRecord(r, std::span<uint8_t, kSaveRecordBytes>(out.data(), kSaveRecordBytes));
    return out;
}

class SysSaveTest : public ::testing::Test {
protected:
    // g_SysSave outlives each test, so slots left by an earlier one would otherwise show up here.
    // Only memory is reset; the file is fresh because folders_ is. The background-finish test also
    // calls this by hand for each row.
    void SetUp() override {
        for (int i = 0; i < kSaveSlotCount; ++i) {
            g_SysSave.ClearSlot(i);
        }
        g_SysSave.ResetCurrent();
    }
    // Must stay declared before path_, whose initializer calls it: members are built in
    // declaration order.
    TestFolders folders_;
    const std::string path_ = folders_.Exe("mira_save.dat");
};

// A game in progress with something in every kind of field.
void FillPlayState(SaveRecord& r, int seed) {
    // The seed goes into the first and last of the 1000 flags, with opposite signs, so a shifted
    // or truncated array shows. Seed 9 gives 9 and -9 here, 109 and 209 on the gosub stack, and
    // 309 as the resume offset.
    r.localFlags[0] = seed;
    r.localFlags[999] = -seed;
    r.gosubDepth = 2;
    r.gosubStack[0] = 100 + seed;
    r.gosubStack[1] = 200 + seed;
    r.resumeOffset = 300 + seed;
    std::strcpy(r.comment.data(), "chapter");
    std::strcpy(r.backgroundName.data(), "bg01");
    // 12.5 and 0.25 are exact in binary, so they survive a round trip without rounding.
    r.positionX[4] = 12.5;
    r.savedEffect.type = EFFECT_SHAKE;
    r.pendingFilter.red = 0.25;
}

TEST_F(SysSaveTest, ResetCurrentGivesANewGame) {
    // The reference stays in use after ResetCurrent, so the reset has to refill the same record
    // rather than hand out another one.
    SaveRecord& r = *g_SysSave.GetCurrentRecord();
    FillPlayState(r, 9);
    g_SysSave.ResetCurrent();
    for (int pos = 0; pos < kCharacterPositionCount; ++pos) {
        EXPECT_EQ(r.characterScale[pos], 1.0);
        EXPECT_EQ(r.choiceEnabled[pos], 1);
        EXPECT_STREQ(r.waitPoseSet[pos].data(), "sPauseWait01");
        EXPECT_EQ(r.waitPoseDelay[pos], 2000);
        for (int g = 0; g < kEmotePatternGroups; ++g) {
            // ASSERT stops at the first wrong entry instead of reporting up to 300 of them.
            ASSERT_EQ(r.emotePattern[pos][g], -1);
        }
    }
    EXPECT_EQ(r.lastWord, 1) << "the dictionary of a new game opens on the second word";
    EXPECT_EQ(r.localFlags[0], 0);
    EXPECT_EQ(r.gosubDepth, 0);
    EXPECT_EQ(r.resumeOffset, 0);
    EXPECT_EQ(r.comment[0], 0);
}

TEST_F(SysSaveTest, FirstAndLastSlotSaveAndLoadBack) {
    // The two ends of the valid range. In the second round the file already holds slot 0, and the
    // expected size stays the same because the whole table is stored whatever is in use.
    for (int slot : {0, 499}) {
        SCOPED_TRACE(slot);
        SaveRecord& current = *g_SysSave.GetCurrentRecord();
        FillPlayState(current, slot + 1);
        ASSERT_TRUE(g_SysSave.SaveToSlot(slot));
        // 500 records of 23,856 bytes make 11,928,000; the stored form is 20 bytes longer than
        // that.
        EXPECT_EQ(ReadWholeFile(path_).size(), 11928020u);
        // Copied after the save, so the byte comparison below also requires SaveToSlot to have
        // stamped the time into the live record. The used mark is set by hand because the loaded
        // record is expected to carry the slot's 1.
        SaveRecord saved = current;
        saved.used = 1;

        g_SysSave.ResetCurrent();
        g_SysSave.ClearSlot(slot);  // the load must come from the file
        ASSERT_TRUE(g_SysSave.LoadSlot(slot));
        EXPECT_EQ(Encoded(current), Encoded(saved));
        // The fixed local time that TestFolders installs.
        EXPECT_EQ(current.year, 2026);
        EXPECT_EQ(current.month, 12);
        EXPECT_EQ(current.day, 18);
        EXPECT_EQ(current.hour, 10);
        EXPECT_EQ(current.minute, 53);
        EXPECT_EQ(current.second, 7);
        EXPECT_EQ(current.gosubStack[1], 200 + slot + 1);
        EXPECT_EQ(current.localFlags[999], -(slot + 1));
    }
}

TEST_F(SysSaveTest, SlotNumbersOutsideTheTableAreRefused) {
    g_SysSave.GetCurrentRecord()->localFlags[3] = 3;
    const std::vector<uint8_t> before = Encoded(*g_SysSave.GetCurrentRecord());
    // The nearest numbers on either side of the valid 0 to 499.
    for (int slot : {-1, 500}) {
        SCOPED_TRACE(slot);
        EXPECT_FALSE(g_SysSave.SaveToSlot(slot));
        EXPECT_FALSE(g_SysSave.LoadSlot(slot));
        EXPECT_FALSE(g_SysSave.ClearSlot(slot));
    }
    // The folder starts empty, so a file here could only come from a refused save that wrote
    // anyway.
    EXPECT_FALSE(FileExists(path_));
    EXPECT_EQ(Encoded(*g_SysSave.GetCurrentRecord()), before);
}

TEST_F(SysSaveTest, ClearSlotChangesMemoryOnly) {
    ASSERT_TRUE(g_SysSave.SaveToSlot(5));
    const std::vector<uint8_t> file = ReadWholeFile(path_);
    ASSERT_TRUE(g_SysSave.ClearSlot(5));
    EXPECT_EQ(g_SysSave.GetSlotRecords()[5].used, 0);
    EXPECT_EQ(ReadWholeFile(path_), file);
}

TEST_F(SysSaveTest, LoadWithoutAFileFails) {
    // A marker in the live record: a failed load must leave the running game as it was.
    g_SysSave.GetCurrentRecord()->localFlags[1] = 11;
    EXPECT_FALSE(g_SysSave.LoadSlot(0));
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->localFlags[1], 11);
}

TEST_F(SysSaveTest, FailedWriteKeepsTheOldFileAndTheNewSave) {
    FillPlayState(*g_SysSave.GetCurrentRecord(), 1);
    ASSERT_TRUE(g_SysSave.SaveToSlot(3));
    const std::vector<uint8_t> old = ReadWholeFile(path_);

    g_SysSave.GetCurrentRecord()->localFlags[0] = 4242;
    // Starts true so that only the call itself can turn it false.
    bool saved = true;
    testing::internal::CaptureStderr();
    {
        // 1 << 20 is 1,048,576 bytes, far below the 11,928,020 the file needs, so the write breaks
        // off partway. The inner block lifts the limit before the later WriteFile.
        FileSizeLimit limit(1 << 20);
        saved = g_SysSave.SaveToSlot(3);
    }
    EXPECT_EQ(CountLines(testing::internal::GetCapturedStderr()), 1);
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadWholeFile(path_), old);
    EXPECT_EQ(g_SysSave.GetSlotRecords()[3].localFlags[0], 4242);

    // The load takes the newer slot from memory rather than the older file.
    g_SysSave.ResetCurrent();
    ASSERT_TRUE(g_SysSave.LoadSlot(3));
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->localFlags[0], 4242);

    // Once a write succeeds again, loads read the file as before.
    ASSERT_TRUE(g_SysSave.WriteFile());
    // Slot 3 still holds 4242 in memory, so a failing load without the file proves that the
    // preference for memory ended with the successful write.
    std::remove(path_.c_str());
    EXPECT_FALSE(g_SysSave.LoadSlot(3));
}

// A background finish that fails late (the flush or the rename) was already confirmed to its
// caller: whichever wait comes next writes the file again at once. When that fails too, the wait
// says so and the save stays in memory for the load.
TEST_F(SysSaveTest, AFailedBackgroundFinishIsWrittenAgainByTheNextWait) {
    enum Waiter { FINISH, NEXT_SAVE, LOAD };
    struct Row {
        plat::SaveStep step;
        int failures;  // -1: the disk keeps failing
        Waiter waiter;
    };
    // Failures of 1 are used up by the background finish, so the rewrite succeeds; -1 makes the
    // rewrite fail as well.
    const Row rows[] = {
        {plat::SaveStep::Flush, 1, FINISH},  {plat::SaveStep::Rename, 1, FINISH},
        {plat::SaveStep::Flush, 1, LOAD},    {plat::SaveStep::Rename, 1, NEXT_SAVE},
        {plat::SaveStep::Flush, -1, FINISH}, {plat::SaveStep::Rename, -1, FINISH},
        {plat::SaveStep::Flush, -1, LOAD},   {plat::SaveStep::Rename, -1, NEXT_SAVE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << static_cast<int>(r.step) << " " << r.failures << " " << r.waiter);
        // The rows share one fixture and one folder, so slots and file have to be reset by hand.
        SetUp();
        std::remove(path_.c_str());
        // Slot 1 is written in the foreground before any fault is set, which gives each row a
        // complete old file to fall back on.
        g_SysSave.SetBackgroundWrites(false);
        ASSERT_TRUE(g_SysSave.SaveToSlot(1));
        g_SysSave.SetBackgroundWrites(true);
        const bool recovers = r.failures > 0;
        std::string log;
        {
            SaveFaults faults;
            faults.Fail(r.step, "mira_save.dat", r.failures);
            FillPlayState(*g_SysSave.GetCurrentRecord(), 7);
            testing::internal::CaptureStderr();
            ASSERT_TRUE(g_SysSave.SaveToSlot(3)) << "the bytes reached the temporary";
            switch (r.waiter) {
                case FINISH:
                    EXPECT_EQ(g_SysSave.FinishWrite(), recovers);
                    break;
                case NEXT_SAVE:
                    // This save has to wait for slot 3's finish first, and that wait triggers the
                    // rewrite. Its own result is left unchecked; the FinishWrite after it settles
                    // the outcome.
                    g_SysSave.SaveToSlot(4);
                    EXPECT_EQ(g_SysSave.FinishWrite(), recovers);
                    break;
                case LOAD:
                    g_SysSave.ResetCurrent();
                    // Expected to succeed even when the disk keeps failing, since slot 3 is then
                    // taken from memory.
                    EXPECT_TRUE(g_SysSave.LoadSlot(3));
                    EXPECT_EQ(g_SysSave.GetCurrentRecord()->localFlags[0], 7);
                    break;
            }
            log = testing::internal::GetCapturedStderr();
        }
        g_SysSave.SetBackgroundWrites(false);
        EXPECT_NE(log.find(recovers ? "written again at once" : "could not be written again"),
                  std::string::npos)
            << log;
        EXPECT_TRUE(g_SysSave.GetSlotRecords()[3].used) << "memory keeps the save";
        // A second object knows only what is on disk, while g_SysSave holds slot 3 in memory in
        // every row and could not tell the two outcomes apart.
        const auto fresh = std::make_unique<RQSysSave>();
        ASSERT_TRUE(fresh->ReadFile());
        EXPECT_TRUE(fresh->GetSlotRecords()[1].used) << "the old file stands at worst";
        EXPECT_EQ(fresh->GetSlotRecords()[3].used != 0, recovers);
        EXPECT_EQ(fresh->GetSlotRecords()[3].localFlags[0], recovers ? 7 : 0);
    }
}

// Scrambles with the real GSecretFile, so a payload of the wrong length is still properly
// scrambled and differs only in its length. EXPECT is used because ASSERT needs a function
// returning void.
std::vector<uint8_t> ScrambledSlots(const std::vector<uint8_t>& plain) {
    GFileBin in;
    in.Alloc(static_cast<uint32_t>(plain.size()));
    in.PutBytes(plain.data(), static_cast<uint32_t>(plain.size()));
    GFileBin out;
    GSecretFile secret;
    EXPECT_EQ(secret.Scramble(&in, &out), FILE_OK);
    return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetBufferSize());
}

TEST_F(SysSaveTest, DamagedFilesLeaveTheSlotsAlone) {
    std::vector<uint8_t> plain(kSaveFileBytes, 0);
    std::vector<uint8_t> badTag = ScrambledSlots(plain);
    // Flips a single bit and leaves the length and all other bytes intact.
    badTag[1] ^= 0x10;
    std::vector<uint8_t> shortPlain(kSaveFileBytes - 1, 0);
    std::vector<uint8_t> longPlain(kSaveFileBytes + 1, 0);
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"bad tag", badTag},
        {"one byte short", ScrambledSlots(shortPlain)},
        {"one byte too long", ScrambledSlots(longPlain)},
    };
    // A marker set in memory only; it must survive all three rejected files, so ReadFile may not
    // touch the slots before the file has passed its checks.
    g_SysSave.GetSlotRecords()[7].localFlags[0] = 7;
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        WriteWholeFile(path_, bytes);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(g_SysSave.ReadFile());
        EXPECT_EQ(CountLines(testing::internal::GetCapturedStderr()), 1);
        EXPECT_EQ(g_SysSave.GetSlotRecords()[7].localFlags[0], 7);
    }
}

TEST_F(SysSaveTest, HostileRecordFieldsAreRepairedOnRead) {
    struct Case {
        const char* name;
        std::function<void(SaveRecord&)> poke;
        std::function<bool(const SaveRecord&)> repaired;
    };
    // Numbers are brought into range: used 7 becomes 1 and depth 200 becomes 10, while 10 itself
    // is legal and stays. Texts are filled to the last byte so that no NUL is left; the repair
    // ends them in the last byte only, which is why comment[98] must still be 'c'.
    const Case cases[] = {
        {"used 7", [](SaveRecord& r) { r.used = 7; },
         [](const SaveRecord& r) { return r.used == 1; }},
        {"gosub depth 200", [](SaveRecord& r) { r.gosubDepth = 200; },
         [](const SaveRecord& r) { return r.gosubDepth == 10; }},
        {"gosub depth 10 kept", [](SaveRecord& r) { r.gosubDepth = 10; },
         [](const SaveRecord& r) { return r.gosubDepth == 10; }},
        {"comment", [](SaveRecord& r) { r.comment.fill('c'); },
         [](const SaveRecord& r) { return r.comment.back() == 0 && r.comment[98] == 'c'; }},
        {"background", [](SaveRecord& r) { r.backgroundName.fill('b'); },
         [](const SaveRecord& r) { return r.backgroundName.back() == 0; }},
        {"character 9", [](SaveRecord& r) { r.characterName[9].fill('x'); },
         [](const SaveRecord& r) { return r.characterName[9].back() == 0; }},
        {"wait pose 9", [](SaveRecord& r) { r.waitPoseSet[9].fill('w'); },
         [](const SaveRecord& r) { return r.waitPoseSet[9].back() == 0; }},
        {"anime 9", [](SaveRecord& r) { r.animeName[9].fill('a'); },
         [](const SaveRecord& r) { return r.animeName[9].back() == 0; }},
        {"movie", [](SaveRecord& r) { r.movieName.fill('m'); },
         [](const SaveRecord& r) { return r.movieName.back() == 0; }},
        {"ambient 20", [](SaveRecord& r) { r.ambientName[20].fill('s'); },
         [](const SaveRecord& r) { return r.ambientName[20].back() == 0; }},
    };
    // One slot per case, so one file carries the whole table.
    constexpr int kFirst = 40;
    int slot = kFirst;
    for (const Case& c : cases) {
        // Ten cases fill slots 40 to 49. Apart from the first, the pokes leave used at 0, so the
        // repair has to reach unused slots too.
        c.poke(g_SysSave.GetSlotRecords()[slot++]);
    }
    ASSERT_TRUE(g_SysSave.WriteFile());
    for (int i = kFirst; i < slot; ++i) {
        // Emptied so that the values checked below can only come from the file.
        g_SysSave.ClearSlot(i);
    }
    ASSERT_TRUE(g_SysSave.ReadFile());
    // Starts again at 40 and walks the table in the same order, which pairs each check with the
    // slot its poke went to.
    slot = kFirst;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.repaired(g_SysSave.GetSlotRecords()[slot++]));
    }
}

}  // namespace
