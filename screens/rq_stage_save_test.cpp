/*
 * Drives the save screen with clicks, keys and frames, then compares the records in memory, the
 * files on the disk and what is shown. By default a save is complete within the frames of its
 * click; SaveIntoRow turns background writes on, so that SaveFaults can hold or fail a step on the
 * writer thread while frames go on. FileSizeLimit makes writes fail for as long as it lives. Where
 * an old save must be told from a new one, the old has the year 2001 and the new the fixed 2026.
 * Loops that reopen the screen drop harness_ at the end of each pass.
 */
#include "screens/rq_stage_save.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "base/file/g_secret.h"
#include "base/sound/g_mm_timer.h"
#include "platform/core/local_time.h"
#include "platform/fs/testing/save_faults.h"
#include "screens/rq_system_message_box.h"
#include "screens/testing/front_screens_fixture.h"
#include "system/data/record_codec.h"
#include "system/data/rq_sys_config.h"
#include "system/data/testing/data_test_env.h"
#include "system/ui/rq_user_interface.h"

namespace front_test {
namespace {

// Below the save file's size: no save file can be written while one is alive.
constexpr rlim_t kTooSmallForSaves = 11'000'000;

class SaveTest : public FrontScreenTest {
protected:
    // The fixed local time is what new saves are stamped with, so tests can check for exact values
    // such as the year 2026 and second 5.
    void SetUp() override {
        FrontScreenTest::SetUp();
        plat::SYSTEMTIME t{};
        t.wYear = 2026;
        t.wMonth = 12;
        t.wDay = 18;
        t.wHour = 21;
        t.wMinute = 4;
        t.wSecond = 5;
        plat::SetFixedLocalTime(&t);
    }
    // Both settings outlive a single test, so they are put back here even when an assertion ended
    // the test early.
    void TearDown() override {
        g_SysSave.SetBackgroundWrites(false);
        plat::SetFixedLocalTime(nullptr);
    }

