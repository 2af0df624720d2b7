/*
 * Runs small scenario images through the interpreter and checks what each instruction leaves
 * behind: fields of the save record and system data, backlog entries, log lines, and the mode
 * requests noted by the recording play stage. Images are either assembled byte by byte with
 * ImageBuilder, which also allows operands out of range, or compiled from script text. A test
 * loads an image, sets the state the instruction reads, runs to the next yield and then compares.
 * The interpreter, records and input are process-wide globals, so tests clear or restore what a
 * later round could trip over. The EffectBuilderTest cases call plain builder functions and need
 * none of this.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/message/rq_sys_message.h"
#include "graphics/message/rq_sys_select.h"
#include "platform/core/clock.h"
#include "platform/core/crt_rand.h"
#include "platform/text/cp932.h"
#include "platform/win/win_control.h"
#include "scenario/define/rq_sce_system.h"
#include "scenario/interpreter/sce_effect_builder.h"
#include "scenario/interpreter/testing/sce_run_fixture.h"
#include "scenario/rq_sce_main.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"

namespace fs = std::filesystem;

namespace {

// Returns a reference into the live record, so a test can set a field before a run and read the
// same field afterwards.
SaveRecord& Current() {
    return *g_SysSave.GetCurrentRecord();
}

SystemData& Data() {
    return g_SysConfig.GetData();
}

// Writes a tagged literal operand: one tag byte, then four bytes of value. The builder is returned
// so calls nest, and the innermost call writes first: Value(Value(b, 1), 2) puts 1 before 2.
ImageBuilder& Value(ImageBuilder& b, int32_t v) {
    return b.U8(OPND_LITERAL).I32(v);
}

// Writes the flag an instruction stores into, as a tag byte that picks the global or local table
// and a 16-bit flag number, three bytes in all.
ImageBuilder& Target(ImageBuilder& b, bool global, uint16_t number) {
    return b.U8(global ? OPND_GLOBAL_FLAG : OPND_LOCAL_FLAG).U16(number);
}

// The marker line: text 0 of every image here, serial 7.
ImageBuilder& Marker(ImageBuilder& b) {
    return b.U8(OP_TEXT).I32(0).I32(7);
}

// Expected strings are written here in UTF-8, but the backlog and the record hold CP932, so they
// must be converted before comparing.
std::string Sjis(const char* utf8) {
    std::string out;
    plat::Utf8ToCp932(utf8, out);
    return out;
}

// Adds to the run fixture a way to load hand-built images and to tell whether the system file was
// written. Because that file is deleted before the step under test, its presence afterwards means
// that step wrote it.
class ActionsTest : public SceRunFixture {
protected:
    bool SystemFileWritten() const { return fs::exists(folders_.Exe("mira_system.dat")); }
    // Removing a file that is not there is no error, so this can be called without checking first.
    void ForgetSystemFile() const { fs::remove(folders_.Exe("mira_system.dat")); }
    // Loads an image built by the function, clears the log and the system file.
    template <typename Fill>
    void Load(Fill fill, const std::vector<std::string>& texts = {"mark"}) {
        // A failed ASSERT in here leaves only Load, not the test that called it. State that the
        // instruction reads must be set after Load.
        ImageBuilder b;
        fill(b);
        // The closing KeyWait gives RunUntilYield a place to stop when the instructions under test
        // do not yield themselves.
        b.U8(OP_KEY_WAIT).U8(OP_END);
        ASSERT_EQ(LoadPlainImage(b.Build(texts)), 1);
        // Loading may have written log lines, files and requests of its own; clearing them here
        // lets tests compare exact counts.
        ClearLog();
        ForgetSystemFile();
        play_.requests.clear();
        Data().textReadMarks[7] = 1;  // the marker line is no news: it does not stop a skip
    }
};

TEST_F(ActionsTest, FlagArithmeticWrapsAndRefusesDivisionByZero) {
    // One arithmetic instruction on flag 12. The last field is the number of log lines expected: 1
    // where the instruction is refused and the flag keeps its start value.
    struct Case {
        uint8_t op;
        bool global;
        int32_t start;
        int32_t v;
        int32_t result;
        int lines;
    };
    // Results wrap at 32 bits: INT_MAX + 1 gives INT_MIN, and 0x10000 * 0x10000 is 2^32, which
    // leaves 0. Division truncates toward zero, so -7 / 2 is -3 with remainder -1. INT_MIN / -1
    // has no 32-bit answer and is undefined in plain C++, so the interpreter has to handle it
    // apart: INT_MIN for the quotient, 0 for the remainder.
    const Case cases[] = {
        {OP_FLAG_ADD, false, INT_MAX, 1, INT_MIN, 0},
        {OP_FLAG_ADD, true, 2, 3, 5, 0},
        {OP_FLAG_SUB, false, INT_MIN, 1, INT_MAX, 0},
        {OP_FLAG_MUL, true, 0x10000, 0x10000, 0, 0},
        {OP_FLAG_MUL, false, -3, 7, -21, 0},
        {OP_FLAG_DIV, false, -7, 2, -3, 0},
        {OP_FLAG_EXC, true, -7, 2, -1, 0},
        {OP_FLAG_DIV, true, INT_MIN, -1, INT_MIN, 0},
        {OP_FLAG_EXC, false, INT_MIN, -1, 0, 0},
        {OP_FLAG_DIV, true, 9, 0, 9, 1},
        {OP_FLAG_EXC, false, 9, 0, 9, 1},
        {OP_FLAG_SET, true, 1, -4, -4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("op " + std::to_string(c.op) + (c.global ? " global " : " local ") +
                     std::to_string(c.start) + ", " + std::to_string(c.v));
        Load([&](ImageBuilder& b) { Value(Target(b.U8(c.op), c.global, 12), c.v); });
        // A reference, not a copy: the start value goes in through it and the result is read back
        // through it. The flag is set after Load, just before the run.
        int32_t& flag = c.global ? Data().globalFlags[12] : Current().localFlags[12];
        flag = c.start;
        g_SceMain.RunUntilYield(0, 0);
        EXPECT_EQ(flag, c.result);
        EXPECT_EQ(LogLines(), c.lines);
        // Only a global flag that changed is written out.
        EXPECT_EQ(SystemFileWritten(), c.global && c.lines == 0);
    }
}

TEST_F(ActionsTest, FlagRandDrawsFromTheSeededGenerator) {
    struct Case {
        int32_t low;
        int32_t high;
        std::vector<int32_t> values;
    };
    // The values follow low + draw % (range + 1), where range is high - low. For 1..3 the divisor
    // is 3: 41 % 3 = 2 gives 3, 18467 % 3 = 2 gives 3, and 6334 % 3 = 1 gives 2. With a range
    // taken as 1 the divisor is 2, so 5..5 can yield 6. For 0..INT_MAX the divisor is 2^31, larger
    // than the draws, which come through unchanged.
    const Case cases[] = {
        {1, 3, {3, 3, 2}},                                        // 41, 18467, 6334
        {5, 5, {6, 6, 5}},                                        // a range of 0 counts as 1
        {5, 2, {6, 6, 5}},                                        // so does a high below the low
        {INT_MIN, INT_MAX, {INT_MIN + 1, INT_MIN + 1, INT_MIN}},  // the range wraps below 0
        {0, INT_MAX, {41, 18467, 6334}},  // range + 1 overflows no divisor into 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.low) + ".." + std::to_string(c.high));
        Load([&](ImageBuilder& b) {
            // Three draws into flags 20 to 22 within one run. The bounds are plain 32-bit numbers
            // without an operand tag.
            for (int i = 0; i < 3; ++i) {
                Target(b.U8(OP_FLAG_RAND), false, static_cast<uint16_t>(20 + i))
                    .I32(c.low)
                    .I32(c.high);
            }
        });
        // Seeded right before the run, so that the first instruction gets the first draw of the
        // sequence.
        plat::srand(1);
        g_SceMain.RunUntilYield(0, 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Current().localFlags[static_cast<size_t>(20 + i)], c.values[i]) << i;
        }
    }
}

// Each command copies one piece of state into a flag. The last one targets a global flag, yet the
// system file must stay unwritten, unlike with the arithmetic commands.
TEST_F(ActionsTest, GetCommandsReadTheirSourcesWithoutWriting) {
    ASSERT_EQ(CompileAndLoad("TimeGet f1\nSkipGet f2\nCtrlGet f3\nMemoryGet f4\n"
                             "EndingListNoGet f5\nFlagGetMovie f6\nTimeGet g7\nKeyWait\n"),
              1)
        << Log();
    // With a manual clock the time read is an exact number, and both TimeGet commands see the same
    // one.
    plat::InstallManualClock(123456);
    // The first round sets every source and the second clears it, so a command that never wrote
    // its flag would show a stale value in round two. The second round also releases Ctrl for
    // later tests.
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "skip, Ctrl held" : "run, no Ctrl");
        ASSERT_TRUE(g_SceMain.Rewind());
        play_.playMode = on ? PLAYMODE_SKIP : PLAYMODE_RUN;
        plat::WinInjectInput(plat::KeyEventForVirtualKey(plat::VK_CONTROL, on));
        Current().replayScene = on ? 3 : 0;
        Current().endingListNo = on ? 4 : 0;
        Data().movieSetting = on ? 1 : 0;
        ForgetSystemFile();
        g_SceMain.RunUntilYield(0, 0);
        const auto& f = Current().localFlags;
        EXPECT_EQ(f[1], 123456);
        EXPECT_EQ(f[2], on ? 1 : 0);
        EXPECT_EQ(f[3], on ? 1 : 0);
        EXPECT_EQ(f[4], on ? 3 : 0);
        EXPECT_EQ(f[5], on ? 4 : 0);
        EXPECT_EQ(f[6], on ? 1 : 0);
        EXPECT_EQ(Data().globalFlags[7], 123456);
        EXPECT_FALSE(SystemFileWritten());
    }
    // The clock is shared by the whole process; left installed, it would give later tests a time
    // that does not run.
    plat::RemoveManualClock();
}

TEST_F(ActionsTest, ClickGetTakesAClickOrEnter) {
    ASSERT_EQ(CompileAndLoad("ClickGet f1\nKeyWait\n"), 1) << Log();
    struct Case {
        int32_t code;
        int32_t value;
    };
    // The codes are tried one at a time after a rewind. A left click or Enter yields 1 and is used
    // up; a right click yields 0 and stays available for whoever asks next.
    for (const Case& c :
         {Case{INPUT_LEFT_CLICK, 1}, Case{plat::VK_RETURN, 1}, Case{INPUT_RIGHT_CLICK, 0}}) {
        SCOPED_TRACE(c.code);
        ASSERT_TRUE(g_SceMain.Rewind());
        g_InputControl.SetCode(c.code);
        g_SceMain.RunUntilYield(0, 0);
        EXPECT_EQ(Current().localFlags[1], c.value);
        EXPECT_EQ(g_InputControl.IsCode(c.code), c.value == 0);  // a taken code is released
    }
    // The right click of the last round was not taken and would otherwise still be set for the
    // next test.
    g_InputControl.Reset();
}

// A bad instruction, then the marker line: the marker shows, nothing else changes and one line
// is written.
TEST_F(ActionsTest, OutOfRangeOperandsRefuseTheInstruction) {
    // One byte longer than the longest name that is accepted: 259 bytes and a terminator fit, 260
    // bytes do not.
    const std::string longName(260, 'a');
    struct Case {
        const char* name;
        std::function<void(ImageBuilder&)> fill;
    };
    // Makes a filler that appends one tagged literal. In v(6)(b.U8(op)) the argument is evaluated
    // before the filler runs, so the opcode comes first and the operand after it.
    auto v = [](int32_t n) { return [n](ImageBuilder& b) { Value(b, n); }; };
    // Most bad values sit right at a limit: scene 199 and ambient channel 21 are accepted in other
    // tests, while 200 and 22 are refused here. Channels and select switches count from 1, so 0 is
    // out of range too. The remaining operands are well formed, so that a refusal can only come
    // from the value named in the case.
    const std::vector<Case> cases = {
        {"VideoStart 200", [](ImageBuilder& b) { b.U8(OP_VIDEO_START).U8(200); }},
        {"CgMidAuto at 6",
         [&](ImageBuilder& b) {
             v(6)(b.U8(OP_CG_MID_AUTO));
             b.I32(1);
         }},
        {"CgMidPos at 6", [&](ImageBuilder& b) { Value(Value(b.U8(OP_CG_MID_POS).U8(6), 0), 0); }},
        {"CgMidClear at -1", [&](ImageBuilder& b) { v(-1)(b.U8(OP_CG_MID_CLEAR)); }},
        {"EmoteStop at 6", [&](ImageBuilder& b) { v(6)(b.U8(OP_EMOTE_STOP)); }},
        {"EmoteWaitTime at 7",
         [&](ImageBuilder& b) {
             v(7)(b.U8(OP_EMOTE_WAIT_TIME));
             b.I32(100);
         }},
        {"CutIn layer 47",
         [&](ImageBuilder& b) {
             // The layer is the only bad operand, but all the others must still be present. The
             // interpreter has to step over the full length of a refused instruction, or it would
             // read the marker from the middle of these operands.
             b.U8(OP_CUT_IN).U8(47).U16(10).U16(10);
             for (int i = 0; i < 5; ++i) {
                 Value(b, 0);
             }
             b.U8(0).I32(1);
         }},
        {"CutOut layer 47",
         [&](ImageBuilder& b) { Value(Value(Value(b.U8(OP_CUT_OUT).U8(47), 0), 0), 0).U8(0); }},
        {"pattern 400",
         [&](ImageBuilder& b) { Value(b.U8(OP_CG_EMOTE_ANIM_SET), 0).I32(2).I32(0); }},
        {"MusicPlay 100", [](ImageBuilder& b) { b.U8(OP_MUSIC_PLAY).U8(100); }},
        {"ambient channel 0", [](ImageBuilder& b) { b.U8(OP_SE_LOOP_ABCD).U16(0).I32(1); }},
        {"ambient channel 22", [](ImageBuilder& b) { b.U8(OP_SE_LOOP_ABCD).U16(22).I32(1); }},
        {"ambient stop 22", [](ImageBuilder& b) { b.U8(OP_SE_LOOP_STOP_ABCD).U16(22); }},
        {"effect channel 6", [](ImageBuilder& b) { b.U8(OP_SE_PLAY).U16(6).I32(1); }},
        {"effect stop 0", [](ImageBuilder& b) { b.U8(OP_SE_PLAY_STOP).U16(0); }},
        {"AnimeStart slot 100",
         [](ImageBuilder& b) { b.U8(OP_ANIME_START).I32(1).I32(100).I32(0).I32(0).I32(0).I32(0); }},
        {"AnimeStop slot -1", [](ImageBuilder& b) { b.U8(OP_ANIME_STOP).I32(-1); }},
        {"SelectSwitch 0", [](ImageBuilder& b) { b.U8(OP_SELECT_SWITCH).U8(0).U8(1); }},
        {"SelectSwitch 11", [](ImageBuilder& b) { b.U8(OP_SELECT_SWITCH).U8(11).U8(1); }},
        {"FlowAutoSave 100", [](ImageBuilder& b) { b.U8(OP_FLOW_AUTO_SAVE).I32(100); }},
        {"FlowAutoSave 500", [](ImageBuilder& b) { b.U8(OP_FLOW_AUTO_SAVE).I32(500); }},
        {"ambient ..\\x", [](ImageBuilder& b) { b.U8(OP_SE_LOOP_ABCD).U16(1).I32(3); }},
        {"ambient absolute", [](ImageBuilder& b) { b.U8(OP_SE_LOOP_ABCD).U16(1).I32(4); }},
        {"ambient 260 bytes", [](ImageBuilder& b) { b.U8(OP_SE_LOOP_ABCD).U16(1).I32(5); }},
        {"AnimeStart 260 bytes",
         [](ImageBuilder& b) { b.U8(OP_ANIME_START).I32(5).I32(1).I32(0).I32(0).I32(0).I32(0); }},
        {"MoviePlay ..\\x", [](ImageBuilder& b) { b.U8(OP_MOVIE_PLAY).I32(0).I32(3); }},
        {"MoviePlay absolute", [](ImageBuilder& b) { b.U8(OP_MOVIE_PLAY_LOOP).I32(0).I32(4); }},
        {"MoviePlay 260 bytes", [](ImageBuilder& b) { b.U8(OP_MOVIE_PLAY).I32(0).I32(5); }},
    };
    // Instructions name a text by its index here: 0 is the marker, 2 the pattern "400", 3 a path
    // that climbs out of its folder, 4 an absolute path and 5 the name of 260 bytes.
    const std::vector<std::string> texts = {"mark", "mira", "400", "..\\x", "\\x", longName};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(
            [&](ImageBuilder& b) {
                c.fill(b);
                Marker(b);
            },
            texts);
        // Emptied so that entry 0 can only be the marker shown by this run and not one left by the
        // case before.
        g_SysMessage.ClearBacklog();
        // Both snapshots are taken after Load, which itself changes the read mark, so any
        // difference found later comes from the run.
        const SaveRecord recordBefore = Current();
        const SystemData dataBefore = Data();
        const uint32_t clockBefore = plat::timeGetTime();
        g_SceMain.RunUntilYield(0, 0);
        EXPECT_EQ(g_SysMessage.GetBacklogEntry(0).text, "mark");
        EXPECT_EQ(LogLines(), 1) << Log();
        // The run may move the resume offset and the marker's read mark, so those two are set back
        // in copies. Everything else is compared byte for byte, which catches a stray write into a
        // neighbouring field as well.
        SaveRecord record = Current();
        record.resumeOffset = recordBefore.resumeOffset;
        SystemData data = Data();
        data.textReadMarks[7] = dataBefore.textReadMarks[7];
        EXPECT_EQ(std::memcmp(&record, &recordBefore, sizeof(SaveRecord)), 0);
        EXPECT_EQ(std::memcmp(&data, &dataBefore, sizeof(SystemData)), 0);
        // Exactly one request, the marker's own click wait: the refused instruction asked for no
        // mode before it gave up.
        EXPECT_EQ(play_.requests, std::vector<int32_t>{PLAYMODE_TEXT_WAIT});
        EXPECT_LT(plat::timeGetTime() - clockBefore, 300u);  // no movie sleep
    }
}

// The accepting side of the length limit: a name of 259 bytes must be kept whole and terminated,
// not cut.
TEST_F(ActionsTest, NamesThatFitAreStoredWhole) {
    const std::string name259(259, 'b');
    Load(
        [](ImageBuilder& b) {
            // Channel 21 is the last one and lands at index 20 of the record, since channels count
            // from 1 and the array from 0.
            b.U8(OP_SE_LOOP_ABCD).U16(21).I32(1);
            // The "back" form differs from the plain AnimeStart in setting animeBehind to 1. The
            // slot number, here 9, indexes the record directly.
            b.U8(OP_ANIME_START_BACK).I32(1).I32(9).I32(1).I32(2).I32(3).I32(4);
            b.U8(OP_MOVIE_PLAY).I32(0).I32(1);  // no such movie: nothing
            // Animated characters stand at 0-4: at 5 the command does nothing, quietly.
            Value(Value(b.U8(OP_EMOTE_CG_MID_POS).U8(5), 10), 20);
        },
        {"mark", name259});
    g_SceMain.RunUntilYield(0, 0);
    EXPECT_EQ(std::string(Current().ambientName[20].data()), name259);
    EXPECT_EQ(std::string(Current().animeName[9].data()), name259);
    EXPECT_EQ(Current().animeBehind, 1);
    EXPECT_EQ(Current().movieName[0], '\0');
    EXPECT_EQ(LogLines(), 0) << Log();
}

TEST_F(ActionsTest, MoviePlayRecordsAPresentMovieAndSleeps) {
    // The opening-movie folder is "" until start-up looks for one: names are taken as they are.
    std::ofstream(folders_.Cwd("op.mpg")) << "movie";
    Load([](ImageBuilder& b) { b.U8(OP_MOVIE_PLAY_LOOP).I32(0).I32(1); }, {"mark", "op.mpg"});
    // Sleeping moves the manual clock forward, so the pause can be checked to the millisecond:
    // 10000 + 300 = 10300.
    plat::InstallManualClock(10000);
    g_SceMain.RunUntilYield(0, 0);
    EXPECT_EQ(plat::timeGetTime(), 10300u);
    EXPECT_EQ(std::string(Current().movieName.data()), "op.mpg");
    EXPECT_EQ(Current().movieLoop, 1);
    EXPECT_EQ(Current().movieLayerMode, 0);
    plat::RemoveManualClock();

    Load([](ImageBuilder& b) { b.U8(OP_MOVIE_STOP); });
    g_SceMain.RunUntilYield(0, 0);
    EXPECT_EQ(Current().movieName[0], '\0');
}

TEST(EffectBuilderTest, SettingAndSkipShortenButKeepTheSpecialTypes) {
    // One effect and what should become of it under two settings and two play modes. keepsType
    // says whether the type survives when the effect is shortened.
    struct Type {
        const char* name;
        EffectOperands ops;
        bool keepsType;
        // savedEffect per (setting, mode): {0,0}, {0,13}, {2,0}, {2,13}
        std::array<bool, 4> saved;
    };
    // Fills in every operand whatever the type, so the same base serves all the rows; each type is
    // then checked only for the operands it uses.
    auto ops = [](uint8_t type, int32_t ms) {
        EffectOperands o;
        o.type = type;
        o.duration = ms;
        o.fill = {10, 20, 30, 40, 50};
        o.rotation = 1500;
        o.interval = 2;
        o.amplitudeX = 8;
        o.amplitudeY = 4;
        return o;
    };
    EffectOperands seeded = ops(71, 500);
    seeded.seeded = 1;
    // A shake whose duration, interval and amplitudes are all 1 and which is marked as seeded. In
    // this form it stands for stopping a shake.
    EffectOperands stop = ops(71, 1);
    stop.interval = 1;
    stop.amplitudeX = 1;
    stop.amplitudeY = 1;
    stop.seeded = 1;
    // An ordinary seeded shake is never marked for saving and an unseeded one always is. The stop
    // form is marked only when its duration stays 1, with setting 0 in running play. Skipping
    // makes the duration 10 and setting 2 makes it 0, and then it counts as any other seeded
    // shake.
    const Type types[] = {
        {"crossfade", ops(1, 500), false, {false, false, false, false}},
        {"colour fade", ops(40, 500), true, {false, false, false, false}},
        {"rotation", ops(70, 500), true, {false, false, false, false}},
        {"shake, not seeded", ops(71, 500), true, {true, true, true, true}},
        {"shake, seeded", seeded, true, {false, false, false, false}},
        {"shake-stop form", stop, true, {true, false, false, false}},
    };
    const int settings[] = {0, 0, 2, 2};
    const int32_t modes[] = {PLAYMODE_RUN, PLAYMODE_SKIP, PLAYMODE_RUN, PLAYMODE_SKIP};
    for (const Type& t : types) {
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(std::string(t.name) + " setting " + std::to_string(settings[i]) +
                         " mode " + std::to_string(modes[i]));
            const EffectBuild out = BuildEffect(t.ops, settings[i], modes[i]);
            // The setting is decided before the mode: 2 gives 0 even while skipping. Otherwise
            // skipping gives a fixed 10, and only running play keeps the duration asked for.
            const uint32_t duration = settings[i] == 2            ? 0u
                                      : modes[i] == PLAYMODE_SKIP ? 10u
                                                                  : uint32_t(t.ops.duration);
            EXPECT_EQ(out.params.duration, duration);
            // Round 0 is setting 0 in running play, the one combination that shortens nothing, so
            // there even the crossfade keeps its type. In the other three it becomes 0.
            EXPECT_EQ(out.params.type, t.keepsType || i == 0 ? t.ops.type : 0);
            EXPECT_EQ(out.saveEffect, t.saved[static_cast<size_t>(i)]);
            EXPECT_EQ(out.storeFade, t.ops.type == 40);
            if (t.ops.type == 40) {
                EXPECT_EQ(out.params.fill, t.ops.fill);
                // The stored colour takes fill bytes 0, 1, 2 and 4 and leaves out byte 3: {10, 20,
                // 30, 40, 50} becomes {10, 20, 30, 50}.
                EXPECT_EQ(out.fadeColor, (std::array<uint8_t, 4>{10, 20, 30, 50}));
            }
            if (t.ops.type == 70) {
                // The rotation operand is in thousandths: 1500 becomes 1.5.
                EXPECT_FLOAT_EQ(out.params.rotation, 1.5f);
            }
            if (t.ops.type == 71) {
                EXPECT_EQ(out.params.shakeInterval, t.ops.interval);
                EXPECT_FLOAT_EQ(out.params.shakeX, float(t.ops.amplitudeX));
                EXPECT_EQ(out.params.seeded, t.ops.seeded);
            }
        }
    }
}

TEST(EffectBuilderTest, CutRecordsMoveOverAtLeastOneTickAndFadeWhenAsked) {
    for (bool fade : {false, true}) {
        SCOPED_TRACE(fade);
        // A duration of 0 is passed on purpose: the record must come back with 16, so that the
        // movement lasts at least one tick. A longer duration, such as the 250 below, is kept.
        const LayerRecord in = BuildCutInRecord(3, 200, 100, 1.0f, 2.0f, 3.0f, 4.0f, 0, fade);
        EXPECT_EQ(in.layer, 3);
        EXPECT_EQ(in.width, 200u);
        EXPECT_EQ(in.height, 100u);
        EXPECT_EQ(in.duration, 16u);
        EXPECT_EQ(in.targetX, 3.0f);
        EXPECT_EQ(in.targetY, 4.0f);
        EXPECT_EQ(in.animFlags, fade ? (LANIM_MOVE | LANIM_FADE_IN | LANIM_ALPHA) : LANIM_MOVE);
        // A fade runs alpha from 0 to 1. Without one the layer is at full alpha from the start,
        // and the target of 0 goes with a record whose flags lack LANIM_ALPHA. The colour's fourth
        // component says the same on a scale of 0 to 255.
        EXPECT_EQ(in.alpha, fade ? 0.0f : 1.0f);
        EXPECT_EQ(in.targetAlpha, fade ? 1.0f : 0.0f);
        EXPECT_EQ(in.color[3], fade ? 0.0f : 255.0f);
        const LayerRecord out = BuildCutOutRecord(3, 5.0f, 6.0f, 250, fade);
        EXPECT_EQ(out.duration, 250u);
        EXPECT_EQ(out.targetX, 5.0f);
        EXPECT_EQ(out.animFlags, fade ? (LANIM_MOVE | LANIM_FADE_OUT | LANIM_ALPHA) : LANIM_MOVE);
    }
}

TEST_F(ActionsTest, EffectStoresItsStateAndOnlyTheWaitingFormRequestsTheWait) {
    for (uint8_t op : {OP_EFFECT, OP_EFFECT_NOWAIT}) {
        SCOPED_TRACE(op);
        Load([&](ImageBuilder& b) {
            // The type byte decides which operands follow the duration: five fill bytes for type
            // 40, but four numbers for type 71, the last of which leaves the shake unseeded so
            // that it is stored.
            b.U8(op).U8(40).I32(300).Bytes({1, 2, 3, 4, 5});
            b.U8(op).U8(71).I32(60).I32(2).I32(8).I32(4).I32(0);
        });
        // Cleared in each round, so the form without a wait must store the shake itself rather
        // than pass on what the waiting form left.
        Current().savedEffect = EffectParams{};
        g_SceMain.RunUntilYield(0, 0);
        EXPECT_EQ(Current().fadeColor, (std::array<uint8_t, 4>{1, 2, 3, 5}));
        EXPECT_EQ(Current().savedEffect.type, EFFECT_SHAKE);
        EXPECT_EQ(Current().savedEffect.duration, 60u);
        // Other commands request modes too, so only the effect waits are counted: two effects give
        // 2 in the waiting form and 0 in the other.
        const size_t waits = static_cast<size_t>(
            std::count(play_.requests.begin(), play_.requests.end(), PLAYMODE_EFFECT_WAIT));
        EXPECT_EQ(waits, op == OP_EFFECT ? 2u : 0u);
    }
    Load([](ImageBuilder& b) { b.U8(OP_EFFECT_SHAKE_STOP); });
    g_SceMain.RunUntilYield(0, 0);
    EXPECT_EQ(Current().savedEffect.type, 0);
}

// Builds a Select block with one case per letter of the string, so "ABCDEFG" gives seven options.
// Each case shows its letter as a line in brackets, which lets a test tell from the backlog which
// case ran.
std::string ThreeOptions(const char* letters) {
    std::string s = "Select\n";
    for (const char* c = letters; *c != '\0'; ++c) {
        s += std::string("case \"") + *c + "\"\n「" + *c + "」\nbreak\n";
    }
    return s + "endselect\n";
}

TEST_F(ActionsTest, SelectShowsTheSwitchedOnOptionsAndTheSwitchesPersist) {
    // Options 1 and 2 are switched off once, before two Select blocks. The second block must also
    // show only its third option, although nothing switches the options again.
    ASSERT_EQ(CompileAndLoad("SelectSwitch 1 0\nSelectSwitch 2 0\n" + ThreeOptions("ABC") +
                             ThreeOptions("DEF") + "KeyWait\n"),
              1)
        << Log();
    const uint32_t first = FindOpcode(OP_SELECT);
    // Searching from one byte past the first hit finds the second Select instead of the same one
    // again.
    const uint32_t second = FindOpcode(OP_SELECT, first + 1);
    ClearLog();
    g_SceMain.RunUntilYield(0, 0);
    EXPECT_EQ(g_SysSelect.GetShownCount(), 1);
    EXPECT_EQ(g_SysSelect.GetOptionCount(), 3);
    EXPECT_EQ(play_.requests.back(), PLAYMODE_SELECT);
    // The record points at the Select itself and not behind it, so resuming from it brings the
    // menu up again.
    EXPECT_EQ(Current().resumeOffset, static_cast<int32_t>(first));
    // The one shown choice is option 3.
    const ChoiceMap map = RQSysSelect::MapChoices(Current(), 3);
    ASSERT_EQ(map.shown, 1);
    // The map holds option indices from 0, while JumpToChoice takes option numbers from 1: index 2
    // becomes choice 3, the case "C".
    EXPECT_EQ(map.option[0], 2);
    EXPECT_EQ(std::string(g_SysSelect.GetChoiceText(0)), "C");
    // The jump only moves the interpreter; the text of the case appears with the next run.
    ASSERT_TRUE(g_SceMain.JumpToChoice(map.option[0] + 1));
    g_SceMain.RunUntilYield(0, 0);
    EXPECT_EQ(g_SysMessage.GetBacklogEntry(0).text, Sjis("「C」"));
    play_.requests.clear();
    g_SceMain.RunUntilYield(0, 0);
    EXPECT_EQ(Current().resumeOffset, static_cast<int32_t>(second));
    EXPECT_EQ(g_SysSelect.GetShownCount(), 1);
    EXPECT_EQ(play_.requests, std::vector<int32_t>{PLAYMODE_SELECT});
    EXPECT_EQ(LogLines(), 0) << Log();
}

TEST_F(ActionsTest, SelectBeyondTheMenuAndSelectWithNothingOn) {
    ASSERT_EQ(CompileAndLoad(ThreeOptions("ABCDEFG") + "KeyWait\n"), 1) << Log();
    ClearLog();
    g_SceMain.RunUntilYield(0, 0);
    // The menu shows at most six choices. All seven options are still counted, the seventh is
    // dropped, and one log line tells of it.
    EXPECT_EQ(g_SysSelect.GetShownCount(), 6);
    EXPECT_EQ(g_SysSelect.GetOptionCount(), 7);
    EXPECT_EQ(std::string(g_SysSelect.GetChoiceText(5)), "F");
    EXPECT_EQ(play_.requests.back(), PLAYMODE_SELECT);
    EXPECT_EQ(LogLines(), 1) << Log();

    // Nobody could answer a menu without choices: none is shown and the run goes on.
    ASSERT_TRUE(g_SceMain.Rewind());
    // Switched off after the rewind and directly in the record, because the script has no
    // SelectSwitch of its own.
    Current().choiceEnabled.fill(0);
    play_.requests.clear();
    ClearLog();
    g_SceMain.RunUntilYield(0, 0);
    // A shown count of -1 means that no menu is up, which differs from a menu with 0 choices.
    EXPECT_EQ(g_SysSelect.GetShownCount(), -1);
    EXPECT_TRUE(play_.requests.empty());
    EXPECT_EQ(LogLines(), 1) << Log();
    g_SceMain.RunUntilYield(0, 0);  // the first case marker, which yields in running flow
    g_SceMain.RunUntilYield(0, 0);
    EXPECT_EQ(g_SysMessage.GetBacklogEntry(0).text, Sjis("「A」"));
}

TEST_F(ActionsTest, TextLinesGoToTheWindowAndWaitForAClick) {
    ASSERT_EQ(CompileAndLoad("w001000aミラ「おはよう」\nw001000b「眠い」\n主人公「うん」\n"
                             "「鳥」\nTextSet\nミラ「ねえ」\n主人公「何」\nTextEnd\nKeyWait\n"),
              1)
        << Log();
    // The lines are new to the reader, unlike the marker line that Load marks as read.
    Data().skipUnread = 1;
    struct Line {
        const char* voice;
        const char* name;  // without the leading full-width space
    };
    // The four lines cover voice and name in every combination: both, voice only, name only and
    // neither. A part that is absent must reach the backlog as an empty string.
    const Line lines[] = {{"w001000a", "ミラ"}, {"w001000b", ""}, {"", "主人公"}, {"", ""}};
    g_SysMessage.ClearBacklog();
    for (const Line& l : lines) {
        SCOPED_TRACE(l.voice);
        play_.requests.clear();
        g_SceMain.RunUntilYield(0, 0);
        const BacklogEntry& e = g_SysMessage.GetBacklogEntry(0);
        EXPECT_EQ(e.voice, l.voice);
        EXPECT_EQ(e.name, *l.name == '\0' ? "" : Sjis("　") + Sjis(l.name));
        EXPECT_FALSE(e.text.empty());
        EXPECT_EQ(play_.requests, std::vector<int32_t>{PLAYMODE_TEXT_WAIT});
    }
    // A block shows all its lines in the one step and asks for no wait.
    play_.requests.clear();
    const int before = g_SysMessage.CountBacklogEntries();
    g_SceMain.RunUntilYield(0, 0);
    // Entry 0 is the newest, so the block's second speaker stands at 0 and the first at 1.
    EXPECT_EQ(g_SysMessage.CountBacklogEntries(), before + 2);
    EXPECT_EQ(g_SysMessage.GetBacklogEntry(0).name, Sjis("　主人公"));
    EXPECT_EQ(g_SysMessage.GetBacklogEntry(1).name, Sjis("　ミラ"));
    EXPECT_TRUE(play_.requests.empty());
}

TEST_F(ActionsTest, RecordCommandsWriteTheirFields) {
    // Each of these characters takes two bytes in CP932, so fifty make 100 bytes, one more than
    // the comment field keeps.
    std::string fifty;
    for (int i = 0; i < 50; ++i) {
        fifty += "あ";
    }
    // The three KeyWaits split the script into three runs. Later commands overwrite fields set by
    // earlier ones, so each group has to be checked before the next run.
    ASSERT_EQ(CompileAndLoad("SaveStatus \"" + fifty +
                             "\"\nColorFilter 2\nColorFilterColor 0.5 1.5 2\n"
                             "MoveAll 1 2 3 4\nAnimeStart anime_a 3 10 20 30 40\n"
                             "AnimeStart anime_b 12 1 2 3 4\nEmoteWaitTime 5 1\nKeyWait\n"
                             "ZoomIn 100 50 2000 7\nAnimeStop 3\nKeyWait\nMoveAllEnd 1 2 3 4\n"
                             "KeyWait\n"),
              1)
        << Log();
    ClearLog();
    g_SceMain.RunUntilYield(0, 0);
    SaveRecord& r = Current();
    // 99 bytes would end in half a character: 49 whole ones are kept.
    std::string fortyNine;
    for (int i = 0; i < 49; ++i) {
        fortyNine += "あ";
    }
    EXPECT_EQ(std::string(r.comment.data()), Sjis(fortyNine.c_str()));
    EXPECT_EQ(r.pendingFilter.kind, 2);
    EXPECT_EQ(r.pendingFilter.red, 0.5);
    EXPECT_EQ(r.pendingFilter.green, 1.5);
    EXPECT_EQ(r.pendingFilter.blue, 2.0);
    EXPECT_EQ(r.moveAllOn, 1);
    EXPECT_EQ(r.moveAllX, 1.0);
    EXPECT_EQ(r.moveAllD, 4);
    EXPECT_EQ(std::string(r.animeName[3].data()), "anime_a");
    EXPECT_EQ(r.animeX[3], 10);
    EXPECT_EQ(r.animeParamB[3], 40);
    EXPECT_EQ(r.animeBehind, 0);
    EXPECT_EQ(r.waitPoseDelay[5], 2);  // below 2 is taken as 2, with a line
    EXPECT_EQ(LogLines(), 1) << Log();
    g_SceMain.RunUntilYield(0, 0);
    // The third operand, 2000, is a scale in thousandths, so 2.0. The offset is 512 - 100 * 2 =
    // 312 across and 384 - 50 * 2 = 284 down. Point (100, 50), scaled and shifted by it, then
    // lands on (512, 384).
    EXPECT_EQ(r.moveAllX, 512.0 * 1.0 - 100.0 * 2.0);
    EXPECT_EQ(r.moveAllY, 384.0 * 1.0 - 50.0 * 2.0);
    EXPECT_EQ(r.moveAllC, 2000);
    // Only slot 3 was stopped, and an empty name is how the record marks a slot as free.
    EXPECT_EQ(r.animeName[3][0], '\0');
    g_SceMain.RunUntilYield(0, 0);
    EXPECT_EQ(r.moveAllOn, 0);
    EXPECT_EQ(r.moveAllX, 0.0);
    EXPECT_EQ(r.moveAllC, 0);
}

TEST_F(ActionsTest, AutoSaveGoesRoundTheRing) {
    Load([](ImageBuilder& b) {
        // One save more than the ring has slots, so the last one has to wrap.
        for (int i = 0; i < 11; ++i) {
            b.U8(OP_AUTO_SAVE).U16(0);
        }
    });
    std::vector<int32_t> slots;
    for (int i = 0; i < 11; ++i) {
        // Stepped one instruction at a time, because the slot number must be read after each save.
        g_SceMain.ExecuteOne(0, 0);
        slots.push_back(Data().lastAutoSaveSlot);
        // The offset stored is already behind the save instruction, so a loaded auto save does not
        // begin by saving again.
        EXPECT_EQ(Current().resumeOffset, static_cast<int32_t>(g_SceMain.GetCodeCursor()));
    }
    // Slots 100 to 109 are used in turn and the eleventh save overwrites 100. The last slot used
    // is kept in the system data, which is why saving writes the system file as well.
    EXPECT_EQ(slots, (std::vector<int32_t>{100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 100}));
    EXPECT_EQ(g_SysSave.GetSlotRecords()[109].used, 1);
    EXPECT_TRUE(SystemFileWritten());
}

TEST_F(ActionsTest, FlowAutoSaveIsSkippedInAReplay) {
    for (int32_t replay : {0, 1}) {
        SCOPED_TRACE(replay);
        Load([](ImageBuilder& b) { b.U8(OP_FLOW_AUTO_SAVE).I32(110); });
        // The first round fills this slot, so without clearing it the replay round would find it
        // in use.
        g_SysSave.ClearSlot(110);
        Current().replayScene = replay;
        Current().resumeOffset = 0;
        g_SceMain.ExecuteOne(0, 0);
        EXPECT_EQ(g_SysSave.GetSlotRecords()[110].used, replay == 0 ? 1 : 0);
        // Code starts at offset 8, and the instruction is five bytes long, an opcode and a 32-bit
        // slot number, so a save resumes at 13. In a replay the offset keeps the 0 set above.
        EXPECT_EQ(Current().resumeOffset, replay == 0 ? 8 + 5 : 0);
    }
}

// Screens the scenario can leave for, so that the switch keeps its target.
class LeaveTest : public ActionsTest {
protected:
    void SetUp() override {
        ActionsTest::SetUp();
        for (int s : {STAGE_TITLE, STAGE_MEMORY, STAGE_ENDING, STAGE_MAP}) {
            // The remainder keeps the index within the four elements. The stages only need to be
            // registered; what they record is not read.
            g_SysMain.SetStage(s, &others_[static_cast<size_t>(s % 4)]);
        }
    }
    void TearDown() override {
        // The stages are members of the test object, while g_SysMain outlives it, so they are
        // taken out before their memory goes away.
        for (int s : {STAGE_TITLE, STAGE_MEMORY, STAGE_ENDING, STAGE_MAP}) {
            g_SysMain.SetStage(s, nullptr);
        }
        ActionsTest::TearDown();
    }
    std::array<RecordingPlayStage, 4> others_;
};

TEST_F(LeaveTest, LeavingCommandsRequestTheirScreen) {
    // One instruction that may leave the play screen, the state it runs in and what it should ask
    // for. The result is what ExecuteOne returns: the opcode itself for commands that hand over
    // control, or kStepYield.
    struct Case {
        const char* name;
        std::function<void(ImageBuilder&)> fill;
        int32_t mode;
        int32_t replay;
        int target;  // -1: no request
        bool immediate;
        std::vector<int32_t> requests;
        int result;
    };
    // Program picks its screen by number: 0 is the title, 2 the ending, and 3 requests nothing but
    // still returns its opcode. Leaving stops skip even in running play, except in auto mode,
    // where auto is stopped instead. VideoEnd leaves only when a scene is being replayed.
    const Case cases[] = {
        {"Program 0 skipping",
         [](ImageBuilder& b) { b.U8(OP_PROGRAM).I32(0).I32(0); },
         PLAYMODE_SKIP,
         0,
         STAGE_TITLE,
         false,
         {PLAYMODE_STOP_SKIP},
         OP_PROGRAM},
        {"Program 0 in auto",
         [](ImageBuilder& b) { b.U8(OP_PROGRAM).I32(0).I32(0); },
         PLAYMODE_AUTO,
         0,
         STAGE_TITLE,
         false,
         {PLAYMODE_STOP_AUTO},
         OP_PROGRAM},
        {"Program 2",
         [](ImageBuilder& b) { b.U8(OP_PROGRAM).I32(2).I32(0); },
         PLAYMODE_RUN,
         0,
         STAGE_ENDING,
         false,
         {PLAYMODE_STOP_SKIP},
         OP_PROGRAM},
        {"Program 3",
         [](ImageBuilder& b) { b.U8(OP_PROGRAM).I32(3).I32(0); },
         PLAYMODE_RUN,
         0,
         -1,
         false,
         {},
         OP_PROGRAM},
        {"VideoEnd in a replay",
         [](ImageBuilder& b) { b.U8(OP_VIDEO_END); },
         PLAYMODE_SKIP,
         2,
         STAGE_MEMORY,
         false,
         {PLAYMODE_STOP_SKIP},
         RQSceMain::kStepYield},
        {"VideoEnd in play",
         [](ImageBuilder& b) { b.U8(OP_VIDEO_END); },
         PLAYMODE_RUN,
         0,
         -1,
         false,
         {},
         RQSceMain::kStepYield},
        {"EndingEnd",
         [](ImageBuilder& b) { b.U8(OP_ENDING_END); },
         PLAYMODE_RUN,
         0,
         -1,
         false,
         {},
         RQSceMain::kStepYield},
        {"CardSelectLoad",
         [](ImageBuilder& b) { b.U8(OP_CARD_SELECT_LOAD); },
         PLAYMODE_RUN,
         0,
         STAGE_TITLE,
         false,
         {},
         OP_CARD_SELECT_LOAD},
        {"LorinSelect",
         [](ImageBuilder& b) { b.U8(OP_LORIN_SELECT); },
         PLAYMODE_RUN,
         0,
         STAGE_MAP,
         true,
         {},
         OP_LORIN_SELECT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load([&](ImageBuilder& b) {
            // Two one-byte instructions put the command at offset 10 instead of the start of the
            // code, so its own offset cannot be mistaken for the start.
            b.U8(OP_SKIP_STOP).U8(OP_SKIP_STOP);
            c.fill(b);
        });
        g_SysMain.RequestStage(STAGE_PLAY, 0, true);  // nothing pending, target and code 6, 0
        g_SysMain.SetStageIndex(STAGE_PLAY);
        g_SceMain.ExecuteOne(0, 0);
        g_SceMain.ExecuteOne(0, 0);
        // The two leading instructions have run by now, and what they requested must not count for
        // the command under test.
        play_.requests.clear();
        play_.states.clear();
        play_.autoWaits = 0;
        play_.playMode = c.mode;
        Current().replayScene = c.replay;
        Data().mapFlag = 0;
        // Read before the step, since executing the command moves the cursor.
        const uint32_t at = g_SceMain.GetCodeCursor();
        EXPECT_EQ(g_SceMain.ExecuteOne(0, 0), c.result);
        EXPECT_EQ(play_.requests, c.requests);
        if (c.target < 0) {
            // The target is still the one set by the reset above, which shows that the command
            // requested no screen.
            EXPECT_EQ(g_SysMain.GetRequestedTarget(), STAGE_PLAY);
            EXPECT_TRUE(play_.states.empty());
            continue;
        }
        EXPECT_EQ(g_SysMain.GetRequestedTarget(), c.target);
        EXPECT_EQ(g_SysMain.GetRequestedCode(), STAGE_PLAY);
        // A normal request stays pending until the stage change is carried out. The immediate one
        // has already switched when the command returns.
        EXPECT_EQ(g_SysMain.IsStageChangePending(), !c.immediate);
        const bool select = c.result == OP_CARD_SELECT_LOAD || c.result == OP_LORIN_SELECT;
        // The two select commands store their own offset, here 10, so coming back to play runs the
        // selection again. The others leave it at 0.
        EXPECT_EQ(Current().returnOffset, select ? static_cast<int32_t>(at) : 0);
        if (c.result == OP_LORIN_SELECT) {
            EXPECT_EQ(g_SysMain.GetStageIndex(), STAGE_MAP);
            EXPECT_EQ(Data().mapFlag, 1);
            EXPECT_EQ(play_.autoWaits, 1);
            // The switch itself marks play as left for another screen; the command does not.
            EXPECT_EQ(std::count(play_.states.begin(), play_.states.end(), PLAYSTATE_LEAVING), 0);
        } else {
            EXPECT_EQ(play_.states, std::vector<int32_t>{PLAYSTATE_LEAVING});
        }
        // Carries out a request that is still pending, so it does not reach into the next case.
        g_SysMain.PerformStageChange();
    }
}

// Program 1 goes back to the start of the code, and there stands the same instruction, so
// following it would never end. The run gives up with 1 and one log line, and the cursor stays at
// 8 for the next frame to try again.
TEST_F(ActionsTest, ProgramRestartThatReachesItselfEndsTheFrame) {
    Load([](ImageBuilder& b) { b.U8(OP_PROGRAM).I32(1).I32(0); });
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(g_SceMain.RunUntilYield(0, 0), 1);
        EXPECT_EQ(g_SceMain.GetCodeCursor(), 8u);
    }
    EXPECT_EQ(LogLines(), 3) << Log();
}

TEST_F(ActionsTest, AnimeStageKeepsAndGivesBackThePlayMode) {
    ASSERT_EQ(CompileAndLoad("AnimeStage\nAnimeStageEnd\nKeyWait\n"), 1) << Log();
    // Auto is used rather than running play, so that a command which always went back to a fixed
    // mode would fail.
    play_.playMode = PLAYMODE_AUTO;
    g_SceMain.RunUntilYield(0, 0);
    EXPECT_EQ(play_.requests,
              (std::vector<int32_t>{PLAYMODE_ANIME_STAGE, PLAYMODE_AUTO, PLAYMODE_KEY_WAIT}));
}

TEST_F(ActionsTest, SleepRequestsItsWaitUnlessCtrlIsHeld) {
    Load([](ImageBuilder& b) { b.U8(OP_SLEEP).I32(500); });
    // In both rounds the run yields and the wait is on; holding Ctrl only suppresses the mode
    // request.
    for (bool ctrl : {false, true}) {
        SCOPED_TRACE(ctrl);
        ASSERT_TRUE(g_SceMain.Rewind());
        play_.requests.clear();
        plat::WinInjectInput(plat::KeyEventForVirtualKey(plat::VK_CONTROL, ctrl));
        EXPECT_EQ(g_SceMain.RunUntilYield(0, 0), 0);
        EXPECT_TRUE(g_SysMain.IsWaiting());
        EXPECT_EQ(play_.requests, ctrl ? std::vector<int32_t>{} : std::vector<int32_t>{12});
    }
    // The last round leaves Ctrl pressed, and later tests would see it as held.
    plat::WinInjectInput(plat::KeyEventForVirtualKey(plat::VK_CONTROL, false));
}

TEST_F(ActionsTest, EffectBokashiFadesItsThirteenLayers) {
    const int32_t layers[] = {503, 504, 505, 640, 641, 644, 645, 648, 649, 652, 653, 656, 657};
    g_2DLayerControl.RemoveAllLayers();
    // Every layer starts out fully visible and without animation flags, so a fade-out flag found
    // later was set by the command.
    for (int32_t n : layers) {
        LayerRecord r{};
        r.layer = n;
        r.group = GROUP_SCENE;
        r.alpha = 1.0f;
        g_2DLayerControl.SetLayer(r);
    }
    Load([](ImageBuilder& b) { b.U8(OP_EFFECT_BOKASHI).I32(100).I32(200).I32(300); });
    g_SceMain.RunUntilYield(0, 0);
    for (int32_t n : layers) {
        const LayerRecord* r = g_2DLayerControl.GetLayer(n);
        // The layers must still exist after the step: the command starts their fade and does not
        // remove them at once.
        ASSERT_NE(r, nullptr);
        EXPECT_NE(r->animFlags & LANIM_FADE_OUT, 0u) << n;
    }
    // The layer control is shared by all tests, so the layers are not left behind.
    g_2DLayerControl.RemoveAllLayers();
}

}  // namespace

namespace {

TEST_F(ActionsTest, UnlocksMatchTheirNamesWithoutCase) {
    // Marks are kept by position in these lists: Bg_Park is picture 1 and umi word 1. The script
    // below writes the names in other letter case and must still find the same positions.
    WriteWholeFile(folders_.Exe("mira_define.txt"),
                   SjisCrLf("FCGNS bg_room\nFCGNS Bg_Park\nFMVNS op\nFDICNS mira dic_mira\n"
                            "FDICNS umi dic_umi\n"));
    g_SceSystem.SetOutputFolder(folders_.Exe(""));
    ASSERT_EQ(g_SceSystem.LoadOrCompile("mira_define", 3), 1);
    // The folder is needed only while the definitions are read and is put back before the script
    // is compiled.
    g_SceSystem.SetOutputFolder("");
    ASSERT_EQ(g_SceSystem.GetWordCount(), 2);
    // Scene 199 is the highest that can be unlocked. The three "none" names are not defined, so
    // they must set no mark.
    ASSERT_EQ(CompileAndLoad("VideoStart 199\nFlagCg BG_PARK\nFlagDic UMI\nFlagAnime OP\n"
                             "FlagCg none\nFlagDic none\nFlagAnime none\nKeyWait\n"),
              1)
        << Log();
    for (bool again : {false, true}) {
        SCOPED_TRACE(again ? "already unlocked" : "first time");
        ASSERT_TRUE(g_SceMain.Rewind());
        // Deleted in both rounds: the second meets marks that are already set and must leave the
        // file absent.
        ForgetSystemFile();
        g_SceMain.RunUntilYield(0, 0);
        EXPECT_EQ(Data().sceneUnlock[199], 1);
        EXPECT_EQ(Data().cgSeen[0], 0);
        EXPECT_EQ(Data().cgSeen[1], 1);
        EXPECT_EQ(Data().wordSeen[1], 1);
        EXPECT_EQ(Current().lastWord, 1);  // an unknown word leaves it
        EXPECT_EQ(Data().movieSeen[0], 1);
        EXPECT_EQ(SystemFileWritten(), !again);  // only a new mark is written out
    }
}

TEST_F(ActionsTest, ShowWindowShowsAndHidesTheMessageWindow) {
    // A KeyWait after each command stops the run there, so the hidden state can be seen before the
    // window is shown again.
    ASSERT_EQ(CompileAndLoad("ShowWindow 0\nKeyWait\nShowWindow 1\nKeyWait\n"), 1) << Log();
    g_SysMessage.CreateWindowSprites();
    g_SceMain.RunUntilYield(0, 0);
    EXPECT_FALSE(g_SysMessage.IsWindowVisible());
    g_SceMain.RunUntilYield(0, 0);
    EXPECT_TRUE(g_SysMessage.IsWindowVisible());
}

}  // namespace

namespace {

TEST_F(ActionsTest, MovieIndexPastTheSeenTableIsRefused) {
    std::string define;
    // The loop includes the count itself, which defines one movie more than the table of seen
    // marks can hold.
    for (int i = 0; i <= kMovieSeenCount; ++i) {
        define += "FMVNS m" + std::to_string(i) + "\n";
    }
    WriteWholeFile(folders_.Exe("mira_define.txt"), SjisCrLf(define));
    g_SceSystem.SetOutputFolder(folders_.Exe(""));
    ASSERT_EQ(g_SceSystem.LoadOrCompile("mira_define", 3), 1);
    g_SceSystem.SetOutputFolder("");
    ASSERT_EQ(g_SceSystem.GetMovieCount(), kMovieSeenCount + 1);
    // m200 is a known name, so the lookup succeeds, but its index is one past the end of the table
    // and only the log line may result. m199 has the last valid index and must still be marked
    // after the refusal.
    ASSERT_EQ(CompileAndLoad("FlagAnime m200\nFlagAnime m199\nKeyWait\n"), 1) << Log();
    ClearLog();
    g_SceMain.RunUntilYield(0, 0);
    EXPECT_EQ(Data().movieSeen[kMovieSeenCount - 1], 1);
    EXPECT_EQ(LogLines(), 1) << Log();
}

}  // namespace
