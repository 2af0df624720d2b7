/*
 * Runs the interpreter over small images and compiled scenario text, then checks where the cursor
 * stopped, what the save record and system data hold and which lines were logged. Hand-built
 * images start their code at offset 8, so their expected cursors are byte sums from there; longer
 * scripts go through the compiler. The fixture's play_ takes the part of the play stage: tests set
 * its mode and read back the modes requested of it. The interpreter, save and configuration
 * objects are globals shared by the cases of a loop, so cases that run code load their image first
 * and set flags, stack or mode afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "graphics/layer/rq_2d_layer_control.h"
#include "platform/core/clock.h"
#include "platform/win/win_control.h"
#include "scenario/interpreter/testing/sce_run_fixture.h"
#include "scenario/rq_sce_main.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/main/rq_sys_main.h"

namespace {

using RunTest = SceRunFixture;

SaveRecord& Current() {
    return *g_SysSave.GetCurrentRecord();
}

// RunUntilYield decides by the number ExecuteOne returns, for most instructions the opcode itself:
// 96 goes on, 168 and above hand the frame back, and Sleep alone gives 0. Each row is run with a
// KeyWait behind it to see which of the two ended the run.
TEST_F(RunTest, YieldRule) {
    struct Case {
        const char* name;
        std::vector<uint8_t> instruction;
        // True when the run must stop right behind the instruction, false when it must go on to
        // the KeyWait.
        bool yields;
        int result;
    };
    // One 32-bit operand of value 0, used in the table as text index, serial, option id or plain
    // number.
    const std::vector<uint8_t> t0{0, 0, 0, 0};
    // Appends b to a copy of a, `times` times over: with({210}, t0, 4) is the opcode and four
    // operands, 17 bytes.
    auto with = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b, int times = 1) {
        for (int i = 0; i < times; ++i) {
            a.insert(a.end(), b.begin(), b.end());
        }
        return a;
    };
    // The TextSet row is a whole block: 214 opens it, 211 with three operands is a speaker line,
    // 216 with one is a start time and 215 closes it. PerformTextBlock takes all 20 bytes in one
    // step, so the cursor must stand at 28, not inside the block.
    const Case cases[] = {
        {"byte 0", {0}, false, 1},
        {"VideoStart", {2, 1}, false, 1},
        {"SkipStop", {14}, false, 1},
        {"FlagAdd", {25, 64, 1, 0, 67, 5, 0, 0, 0}, false, 1},
        {"Effect type 40", {96, 40, 0, 0, 0, 0, 1, 2, 3, 4, 5}, false, 1},
        {"Effect type 71", with({96, 71, 0, 0, 0, 0}, t0, 4), false, 1},
        {"Label", {10, 'a', 'b', 0}, false, 1},
        {"Sleep", {150, 0, 0, 0, 0}, true, 0},
        {"reserved 168", with({168, 1}, t0, 2), true, 1},
        {"Select", with({200, 1}, t0, 2), true, 1},
        {"case", {201, 1}, true, 1},
        {"KeyWait", {203}, true, 1},
        {"KeyWaitMovie", {204}, true, 1},
        {"CardSelectLoad", {205}, true, 1},
        {"LorinSelect", {206}, true, 1},
        {"SaiminPartLoad", with({207}, t0, 6), true, 1},
        {"text 210", with({210}, t0, 4), true, 1},
        {"text 211", with({211}, t0, 3), true, 1},
        {"text 212", with({212}, t0, 3), true, 1},
        {"text 213", with({213}, t0, 2), true, 1},
        {"TextSet block", with(with({214, 211}, t0, 3), {216, 0, 0, 0, 0, 215}), true, 1},
        {"TextEnd", {215}, true, 1},
        {"TextStartTime", with({216}, t0), true, 1},
        {"Program", with({220}, t0, 2), true, 1},
        {"byte 255", {255}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageBuilder b;
        for (uint8_t byte : c.instruction) {
            b.U8(byte);
        }
        const uint32_t afterInstruction = b.Here();
        // Stops the runs that the instruction lets go on, before they reach the end of the stream.
        b.U8(OP_KEY_WAIT);
        const uint32_t afterKeyWait = b.Here();
        b.U8(OP_END);
        // The single text gives index 0 something to point at; with an empty table the text rows
        // would be refused.
        ASSERT_EQ(LoadPlainImage(b.Build({"t"})), 1);
        EXPECT_EQ(g_SceMain.RunUntilYield(0, 0), c.result);
        // A yield at the instruction and one at the KeyWait both return 1, so it takes the cursor
        // to tell them apart. For byte 0 the two offsets are 9 and 10.
        EXPECT_EQ(g_SceMain.GetCodeCursor(), c.yields ? afterInstruction : afterKeyWait);
    }
}

// ExecuteOne tests the play mode before it touches the record or the code. Modes 8, 9 and 11 count
// as effect waits and leave the cursor at 8; under 10 and 0 the run passes SkipStop at 8 and
// KeyWait at 9 and stops at 10.
TEST_F(RunTest, EffectWaitsYieldWithoutReading) {
    ImageBuilder b;
    b.U8(OP_SKIP_STOP).U8(OP_KEY_WAIT).U8(OP_END);
    const std::vector<uint8_t> image = b.Build();
    struct Case {
        int32_t playMode;
        uint32_t cursor;
    };
    for (Case c : {Case{8, 8}, Case{9, 8}, Case{11, 8}, Case{10, 10}, Case{0, 10}}) {
        SCOPED_TRACE(c.playMode);
        ASSERT_EQ(LoadPlainImage(image), 1);
        // A step that gets past the wait test zeroes this field, so a surviving 77 shows that the
        // step ended before that.
        Current().returnOffset = 77;
        play_.playMode = c.playMode;
        EXPECT_EQ(g_SceMain.RunUntilYield(0, 0), 1);
        EXPECT_EQ(g_SceMain.GetCodeCursor(), c.cursor);
        // An early yield reads nothing and clears nothing.
        EXPECT_EQ(Current().returnOffset, c.cursor == 8 ? 77 : 0);
    }
}

// A gosub pushes the cursor as it stands after its five bytes, so the one at 8 stores 13 and the
// one at 15 stores 20. Single steps expose the stack between the jumps, which a full run would
// hide.
TEST_F(RunTest, NestedGosubsReturnInReverseOrder) {
    ImageBuilder b;
    b.U8(OP_GOSUB).I32(15);        // 8: returns to 13
    b.U8(OP_KEY_WAIT).U8(OP_END);  // 13, 14
    b.U8(OP_GOSUB).I32(21);        // 15: returns to 20
    b.U8(OP_RETURN);               // 20
    b.U8(OP_RETURN);               // 21
    ASSERT_EQ(LoadPlainImage(b.Build()), 1);
    g_SceMain.ExecuteOne(0, 0);
    g_SceMain.ExecuteOne(0, 0);
    EXPECT_EQ(Current().gosubDepth, 2);
    EXPECT_EQ(Current().gosubStack[0], 13);
    EXPECT_EQ(Current().gosubStack[1], 20);
    EXPECT_EQ(g_SceMain.GetCodeCursor(), 21u);
    // The Return at 21 takes the newest entry, 20, and leaves 13 for the next one.
    g_SceMain.ExecuteOne(0, 0);
    EXPECT_EQ(g_SceMain.GetCodeCursor(), 20u);
    // Runs the Return at 20 back to 13, where the KeyWait yields with the cursor at 14.
    g_SceMain.RunUntilYield(0, 0);
    EXPECT_EQ(g_SceMain.GetCodeCursor(), 14u);
    EXPECT_EQ(Current().gosubDepth, 0);

    // A Return with nothing stacked falls through.
    ImageBuilder r;
    // Return at 8 finds depth 0 and leaves the cursor alone, so the KeyWait at 9 ends the run at
    // 10. This counts as normal and logs nothing.
    r.U8(OP_RETURN).U8(OP_KEY_WAIT).U8(OP_END);
    ASSERT_EQ(LoadPlainImage(r.Build()), 1);
    g_SceMain.RunUntilYield(0, 0);
    EXPECT_EQ(g_SceMain.GetCodeCursor(), 10u);
    EXPECT_EQ(LogLines(), 0);
}

// With ten returns pending, PerformGosub neither pushes nor jumps. Both forms log one line, but
// only the conditional one also shows a message box.
TEST_F(RunTest, GosubWithAFullStackGoesOnAfterTheInstruction) {
    struct Case {
        const char* name;
        bool conditional;
    };
    for (Case c : {Case{"Gosub", false}, Case{"FlagCheckGosub", true}}) {
        SCOPED_TRACE(c.name);
        ImageBuilder b;
        if (c.conditional) {
            // The comparison has to hold or the gosub is not even tried; it does so because local
            // flag 1 is 0 here.
            b.U8(OP_FLAG_CHECK_GOSUB_EQ).U8(OPND_LOCAL_FLAG).U16(1).U8(OPND_LITERAL).I32(0);
        } else {
            b.U8(OP_GOSUB);
        }
        const uint32_t jumpAt = b.Here();
        // Placeholder, patched below once the target's offset is known. For the plain Gosub the
        // operand is at 9, the next instruction at 13 and the target at 15.
        b.I32(0);
        const uint32_t after = b.Here();
        b.U8(OP_KEY_WAIT).U8(OP_END);
        const uint32_t target = b.Here();
        // A jump made by mistake would stop at target + 1, which differs from the expected after +
        // 1.
        b.U8(OP_KEY_WAIT);
        b.PatchI32(jumpAt, static_cast<int32_t>(target));
        ASSERT_EQ(LoadPlainImage(b.Build()), 1);
        // Cleared after loading, so that the one line counted below comes from the run itself.
        ClearLog();
        plat::WinClearRecordedMessageBoxes();
        Current().gosubDepth = 10;
        // The same value in each slot makes a push into the last one visible.
        Current().gosubStack.fill(100);
        g_SceMain.RunUntilYield(0, 0);
        EXPECT_EQ(g_SceMain.GetCodeCursor(), after + 1);  // ran on to the KeyWait after it
        EXPECT_EQ(Current().gosubDepth, 10);
        EXPECT_EQ(Current().gosubStack[9], 100);
        EXPECT_EQ(LogLines(), 1);
        const auto boxes = plat::WinRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), c.conditional ? 1u : 0u);
        if (c.conditional) {
            EXPECT_EQ(boxes[0].owner, nullptr);
            EXPECT_EQ(boxes[0].caption, g_SysMain.GetTitle());
            EXPECT_EQ(boxes[0].text,
                      "GOSUB\x82\xc5\x94\xf2\x82\xd7\x82\xe9\x8c\xc0\x8a\x45\x82\xf0"
                      "\x92\xb4\x82\xa6\x82\xdc\x82\xb5\x82\xbd");
        }
    }
}

// Flag values at and next to the right side of 5 separate the strict operators from the inclusive
// ones: 5 < 5 must not jump, 5 <= 5 must. The rows cover both opcode families that jump without a
// gosub.
TEST_F(RunTest, ComparisonsJumpWhenTheyHold) {
    struct Case {
        uint8_t opcode;
        int32_t flag;
        bool jumps;
    };
    // Right side 5 throughout; the local flag f3 holds `flag`.
    const Case cases[] = {
        {OP_FLAG_CHECK_EQ, 5, true}, {OP_FLAG_CHECK_EQ, 4, false}, {OP_FLAG_CHECK_NE, 4, true},
        {OP_FLAG_CHECK_LT, 4, true}, {OP_FLAG_CHECK_LT, 5, false}, {OP_FLAG_CHECK_GT, 6, true},
        {OP_FLAG_CHECK_LE, 5, true}, {OP_FLAG_CHECK_GE, 4, false}, {OP_IF_FLAG_EQ, 5, true},
        {OP_IF_FLAG_GE, 6, true},    {OP_IF_FLAG_LT, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.opcode) << " " << c.flag);
        ImageBuilder b;
        // Takes 1 + 3 + 3 + 4 = 11 bytes, so the next instruction is at 19 and the jump target at
        // 20. Each holds a KeyWait, and the final cursor, 20 or 21, tells which was reached. The
        // right side is a global flag, so ReadValue's flag branch is used as well.
        b.U8(c.opcode).U8(OPND_LOCAL_FLAG).U16(3).U8(OPND_GLOBAL_FLAG).U16(7).I32(20);
        b.U8(OP_KEY_WAIT);  // 19
        b.U8(OP_KEY_WAIT);  // 20
        b.U8(OP_END);
        ASSERT_EQ(LoadPlainImage(b.Build()), 1);
        Current().localFlags[3] = c.flag;
        g_SysConfig.GetData().globalFlags[7] = 5;
        g_SceMain.RunUntilYield(0, 0);
        EXPECT_EQ(g_SceMain.GetCodeCursor(), c.jumps ? 21u : 20u);
    }
}

// Calls the marking directly, without an image. The serials sit on both edges of the range: 0 and
// 49999 are marked, while -1 and 50000 must change nothing and request nothing.
TEST_F(RunTest, MarkTextRead) {
    struct Case {
        int32_t serial;
        bool wasRead;
        uint8_t skipUnread;
        bool stopSkip;
    };
    const Case cases[] = {
        {-1, false, 0, false},   {0, false, 0, true},      {0, true, 0, false},
        {0, false, 1, false},    {0, true, 1, false},      {49999, false, 0, true},
        {49999, true, 0, false}, {50000, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.serial << " " << c.wasRead << " " << int(c.skipUnread));
        SystemData& d = g_SysConfig.GetData();
        d.textReadMarks.fill(0);
        // Keeps the two outside serials from being used as an index by the test itself.
        if (c.wasRead && c.serial >= 0 && c.serial < kTextReadMarkCount) {
            d.textReadMarks[c.serial] = 1;
        }
        d.skipUnread = c.skipUnread;
        // Requests pile up from case to case, so the list is emptied before each call.
        play_.requests.clear();
        g_SceMain.MarkTextRead(c.serial);
        EXPECT_EQ(play_.requests,
                  c.stopSkip ? std::vector<int32_t>{PLAYMODE_STOP_SKIP} : std::vector<int32_t>{});
        // The mark must be set even when skipUnread is 1; that setting only holds back the request
        // to stop skipping.
        if (c.serial >= 0 && c.serial < kTextReadMarkCount) {
            EXPECT_EQ(d.textReadMarks[c.serial], 1);
        }
    }
}

// The commands of a first option that the scan has to step over, one of each operand shape.
const char* const kOptionBody =
    "SaveStatus \"memo\"\n"
    "MusicPlay 1\n"
    "CgFull bg_room\n"
    "CgMidAuto 0 mira_normal\n"
    "CgMidPos 0 320 0\n"
    "Effect 1 500\n"
    "w001000a ミラ「おはよう」\n"
    "w001000a@!（まだ眠そう）\n"
    "主人公「うん」\n"
    "「鳥が鳴いている」\n"
    "TextSet\n"
    "ミラ「ねえ」\n"
    "TextStartTime 300\n"
    "TextEnd\n"
    "SoundEffectPlay 1 se_bird\n"
    "SoundEffectPlayLoopABCD 2 se_wind\n"
    "CgEmoteWaitAnimSet 0 wait_normal\n"
    "EmoteSizeChange 0 1000 300\n"
    "FlagSet f10 g3\n"
    "FlagRand f11 1 3\n"
    "F2FRand f11 1 g12\n"
    "TimeGet f14\n"
    "if f11 >= 2\n"
    "  if g1 == f2\n"
    "    「一」\n"
    "  else\n"
    "    「二」\n"
    "  endif\n"
    "endif\n"
    "Gosub sub\n"
    "FlagCheck f21 == 1 sub\n"
    "FlagCheckGosub f21 != 0 sub\n"
    "CgFullAxeMove 0 0 0.5 1.0 10.0 0.0 0.0 0.0\n"
    "EmoteCgMidMove 0 50 0 0 300 0.5\n"
    "CgMidMoveBR 0 0 0 0 300\n"
    "CgFullBokashi bg_park 1 2 3 4 5 6 7 8\n"
    "CutIn 3 200 100 0 0 100 100 500 1 cutin_mira\n"
    "ColorFilterColor 1.0 0.9 0.8\n"
    "EffectNowait 40 500 0 0 0 0 255\n"
    "EffectNowait 70 500 1000\n"
    "Effect 71 300 10 2 2 1\n"
    "EffectBokashi 100 200 300\n"
    "ColorFill 255 255 255\n"
    "SizeMid 1 2 3 4 5\n"
    "AnimeStart sparkle 0 100 100 0 0\n"
    "ClearText \"\"\n"
    "Sleep 300\n"
    "KeyWait\n"
    "MusicStopFade 1000\n"
    "AutoSave 0\n"
    "FlowAutoSave 120\n"
    "VideoStart 1\n"
    "MoviePlay 0 memory01\n"
    "SaiminPartLoad 0 0 0 0 part_a part_b\n"
    "LorinSelect\n"
    "CardSelectLoad\n"
    "SelectSwitch 2 0\n"
    "Label inner\n"
    "Program 1 0\n"
    "CgFullRep bg_park\n"
    "CgFullMove 0 10 500\n"
    "CgMidReplace 1 mira_normal\n"
    "CgMidBokashi 1 mira_smile 1 2 3 4 5 6 7 8\n"
    "CgMidClear 0\n"
    "CgMidShow\n"
    "CgMidMove 0 100 0 0 500\n"
    "CgMidAxeMove 0 0 0 0.5 1.0 10.0 0.0 0.0 0.0\n"
    "EmoteCgMidPos 1 0 0\n"
    "SoundEffectPlayStop 1\n"
    "SoundEffectPlayLoopStopABCD 2\n"
    "SoundEffectPlayLoopStopABCDALL\n"
    "SoundEffectPlayLoopStop\n"
    "CgEmoteAnimSet 0 smile 300\n"
    "EmoteStack 0 1\n"
    "EmoteWaitTime 0 2000\n"
    "EmoteStop 0\n"
    "FlagAdd f10 3\n"
    "FlagSub f10 1\n"
    "FlagMul f10 2\n"
    "FlagDiv f10 2\n"
    "FlagExc f10 5\n"
    "FlagGetMovie f13\n"
    "GetSEPPlayNow f15\n"
    "SkipGet f16\n"
    "ClickGet f17\n"
    "CtrlGet f18\n"
    "MemoryGet f19\n"
    "EndingListNoGet f20\n"
    "FlagCg bg_room\n"
    "FlagDic mira\n"
    "WordInit mira\n"
    "DicwordButton 1\n"
    "FlagAnime op\n"
    "FlowOn 110\n"
    "CutOut 3 0 0 500 1\n"
    "ColorFilter 1\n"
    "EffectShakeStop\n"
    "EFENV 1\n"
    "EFENVSTOP\n"
    "EFENVSTOPNOREMOVE\n"
    "Dark 0 0 0\n"
    "Light 255 255 255\n"
    "Zoom 1 2\n"
    "MoveAll 0 0 0 0\n"
    "ZoomIn 640 360 1200 300\n"
    "MoveAllEnd 0 0 0 0\n"
    "AnimeStartBack sparkle 1 200 100 0 0\n"
    "AnimeStop 0\n"
    "AnimeStage\n"
    "AnimeStageEnd\n"
    "SkipStop\n"
    "AutoStop\n"
    "MusicStop\n"
    "KeyWaitMovie\n"
    "MoviePlayLoop 0 memory_loop\n"
    "MovieStop\n"
    "VideoEnd\n"
    "EndingEnd\n"
    "ShowWindow 1\n"
    "ShowWindow 0\n"
    "MusicStop\n"
    "SoundEffectPlayLoopABCD 21 se_wind\n"
    "AnimeStop 5\n"
    "Goto inner\n"
    "Return\n";

// Puts the long body into the first option, so a scan for the second or third has to step over
// each of its commands. "Label sub" follows the Select to give the body's gosubs and flag checks a
// target, while "inner" is defined in the body.
std::string ChoiceSource() {
    return std::string("Select\ncase \"A\"\n") + kOptionBody +
           "break\ncase \"B\"\n「二番」\nbreak\ncase \"C\"\n「三番」\nbreak\nendselect\n"
           "KeyWait\nLabel sub\nReturn\n";
}

// Checks that skipping consumes exactly the bytes the compiler wrote. An operand skipped with a
// wrong width would throw the scan out of step with the instructions, and it could miss the case
// or take a data byte for one.
TEST_F(RunTest, ChoiceScanLandsJustAfterTheChosenCase) {
    ASSERT_EQ(CompileAndLoad(ChoiceSource()), 1) << Log();
    // Each search starts one byte behind the previous hit, which gives the three markers in stream
    // order.
    const uint32_t case1 = FindOpcode(OP_CASE);
    const uint32_t case2 = FindOpcode(OP_CASE, case1 + 1);
    const uint32_t case3 = FindOpcode(OP_CASE, case2 + 1);
    ASSERT_NE(case3, 0u);
    for (int option : {2, 3}) {
        SCOPED_TRACE(option);
        // The previous option left the cursor further on, so each pass starts again from the first
        // instruction.
        ASSERT_TRUE(g_SceMain.Rewind());
        ASSERT_EQ(g_SceMain.RunUntilYield(0, 0), 1);
        EXPECT_EQ(g_SceMain.GetCodeCursor(), case1);  // the Select yielded
        EXPECT_TRUE(g_SceMain.JumpToChoice(option));
        // A marker is two bytes, opcode and ordinal, and ExecuteOne reports the find after reading
        // both. Ordinals count from 1, so the scan for 2 passes the marker at case1.
        EXPECT_EQ(g_SceMain.GetCodeCursor(), (option == 2 ? case2 : case3) + 2);
        // The next run shows that option's line.
        g_SceMain.RunUntilYield(0, 0);
        const uint32_t line = FindOpcode(OP_TEXT, option == 2 ? case2 : case3);
        // A text line stores its own offset, which shows that it was the first line behind the
        // chosen marker that ran.
        EXPECT_EQ(Current().resumeOffset, static_cast<int32_t>(line));
    }
}

// Sets up state that a running command would disturb, copies it, scans over the first two options
// and compares. Jumps, gosubs and comparisons are passed without being followed, so the scan moves
// straight on to the third marker.
TEST_F(RunTest, ScanningHasNoEffects) {
    ASSERT_EQ(CompileAndLoad(ChoiceSource()), 1) << Log();
    // A movie that a running MoviePlay would find and sleep for.
    std::ofstream(folders_.Cwd("memory01")) << "movie";
    // A hand-driven clock makes any change of time during the scan visible.
    plat::InstallManualClock(70000);
    ASSERT_EQ(g_SceMain.RunUntilYield(0, 0), 1);
    SaveRecord& r = Current();
    // Values other than 0, because a running step zeroes returnOffset and mapFlag and a text line
    // or KeyWait overwrites resumeOffset.
    r.resumeOffset = 1234;
    r.returnOffset = 4321;
    g_SysConfig.GetData().mapFlag = 1;
    // A wait of 0 followed by one tick is already over, so IsWaiting can be true after the scan
    // only if a command started a new wait.
    g_SysMain.StartWait(0);
    plat::AdvanceManualClock(1);
    play_.requests.clear();
    play_.playMode = PLAYMODE_EFFECT_WAIT;  // a wait met while scanning must not stall the scan
    // A copy, whereas r still refers to the live record; both are compared byte for byte after the
    // scan.
    const SaveRecord recordBefore = r;
    const SystemData dataBefore = g_SysConfig.GetData();
    std::vector<LayerRecord> layersBefore;
    for (int32_t n = 0; n < LAYER_COUNT; ++n) {
        layersBefore.push_back(*g_2DLayerControl.GetLayer(n));
    }
    const int targetBefore = g_SysMain.GetRequestedTarget();
    // Deleted beforehand, so that finding it afterwards would mean that a scanned command had
    // written it.
    std::filesystem::remove(folders_.Exe("mira_system.dat"));
    const int stageBefore = g_SysMain.GetStageIndex();
    const bool pendingBefore = g_SysMain.IsStageChangePending();
    ASSERT_TRUE(g_SceMain.JumpToChoice(3));
    EXPECT_EQ(std::memcmp(&r, &recordBefore, sizeof(SaveRecord)), 0);
    // This covers global flags, read marks and mapFlag together, so text lines met in the scan
    // must not count as read.
    EXPECT_EQ(std::memcmp(&g_SysConfig.GetData(), &dataBefore, sizeof(SystemData)), 0);
    for (int32_t n = 0; n < LAYER_COUNT; ++n) {
        const LayerRecord* now = g_2DLayerControl.GetLayer(n);
        ASSERT_EQ(std::memcmp(now, &layersBefore[static_cast<size_t>(n)], sizeof(LayerRecord)), 0)
            << n;
    }
    EXPECT_TRUE(play_.requests.empty());
    EXPECT_EQ(play_.playMode, PLAYMODE_EFFECT_WAIT);
    // 70000 plus the one tick above.
    EXPECT_EQ(plat::timeGetTime(), 70001u);
    EXPECT_FALSE(g_SysMain.IsWaiting());
    EXPECT_EQ(g_SysMain.GetRequestedTarget(), targetBefore);
    EXPECT_EQ(g_SysMain.GetStageIndex(), stageBefore);
    EXPECT_EQ(g_SysMain.IsStageChangePending(), pendingBefore);
    EXPECT_FALSE(std::filesystem::exists(folders_.Exe("mira_system.dat")));
    plat::RemoveManualClock();
}

// The first line starts at offset 8 and has serial 0, the second has serial 1. Each run handles
// one instruction, as a text line and a KeyWait both yield.
TEST_F(RunTest, TextLinesStoreTheirPositionAndMark) {
    ASSERT_EQ(CompileAndLoad("「一」\n太郎「二」\nKeyWait\n"), 1) << Log();
    g_SceMain.RunUntilYield(0, 0);
    EXPECT_EQ(Current().resumeOffset, 8);
    EXPECT_EQ(g_SysConfig.GetData().textReadMarks[0], 1);
    EXPECT_EQ(g_SysConfig.GetData().textReadMarks[1], 0);
    // After a yield the cursor is at the start of the next instruction, which gives the expected
    // resumeOffset without knowing how long the compiled line is.
    const uint32_t second = g_SceMain.GetCodeCursor();
    g_SceMain.RunUntilYield(0, 0);
    EXPECT_EQ(Current().resumeOffset, static_cast<int32_t>(second));
    EXPECT_EQ(g_SysConfig.GetData().textReadMarks[1], 1);
    const uint32_t keyWait = g_SceMain.GetCodeCursor();
    g_SceMain.RunUntilYield(0, 0);
    EXPECT_EQ(Current().resumeOffset, static_cast<int32_t>(keyWait));
}

// ExecuteOne zeroes returnOffset at the start of each running step, and the two screen commands
// then store their own offset, 8 and 9. The value therefore lasts only until the next step.
TEST_F(RunTest, ScreenCommandsStoreTheirReturnOffsetUntilTheNextStep) {
    ImageBuilder b;
    b.U8(OP_LORIN_SELECT).U8(OP_CARD_SELECT_LOAD).U8(OP_SKIP_STOP).U8(OP_KEY_WAIT).U8(OP_END);
    ASSERT_EQ(LoadPlainImage(b.Build()), 1);
    g_SceMain.RunUntilYield(0, 0);
    EXPECT_EQ(Current().returnOffset, 8);
    g_SceMain.RunUntilYield(0, 0);
    EXPECT_EQ(Current().returnOffset, 9);
    // SkipStop and KeyWait store no return offset, so the cleared value stays.
    g_SceMain.RunUntilYield(0, 0);
    EXPECT_EQ(Current().returnOffset, 0);
}

}  // namespace