    // The confirmation setting is made after Start and before the screen opens. With it off, a
    // used row is overwritten and a delete carried out without a question.
    RQStageSLBase* OpenSave(bool confirmations) {
        Start();
        g_SysConfig.GetData().confirmDialogs = confirmations ? 1 : 0;
        return OpenSaveLoad(STAGE_SAVE, STAGE_PLAY);
    }
    // The stored files as a fresh start reads them.
    static bool SlotUsedOnDisk(int slot) {
        // A separate object reads the file, so the result cannot come from the records g_SysSave
        // holds in memory. An unreadable file also counts as unused.
        const auto fresh = std::make_unique<RQSysSave>();
        return fresh->ReadFile() && fresh->GetSlotRecords()[slot].used != 0;
    }
    // Reads the system file through the global settings and then puts them back. The reset in
    // between keeps the value in memory from passing for the one on the disk. -99 means the file
    // could not be read, as distinct from -1, no last slot. The settings are assigned in place, so
    // references to GetData() stay valid.
    static int32_t LastSavedOnDisk() {
        const SystemData kept = g_SysConfig.GetData();
        g_SysConfig.ResetToFirstStart();
        const int32_t v = g_SysConfig.ReadFile() ? g_SysConfig.GetData().lastSavedSlot : -99;
        g_SysConfig.GetData() = kept;
        return v;
    }
    std::vector<uint8_t> SaveFileBytes() const {
        return ReadWholeFile(harness_->FilePath("mira_save.dat"));
    }
    // The used mark of a slot in the file itself, readable after the program has ended.
    bool UsedInFile(int slot) const {
        // The scrambled file is 20 bytes longer than its plain content; any other size counts as
        // not used. In the plain content the records follow one another, and the first byte of
        // each is its used mark, so slot 2 is checked at 2 * kSaveRecordBytes.
        const std::vector<uint8_t> file = SaveFileBytes();
        if (file.size() != kSaveFileBytes + 20) {
            return false;
        }
        std::vector<uint8_t> plain(kSaveFileBytes);
        uint32_t written = 0;
        GSecret secret;
        return secret.UnscrambleBuffer(file, plain, &written) == FILE_OK &&
               plain[size_t{kSaveRecordBytes} * slot] != 0;
    }
    // Clicks a row with the program's background writes on; a save then waits on the writer
    // thread while frames go on.
    void SaveIntoRow(int row) {
        g_SysSave.SetBackgroundWrites(true);
        ClickAt(RowX(), RowY(row));
    }
    // Lets the writer thread end, then the screen see it.
    void RunUntilWritten() {
        // The writer thread runs in real time, not on the manual clock, hence the real sleeps. The
        // loop gives up after 10000 rounds, and the caller's checks then fail instead of the test
        // hanging. The frame afterwards lets the screen act on the finished write.
        for (int i = 0; i < 10000 && g_SysSave.IsWriteFinishing(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        harness_->Run(1);
    }
};

TEST_F(SaveTest, EmptyRowShowsTheNoticeForOneFrameThenWrites) {
    RQStageSLBase* s = OpenSave(true);
    const char comment[] = "LINE A";
    // sizeof counts the closing zero too, so the copied comment is terminated for the string
    // comparison below.
    std::memcpy(g_SysSave.GetCurrentRecord()->comment.data(), comment, sizeof(comment));
    Point(RowX(), RowY(2));
    // The click's frame presents the notice and moves on to the write.
    harness_->ButtonDown(1, RowX(), RowY(2));
    harness_->Run(1);
    // ActivateRow leaves the screen in SL_SAVING_SHOWN, and the same frame moves it on to the
    // write state. The record is still unused then, since WriteSlot waits for the next frame.
    EXPECT_EQ(s->GetState(), SL_SAVING_WRITE);
    EXPECT_FALSE(g_SysSave.GetSlotRecords()[2].used) << "nothing written while the notice shows";
    ASSERT_TRUE(InUse(2304));
    EXPECT_EQ(g_2DLayerControl.GetLayer(2304)->srcY, 633u);
    // The notice is 498 by 56 at (559, 371), so this reads the pixel at its centre.
    EXPECT_EQ(harness_->Pixel(559 + 249, 371 + 28), 0xFFFFFFFFu) << "presented once";
    harness_->ButtonUp(1, RowX(), RowY(2));
    harness_->Run(1);
    EXPECT_EQ(s->GetState(), SL_IDLE);
    EXPECT_FALSE(InUse(2304)) << "gone from the next frame";
    const SaveRecord& rec = g_SysSave.GetSlotRecords()[2];
    EXPECT_TRUE(rec.used);
    EXPECT_EQ(rec.year, 2026);
    EXPECT_EQ(rec.second, 5);
    EXPECT_STREQ(rec.comment.data(), "LINE A");
    EXPECT_TRUE(SlotUsedOnDisk(2));
    EXPECT_EQ(LastSavedOnDisk(), 2);
    EXPECT_TRUE(InUse(5203)) << "the marker";
    EXPECT_EQ(g_2DLayerControl.GetLayer(5203)->y, 58.0f * 2 + 102);
    // 30 digits are there with no used slot, and a used row adds 14.
    EXPECT_EQ(s->GetDigitCount(), 14 + 30);
    EXPECT_EQ(TextureName(2302), "pSaveThumb002") << "the slot's new thumbnail is shown";
}

// A kill before the new file has replaced the old one would lose a save already shown as made.
TEST_F(SaveTest, TheSavingNoticeStaysUpUntilTheFlushReturns) {
    RQStageSLBase* s = OpenSave(true);
    SaveFaults faults;
    // The hold must be in place before the click, or the writer thread could be past the flush
    // already.
    faults.HoldFlush("mira_save.dat");
    SaveIntoRow(2);
    ASSERT_TRUE(faults.WaitUntilHeld());
    harness_->Run(5);
    EXPECT_EQ(s->GetState(), SL_SAVING_FINISH);
    ASSERT_TRUE(InUse(2304));
    EXPECT_EQ(harness_->Pixel(559 + 249, 371 + 28), 0xFFFFFFFFu) << "drawn in every frame";
    Key(27);
    EXPECT_FALSE(g_SysMain.IsStageChangePending()) << "no key leaves while the save is open";
    // While the flush is held, neither file may tell of the save. ConfirmSlotWrite sets the last
    // slot, writes the system file and shows the thumbnail only after FinishWrite has succeeded.
    EXPECT_FALSE(UsedInFile(2));
    EXPECT_NE(LastSavedOnDisk(), 2);
    EXPECT_FALSE(InUse(5203)) << "no marker for a save not on the disk";

    faults.Release();
    RunUntilWritten();
    EXPECT_EQ(s->GetState(), SL_IDLE);
    EXPECT_FALSE(InUse(2304));
    EXPECT_TRUE(UsedInFile(2));
    EXPECT_EQ(LastSavedOnDisk(), 2);
    EXPECT_TRUE(InUse(5203));
    EXPECT_EQ(TextureName(2302), "pSaveThumb002");
}

// The system file names the last saved slot: it must never reach the disk before that save.
TEST_F(SaveTest, TheSystemFileFollowsTheSaveOntoTheDisk) {
    for (bool overwrite : {false, true}) {
        RQStageSLBase* s = OpenSave(true);
        // The overwriting pass reaches the same write by way of the question, so the order has to
        // hold on both paths.
        if (overwrite) {
            UseSlot(3, 2001);
        }
        SaveFaults faults;
        faults.HoldFlush("mira_save.dat");
        SaveIntoRow(3);
        if (overwrite) {
            ASSERT_EQ(s->GetState(), SL_ASK_OVERWRITE);
            ClickAt(345 + 140, 363 + 50);
        }
        ASSERT_TRUE(faults.WaitUntilHeld()) << overwrite;
        harness_->Run(3);
        EXPECT_TRUE(faults.Renamed().empty()) << "nothing renamed while the save is held";
        faults.Release();
        RunUntilWritten();
        EXPECT_EQ(s->GetState(), SL_IDLE);
        // The order is that of ConfirmSlotWrite: FinishWrite completes the save, then the system
        // file is written, then the thumbnail. Were the first two swapped, a program ended in
        // between would name a save that does not exist.
        EXPECT_EQ(faults.Renamed(), (std::vector<std::string>{"mira_save.dat", "mira_system.dat",
                                                              "pSaveThumb003.png"}))
            << overwrite;
        EXPECT_EQ(LastSavedOnDisk(), 3);
        harness_.reset();
    }
}

// A finish that fails late is written again before the screen says anything; only when that
// fails too does the player see the failure, with the old save kept.
TEST_F(SaveTest, ALateWriteFailureIsWrittenAgainOrShown) {
    struct Row {
        plat::SaveStep step;
        int failures;  // -1: every time
    };
    // A count of 1 lets the second attempt succeed; -1 makes that one fail as well. Flush and
    // rename are both tried because each can fail after SaveToSlot has already reported a good
    // start.
    for (const Row& r : {Row{plat::SaveStep::Flush, 1}, Row{plat::SaveStep::Rename, 1},
                         Row{plat::SaveStep::Flush, -1}, Row{plat::SaveStep::Rename, -1}}) {
        const std::string what =
            std::to_string(static_cast<int>(r.step)) + " " + std::to_string(r.failures);
        const bool recovers = r.failures > 0;
        RQStageSLBase* s = OpenSave(true);
        UseSlot(5, 2001);
        // Puts the 2001 save on the disk first, so that there is an old save to keep when both
        // attempts fail.
        ASSERT_TRUE(g_SysSave.WriteFile());
        // 7 is a slot this test does not use. It changes to 5 only if ConfirmSlotWrite gets past
        // FinishWrite.
        g_SysConfig.GetData().lastSavedSlot = 7;
        SaveFaults faults;
        faults.Fail(r.step, "mira_save.dat", r.failures);
        SaveIntoRow(5);
        ASSERT_EQ(s->GetState(), SL_ASK_OVERWRITE);
        ClickAt(345 + 140, 363 + 50);
        RunUntilWritten();
        EXPECT_EQ(s->GetState(), recovers ? SL_IDLE : SL_NOTICE_OPEN) << what;
        EXPECT_EQ(g_SystemMessageBox.GetType(), recovers ? -1 : CONFIRM_SAVE_FAILED) << what;
        // After a final failure PutBack must have restored the record in memory, so that the row
        // shows what the file still holds.
        EXPECT_EQ(g_SysSave.GetSlotRecords()[5].year, recovers ? 2026 : 2001) << what;
        EXPECT_EQ(g_SysConfig.GetData().lastSavedSlot, recovers ? 5 : 7) << what;
        // The record is decoded from the file itself, since memory could be right while the file
        // is not. Slot 5 starts at 5 * kSaveRecordBytes of the plain content.
        const std::vector<uint8_t> file = SaveFileBytes();
        std::vector<uint8_t> plain(kSaveFileBytes);
        uint32_t written = 0;
        ASSERT_EQ(GSecret().UnscrambleBuffer(file, plain, &written), FILE_OK);
        SaveRecord onDisk;
        DecodeSaveRecord(std::span<const uint8_t, kSaveRecordBytes>(
                             plain.data() + size_t{kSaveRecordBytes} * 5, kSaveRecordBytes),
                         onDisk);
        EXPECT_EQ(onDisk.year, recovers ? 2026 : 2001) << what;
        harness_.reset();
    }
}

// Saves nobody waits for (the scenario's auto-saves) are finished by the program's end: a late
// failure is written again there, and when that fails too a message box says the save is lost.
TEST_F(SaveTest, TheProgramsEndWritesAFailedSaveAgainOrSaysSo) {
    struct Row {
        plat::SaveStep step;
        int failures;
    };
    for (const Row& r : {Row{plat::SaveStep::Flush, 1}, Row{plat::SaveStep::Rename, 1},
                         Row{plat::SaveStep::Flush, -1}, Row{plat::SaveStep::Rename, -1}}) {
        const std::string what =
            std::to_string(static_cast<int>(r.step)) + " " + std::to_string(r.failures);
        const bool recovers = r.failures > 0;
        Start();
        {
            // The faults have to last through Finish, because the second attempt is made there;
            // with the faults gone earlier, the rows with -1 would recover.
            SaveFaults faults;
            faults.Fail(r.step, "mira_save.dat", r.failures);
            g_SysSave.SetBackgroundWrites(true);
            // Saves without the screen, so no ConfirmSlotWrite follows and the failure is still
            // unreported when the program ends. The loop below waits for the writer thread, so the
            // first attempt has failed before Finish is called.
            ASSERT_TRUE(g_SysSave.SaveToSlot(104));
            for (int i = 0; i < 10000 && g_SysSave.IsWriteFinishing(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            harness_->Finish();
        }
        EXPECT_EQ(UsedInFile(104), recovers) << what;
        int saveBoxes = 0;
        // Other boxes may have been recorded as well, so only those with the save data's name in
        // their text are counted. The text is compared as CP932 bytes, not in the encoding of this
        // source.
        for (const plat::RecordedMessageBox& box : harness_->MessageBoxes()) {
            // "セーブデータ" in CP932
            if (box.text.find("\x83\x5a\x81\x5b\x83\x75\x83\x66\x81\x5b\x83\x5e") !=
                std::string::npos) {
                ++saveBoxes;
                EXPECT_EQ(box.type, plat::MB_ICONWARNING | plat::MB_OK);
            }
        }
        EXPECT_EQ(saveBoxes, recovers ? 0 : 1) << what;
        harness_.reset();
    }
}

TEST_F(SaveTest, UsedRowAsksBeforeOverwriting) {
    struct Row {
        bool confirmations;
        int answer;  // 0 none, else the key
        bool overwritten;
    };
    // With confirmations on, No keeps the 2001 save and Yes replaces it. With them off AskConfirm
    // returns false, and ActivateRow goes straight to Answer.
    for (const Row& r : {Row{true, 'N', false}, Row{true, 'Y', true}, Row{false, 0, true}}) {
        RQStageSLBase* s = OpenSave(r.confirmations);
        UseSlot(4, 2001);
        ClickAt(RowX(), RowY(4));
        if (r.confirmations) {
            ASSERT_EQ(s->GetState(), SL_ASK_OVERWRITE);
            EXPECT_EQ(g_SystemMessageBox.GetType(), CONFIRM_OVERWRITE);
            if (r.answer == 'Y') {
                // Yes is the left button of the box and No the right one; the two clicks differ
                // only in x.
                ClickAt(345 + 140, 363 + 50);
            } else {
                ClickAt(656 + 140, 363 + 50);
            }
        }
        EXPECT_EQ(s->GetState(), SL_IDLE) << r.confirmations << r.answer;
        EXPECT_EQ(g_SysSave.GetSlotRecords()[4].year, r.overwritten ? 2026 : 2001)
            << r.confirmations << r.answer;
        EXPECT_EQ(g_SystemMessageBox.GetType(), -1);
        harness_.reset();
    }
}

TEST_F(SaveTest, OverwriteShowsTheNewThumbnail) {
    RQStageSLBase* s = OpenSave(false);
    UseSlot(1);
    // The old thumbnail is one flat colour. Its name is the same before and after the save, so
    // only a pixel can show whether the picture was loaded again.
    ASSERT_TRUE(WriteSheet(harness_->Folder(), "pSaveThumb001", 1280, 720, 0xFF112233, {}));
    Point(RowX(), RowY(1));
    ASSERT_EQ(TextureName(2302), "pSaveThumb001");
    // The save writes the screen captured at the opening under the same name.
    Click(RowX(), RowY(1));
    harness_->Run(8);
    EXPECT_EQ(s->GetState(), SL_IDLE);
    EXPECT_EQ(TextureName(2302), "pSaveThumb001");
    EXPECT_NE(harness_->Pixel(376 + 432, 156 + 243), 0xFF112233u) << "read anew, not the old one";
}

TEST_F(SaveTest, DeletesKeepTheMarkerAndTheRingRight) {
    RQStageSLBase* s = OpenSave(false);
    for (int slot : {3, 100, 101}) {
        UseSlot(slot);
    }
    SystemData& data = g_SysConfig.GetData();
    data.lastSavedSlot = 3;
    data.lastAutoSaveSlot = 3;
    data.autoSaveNext = 4;
    // The slots and the marker were changed behind the screen's back, so it is built again before
    // anything is clicked.
    s->SetMode(SL_BUILD);
    harness_->Run(1);
    ASSERT_TRUE(InUse(5203));
    ClickAt(DeleteX(), DeleteY(3));
    EXPECT_FALSE(g_SysSave.GetSlotRecords()[3].used);
    EXPECT_FALSE(InUse(5203)) << "the marker went with the slot";
    // Slot 3 was both the last save and the last auto-save; deleting it must clear both
    // references, in memory and, for the last save, in the system file.
    EXPECT_EQ(data.lastSavedSlot, -1);
    EXPECT_EQ(data.lastAutoSaveSlot, -1);
    EXPECT_FALSE(SlotUsedOnDisk(3));
    EXPECT_EQ(LastSavedOnDisk(), -1);

    UseSlot(0);
    data.lastSavedSlot = 0;
    data.lastAutoSaveSlot = 12;
    // This button deletes all the saves at once, but not slot 101. The last auto-save goes back to
    // -1 although it named slot 12, and the next auto-save starts again at 0.
    ClickAt(1000, 20);
    EXPECT_EQ(s->GetState(), SL_IDLE);
    for (int slot : {0, 100}) {
        EXPECT_FALSE(g_SysSave.GetSlotRecords()[slot].used) << slot;
        EXPECT_FALSE(SlotUsedOnDisk(slot)) << slot;
    }
    EXPECT_TRUE(g_SysSave.GetSlotRecords()[101].used) << "the flowchart's slots stay";
    EXPECT_TRUE(SlotUsedOnDisk(101));
    EXPECT_EQ(data.lastSavedSlot, -1);
    EXPECT_EQ(data.lastAutoSaveSlot, -1);
    EXPECT_EQ(data.autoSaveNext, 0);
    EXPECT_EQ(LastSavedOnDisk(), -1);
}

TEST_F(SaveTest, FailedSaveIsShownAndKeepsTheOldSave) {
    struct Row {
        bool confirmations;
        bool usedBefore;
    };
    // Covers an empty and a used row, each with and without the question, since a failed write
    // must end in the same notice on every path.
    for (const Row& r : {Row{true, false}, Row{false, false}, Row{true, true}, Row{false, true}}) {
        const std::string what = std::to_string(r.confirmations) + std::to_string(r.usedBefore);
        RQStageSLBase* s = OpenSave(r.confirmations);
        if (r.usedBefore) {
            UseSlot(5, 2001);
        }
        // Writes a good file before the limit applies; its bytes are what the failed save must
        // leave untouched.
        ASSERT_TRUE(g_SysSave.WriteFile());
        g_SysConfig.GetData().lastSavedSlot = 7;
        const std::vector<uint8_t> before = SaveFileBytes();
        {
            // The limit covers just the clicks and frames of the save. It is lifted before the
            // checks, so they and the next pass can write files normally.
            FileSizeLimit limit(kTooSmallForSaves);
            ClickAt(RowX(), RowY(5));
            if (r.usedBefore && r.confirmations) {
                ASSERT_EQ(s->GetState(), SL_ASK_OVERWRITE);
                ClickAt(345 + 140, 363 + 50);
            }
            harness_->Run(2);
        }
        EXPECT_EQ(s->GetState(), SL_NOTICE_OPEN) << what;
        EXPECT_EQ(g_SystemMessageBox.GetType(), CONFIRM_SAVE_FAILED) << what;
        EXPECT_EQ(g_2DLayerControl.GetLayer(kDialogStripLayer)->srcY, 1019u);
        EXPECT_TRUE(g_UserInterface.IsActive(DIALOG_YES));
        EXPECT_FALSE(g_UserInterface.IsActive(DIALOG_NO));
        EXPECT_FALSE(g_UserInterface.IsActive(24)) << "the rows are locked";
        EXPECT_EQ(SaveFileBytes(), before) << what;
        const SaveRecord& rec = g_SysSave.GetSlotRecords()[5];
        EXPECT_EQ(rec.used != 0, r.usedBefore) << what;
        // A slot that was empty must be back to year 0, not left with the stamp of the failed
        // save. WriteSlot keeps a copy of the record for this before it starts.
        EXPECT_EQ(rec.year, r.usedBefore ? 2001 : 0) << what;
        EXPECT_EQ(g_SysConfig.GetData().lastSavedSlot, 7) << what;
        EXPECT_EQ(s->GetDigitCount(), r.usedBefore ? 44 : 30) << "the row shows the old save";
        // Left and Right stay on the only button; Esc closes the notice.
        Key(37);
        EXPECT_EQ(s->GetCursorId(), DIALOG_YES);
        Key(27);
        EXPECT_EQ(s->GetState(), SL_IDLE) << what;
        EXPECT_EQ(g_SystemMessageBox.GetType(), -1);
        EXPECT_TRUE(g_UserInterface.IsActive(24));
        harness_.reset();
    }
}

TEST_F(SaveTest, FailedDeletesPutEverythingBack) {
    // The same failure must be undone for a single delete and for deleting everything, where
    // several records and the auto-save position change together.
    for (bool all : {false, true}) {
        RQStageSLBase* s = OpenSave(false);
        UseSlot(3);
        UseSlot(100);
        ASSERT_TRUE(g_SysSave.WriteFile());
        SystemData& data = g_SysConfig.GetData();
        data.lastSavedSlot = 3;
        data.lastAutoSaveSlot = 100;
        data.autoSaveNext = 1;
        const std::vector<uint8_t> before = SaveFileBytes();
        {
            FileSizeLimit limit(kTooSmallForSaves);
            if (all) {
                ClickAt(1000, 20);
            } else {
                ClickAt(DeleteX(), DeleteY(3));
            }
        }
        EXPECT_EQ(s->GetState(), SL_NOTICE_OPEN) << all;
        EXPECT_EQ(g_SystemMessageBox.GetType(), CONFIRM_SAVE_FAILED);
        EXPECT_TRUE(g_SysSave.GetSlotRecords()[3].used) << all;
        EXPECT_TRUE(g_SysSave.GetSlotRecords()[100].used) << all;
        // These three values are changed by a delete that works, as
        // DeletesKeepTheMarkerAndTheRingRight shows. After a failed one they must match the file
        // again, or they would deny saves that still exist.
        EXPECT_EQ(data.lastSavedSlot, 3);
        EXPECT_EQ(data.lastAutoSaveSlot, 100);
        EXPECT_EQ(data.autoSaveNext, 1);
        EXPECT_EQ(SaveFileBytes(), before);
        ClickAt(345 + 140, 363 + 50);
        EXPECT_EQ(s->GetState(), SL_IDLE) << "Yes closes the notice";
        harness_.reset();
    }
}

TEST_F(SaveTest, WriteDiscardsOnlyInputAndTheNextClickActs) {
    RQStageSLBase* s = OpenSave(true);
    // The click that led here is still held: its release is among the discarded messages.
    Point(1100, 300);
    harness_->ButtonDown(1, 1100, 300);
    harness_->Run(1);
    harness_->KeyDown('A');
    harness_->ButtonUp(1, 1100, 300);
    harness_->ButtonDown(1, 1100, 300);
    harness_->Post(WM_STREAM_TICK, 0, 0);
    // Calls the write directly, with a key, a release, a press and a stream tick still queued.
    // Discarding must take the first three and leave the tick.
    EXPECT_TRUE(s->WriteSlot(6));
    plat::MSG msg;
    std::vector<plat::UINT> left;
    while (plat::PeekMessageA(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
        left.push_back(msg.message);
    }
    EXPECT_EQ(left, std::vector<plat::UINT>{WM_STREAM_TICK});
    EXPECT_FALSE(g_InputControl.HasCode());
    plat::AdvanceManualClock(100);
    // The screen saw the first press but not its release, which was discarded. The new press must
    // count as a click all the same, not as the old button still held.
    harness_->Move(RowX(), RowY(6), false);
    harness_->ButtonDown(1, RowX(), RowY(6));
    harness_->Run(1);
    EXPECT_EQ(s->GetState(), SL_ASK_OVERWRITE) << "the click acted: slot 6 is used now";
}

TEST_F(SaveTest, InputWaitsWhileTheSavingNoticeShows) {
    RQStageSLBase* s = OpenSave(true);
    Point(RowX(), RowY(1));
    harness_->ButtonDown(1, RowX(), RowY(1));
    // Esc and Down are queued behind the click and a further Esc arrives before the write. None
    // may act: the saving states do not take them, and the write then discards what is waiting.
    harness_->KeyDown(27);
    harness_->KeyDown(40);
    harness_->Run(1);
    EXPECT_EQ(s->GetState(), SL_SAVING_WRITE);
    harness_->KeyDown(27);
    harness_->Run(2);
    EXPECT_EQ(s->GetState(), SL_IDLE) << "neither Esc left the screen";
    EXPECT_FALSE(g_SysMain.IsStageChangePending());
    EXPECT_TRUE(g_SysSave.GetSlotRecords()[1].used);
}

TEST_F(SaveTest, DisplaySwitchUnderABoxKeepsItAnswering) {
    // The first pass switches the display under the delete question, the second under the failure
    // notice, which has no No button.
    for (bool notice : {false, true}) {
        RQStageSLBase* s = OpenSave(true);
        UseSlot(2);
        ClickAt(DeleteX(), DeleteY(2));
        if (notice) {
            // The limit ends with this block, so the delete fails but the settings can be written
            // normally when the display is switched.
            FileSizeLimit limit(kTooSmallForSaves);
            ClickAt(345 + 140, 363 + 50);
        }
        ASSERT_EQ(s->GetState(), notice ? SL_NOTICE_OPEN : SL_ASK_DELETE_SLOT);
        // The F key's switch rebuilds the screen's buttons, then the box's.
        Key('F');
        EXPECT_EQ(g_SysConfig.GetData().screenMode, 1);
        EXPECT_FALSE(g_UserInterface.IsActive(24)) << "rebuilt and locked again";
        EXPECT_TRUE(g_UserInterface.IsActive(DIALOG_YES));
        EXPECT_EQ(g_UserInterface.IsActive(DIALOG_NO), !notice);
        Point(100, 700);  // the rebuild forgot what lay under the pointer
        ClickAt(345 + 140, 363 + 50);
        EXPECT_EQ(s->GetState(), SL_IDLE) << notice;
        // The same click on Yes has two meanings: it answers the question, which deletes slot 2,
        // or closes the notice, which leaves the slot used.
        EXPECT_EQ(g_SysSave.GetSlotRecords()[2].used == 0, !notice);
        harness_.reset();
    }
}

}  // namespace
}  // namespace front_test
