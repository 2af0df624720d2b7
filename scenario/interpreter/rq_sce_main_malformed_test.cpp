// Images the compiler would never write: every value the interpreter takes from the image is
// checked, a refused command does nothing, and no image makes it read outside the image or hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/win/win_control.h"
#include "scenario/interpreter/testing/sce_run_fixture.h"
#include "scenario/rq_sce_main.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"

namespace {

using MalformedTest = SceRunFixture;

SaveRecord& Current() {
    return *g_SysSave.GetCurrentRecord();
}

struct RefusalCase {
    const char* name;
    std::function<void(ImageBuilder&)> build;  // the stream; a KeyWait and OP_END follow
    std::vector<std::string> texts;
    std::function<void()> prepare;
    // A refused command of 168 and above still ends the run; the others run on to the KeyWait.
    bool yieldsItself;
};

TEST_F(MalformedTest, RefusedCommandsLogOnceAndDoNothing) {
    const RefusalCase cases[] = {
        {"goto before the stream", [](ImageBuilder& b) { b.U8(OP_GOTO).I32(4); }, {}, {}, false},
        {"goto at the stream end", [](ImageBuilder& b) { b.U8(OP_GOTO).I32(15); }, {}, {}, false},
        {"goto far away", [](ImageBuilder& b) { b.U8(OP_GOTO).I32(-100000); }, {}, {}, false},
        {"gosub outside", [](ImageBuilder& b) { b.U8(OP_GOSUB).I32(1 << 30); }, {}, {}, false},
        {"comparison jump outside",
         [](ImageBuilder& b) {
             b.U8(OP_FLAG_CHECK_EQ).U8(OPND_LOCAL_FLAG).U16(0).U8(OPND_LITERAL).I32(0).I32(3);
         },
         {},
         {},
         false},
        {"comparison of a literal",
         [](ImageBuilder& b) {
             b.U8(OP_FLAG_CHECK_EQ).U8(OPND_LITERAL).U16(0).U8(OPND_LITERAL).I32(0).I32(8);
         },
         {},
         {},
         false},
        {"comparison flag 1000",
         [](ImageBuilder& b) {
             b.U8(OP_IF_FLAG_EQ).U8(OPND_GLOBAL_FLAG).U16(1000).U8(OPND_LITERAL).I32(0).I32(8);
         },
         {},
         {},
         false},
        {"right-side flag 65535",
         [](ImageBuilder& b) {
             b.U8(OP_FLAG_CHECK_GOSUB_EQ)
                 .U8(OPND_LOCAL_FLAG)
                 .U16(0)
                 .U8(OPND_LOCAL_FLAG)
                 .U16(65535)
                 .I32(8);
         },
         {},
         {},
         false},
        {"text index past the table",
         [](ImageBuilder& b) { b.U8(OP_TEXT).I32(1).I32(0); },
         {"t"},
         {},
         true},
        {"text index -2",
         [](ImageBuilder& b) { b.U8(OP_TEXT_NAME).I32(-2).I32(0).I32(0); },
         {"t"},
         {},
         true},
        {"select option text past the table",
         [](ImageBuilder& b) { b.U8(OP_SELECT).U8(2).I32(0).I32(0).I32(0).I32(9); },
         {"t"},
         {},
         true},
        {"select first option text past the table, the second still consumed",
         [](ImageBuilder& b) { b.U8(OP_SELECT).U8(2).I32(0).I32(9).I32(0).I32(0); },
         {"t"},
         {},
         true},
        {"return to a damaged offset",
         [](ImageBuilder& b) { b.U8(OP_RETURN); },
         {},
         [] {
             Current().gosubDepth = 1;
             Current().gosubStack[0] = 2;
         },
         false},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        ImageBuilder b;
        c.build(b);
        const uint32_t afterInstruction = b.Here();
        b.U8(OP_KEY_WAIT);
        const uint32_t afterKeyWait = b.Here();
        b.U8(OP_END);
        ASSERT_EQ(LoadPlainImage(b.Build(c.texts)), 1);
        g_SysSave.ResetCurrent();
        g_SysConfig.GetData().textReadMarks.fill(0);
        if (c.prepare) {
            c.prepare();
        }
        const SaveRecord before = Current();
        ClearLog();
        g_SceMain.RunUntilYield(0, 0);
        EXPECT_EQ(g_SceMain.GetCodeCursor(), c.yieldsItself ? afterInstruction : afterKeyWait);
        EXPECT_EQ(LogLines(), 1) << Log();
        EXPECT_EQ(Current().gosubDepth, before.gosubDepth);
        // Only the KeyWait stores a position; the refused command stores none.
        EXPECT_EQ(Current().resumeOffset,
                  c.yieldsItself ? 0 : static_cast<int32_t>(afterInstruction));
        EXPECT_EQ(g_SysConfig.GetData().textReadMarks[0], 0);
    }
}

// One operand of a multi-operand instruction: a good value whose bytes, were they run as opcodes,
// would end the story (a 1 is OP_END), or a refused one.
void PutOperand(ImageBuilder& b, SceOperand operand, bool refused) {
    switch (operand) {
        case SceOperand::U8:
            b.U8(1);
            break;
        case SceOperand::I16:
            b.U16(1);
            break;
        case SceOperand::I32:
            b.I32(1);
            break;
        case SceOperand::F64:
            b.Bytes({0, 0, 0, 0, 0, 0, 0xf0, 0x3f});  // 1.0
            break;
        case SceOperand::Value:
            if (refused) {
                b.U8(OPND_GLOBAL_FLAG).U16(1000);
            } else {
                b.U8(OPND_LITERAL).I32(1);
            }
            break;
        case SceOperand::Target:
            b.U8(OPND_LOCAL_FLAG).U16(refused ? 1000 : 1);
            break;
        case SceOperand::Text:
            b.I32(refused ? 99 : 1);
            break;
        default:
            ADD_FAILURE() << "no multi-operand layout holds operand " << static_cast<int>(operand);
            break;
    }
}

bool CanRefuse(SceOperand operand) {
    return operand == SceOperand::Value || operand == SceOperand::Target ||
           operand == SceOperand::Text;
}

// A refusal in any operand of an instruction consumes the whole instruction as compiled, so the
// next one (a FlagSet of a marker flag) runs, whatever position the bad operand holds.
TEST_F(MalformedTest, ARefusedOperandConsumesTheRestOfItsInstruction) {
    constexpr uint16_t kMarker = 500;
    struct Case {
        uint8_t opcode;
        int position;
        std::function<void(ImageBuilder&)> operands;
    };
    std::vector<Case> cases;
    for (int op = 0; op < 256; ++op) {
        const SceSchemaEntry& entry = kSceSchema[static_cast<size_t>(op)];
        if (!entry.opcode) {
            continue;
        }
        if (entry.count == 1 && entry.operands[0] == SceOperand::FlagCmp) {
            // kind and flag, the right-hand value, the jump
            for (int bad = 0; bad < 3; ++bad) {
                cases.push_back({static_cast<uint8_t>(op), bad, [bad](ImageBuilder& b) {
                                     b.U8(OPND_LOCAL_FLAG).U16(bad == 0 ? 1000 : 1);
                                     PutOperand(b, SceOperand::Value, bad == 1);
                                     b.I32(bad == 2 ? 4 : 8);
                                 }});
            }
            continue;
        }
        if (entry.count < 2) {
            continue;
        }
        for (int bad = 0; bad < entry.count; ++bad) {
            if (!CanRefuse(entry.operands[static_cast<size_t>(bad)])) {
                continue;
            }
            cases.push_back({static_cast<uint8_t>(op), bad, [entry, bad](ImageBuilder& b) {
                                 for (int i = 0; i < entry.count; ++i) {
                                     PutOperand(b, entry.operands[static_cast<size_t>(i)],
                                                i == bad);
                                 }
                             }});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE("opcode " + std::to_string(c.opcode) + ", operand " +
                     std::to_string(c.position));
        ImageBuilder b;
        b.U8(c.opcode);
        c.operands(b);
        const uint32_t afterInstruction = b.Here();
        b.U8(OP_FLAG_SET).U8(OPND_LOCAL_FLAG).U16(kMarker).U8(OPND_LITERAL).I32(1);
        b.U8(OP_KEY_WAIT);
        const uint32_t afterKeyWait = b.Here();
        b.U8(OP_END);
        ASSERT_EQ(LoadPlainImage(b.Build({"a", "b"})), 1);
        g_SysSave.ResetCurrent();
        g_SysConfig.GetData().globalFlags.fill(0);
        play_.requests.clear();
        ClearLog();
        g_SceMain.RunUntilYield(0, 0);
        if (c.opcode >= RQSceMain::kStepYield) {
            // A refused command of 168 and above still ends its run.
            EXPECT_EQ(g_SceMain.GetCodeCursor(), afterInstruction);
            EXPECT_EQ(Current().resumeOffset, 0);
            g_SceMain.RunUntilYield(0, 0);
        }
        EXPECT_EQ(g_SceMain.GetCodeCursor(), afterKeyWait);
        EXPECT_EQ(Current().localFlags[kMarker], 1);
        EXPECT_EQ(LogLines(), 1) << Log();
        // Nothing else was done: no flag written, no request but the KeyWait's.
        Current().localFlags[kMarker] = 0;
        EXPECT_TRUE(std::all_of(Current().localFlags.begin(), Current().localFlags.end(),
                                [](int32_t f) { return f == 0; }));
        EXPECT_TRUE(std::all_of(g_SysConfig.GetData().globalFlags.begin(),
                                g_SysConfig.GetData().globalFlags.end(),
                                [](int32_t f) { return f == 0; }));
        EXPECT_EQ(play_.requests, std::vector<int32_t>{PLAYMODE_KEY_WAIT});
    }
}

TEST_F(MalformedTest, TheEmptyTextIsAllowed) {
    ImageBuilder b;
    b.U8(OP_TEXT_VOICE_NAME).I32(kSceEmptyText).I32(kSceEmptyText).I32(0).I32(4);
    b.U8(OP_END);
    ASSERT_EQ(LoadPlainImage(b.Build({"t"})), 1);
    g_SceMain.RunUntilYield(0, 0);
    EXPECT_EQ(LogLines(), 0);
    EXPECT_EQ(g_SysConfig.GetData().textReadMarks[4], 1);
}

TEST_F(MalformedTest, TheEndOfTheStreamHolds) {
    ImageBuilder withEnd;
    withEnd.U8(OP_SKIP_STOP).U8(OP_END);
    ImageBuilder withoutEnd;  // the stream runs into the label table
    withoutEnd.U8(OP_SKIP_STOP).U8(OP_SKIP_STOP);
    ImageBuilder cutOperand;  // the jump's offset runs off the end of the image
    cutOperand.U8(OP_GOTO);
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"OP_END", withEnd.Build()},
        {"label table", withoutEnd.Build()},
        {"operand cut off", cutOperand.Build()},
    };
    for (const auto& [name, image] : cases) {
        SCOPED_TRACE(name);
        ASSERT_EQ(LoadPlainImage(image), 1);
        ClearLog();
        EXPECT_EQ(g_SceMain.RunUntilYield(0, 0), 1);
        const uint32_t held = g_SceMain.GetCodeCursor();
        EXPECT_LE(held, static_cast<uint32_t>(image.size()));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(g_SceMain.ExecuteOne(0, 0), RQSceMain::kStepYield);
            EXPECT_EQ(g_SceMain.GetCodeCursor(), held);
        }
        // One line for the arrival (and one for a cut operand), not one per frame.
        EXPECT_EQ(LogLines(), std::string(name) == "operand cut off" ? 2 : 1) << Log();
    }
}

TEST_F(MalformedTest, SeekRefusesOffsetsOutsideTheStream) {
    ImageBuilder b;
    b.U8(OP_SKIP_STOP).U8(OP_SKIP_STOP).U8(OP_END);  // stream [8, 11)
    ASSERT_EQ(LoadPlainImage(b.Build()), 1);
    ASSERT_TRUE(g_SceMain.SeekCode(9));
    for (int32_t offset : {-1, 0, 7, 11, 12, 1 << 30}) {
        SCOPED_TRACE(offset);
        EXPECT_FALSE(g_SceMain.SeekCode(offset));
        EXPECT_EQ(g_SceMain.GetCodeCursor(), 9u);
    }
    EXPECT_TRUE(g_SceMain.SeekCode(10));
    EXPECT_TRUE(g_SceMain.Rewind());
    EXPECT_EQ(g_SceMain.GetCodeCursor(), 8u);
}

TEST_F(MalformedTest, ChoiceScanStopsAtTheEndOfTheStream) {
    ImageBuilder b;
    b.U8(OP_CASE).U8(1).U8(OP_CASE).U8(2).U8(OP_KEY_WAIT).U8(OP_END);
    ASSERT_EQ(LoadPlainImage(b.Build()), 1);
    ClearLog();
    EXPECT_FALSE(g_SceMain.JumpToChoice(5));
    EXPECT_EQ(g_SceMain.GetCodeCursor(), 13u);  // on OP_END, where the game holds
    EXPECT_EQ(LogLines(), 2) << Log();          // the arrival and the missing case
    EXPECT_EQ(g_SceMain.RunUntilYield(0, 0), 1);
    EXPECT_EQ(g_SceMain.GetCodeCursor(), 13u);
}

TEST_F(MalformedTest, TextBlockEndsAtAnyOtherByte) {
    struct Case {
        const char* name;
        std::function<void(ImageBuilder&)> after;  // what follows the block's first line
        uint32_t marks;                            // serials 0.. marked
        uint8_t nextOpcode;                        // byte the next step starts on, 0 for the end
    };
    const Case cases[] = {
        {"closed", [](ImageBuilder& b) { b.U8(OP_TEXT_END).U8(OP_KEY_WAIT); }, 1, OP_KEY_WAIT},
        {"other opcode", [](ImageBuilder& b) { b.U8(OP_KEY_WAIT).U8(OP_TEXT_END); }, 1,
         OP_KEY_WAIT},
        {"plain text line", [](ImageBuilder& b) { b.U8(OP_TEXT).I32(0).I32(1).U8(OP_TEXT_END); }, 1,
         OP_TEXT},
        {"stream end", [](ImageBuilder&) {}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageBuilder b;
        b.U8(OP_TEXT_SET).U8(OP_TEXT_NAME).I32(0).I32(0).I32(0);
        b.U8(OP_TEXT_START_TIME).I32(5);
        const uint32_t afterLine = b.Here();
        c.after(b);
        b.U8(OP_END);
        const std::vector<uint8_t> image = b.Build({"t"});
        ASSERT_EQ(LoadPlainImage(image), 1);
        g_SysConfig.GetData().textReadMarks.fill(0);
        EXPECT_EQ(g_SceMain.ExecuteOne(0, 0), OP_TEXT_SET);
        EXPECT_EQ(g_SysConfig.GetData().textReadMarks[0], 1);
        const uint32_t cursor = g_SceMain.GetCodeCursor();
        if (c.nextOpcode == 0) {
            EXPECT_EQ(image[cursor], OP_END);
        } else {
            EXPECT_EQ(image[cursor], c.nextOpcode);
            EXPECT_GE(cursor, afterLine);
        }
    }
}

TEST_F(MalformedTest, SeededGarbageStaysInsideTheImage) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        ImageBuilder b;
        const int length = 40 + static_cast<int>(rng() % 200);
        for (int i = 0; i < length; ++i) {
            // Mostly small offsets and opcode-like bytes, so jumps often land in the stream.
            const uint32_t r = rng();
            b.U8(static_cast<uint8_t>(r % 3 == 0 ? 8 + r % 64 : r >> 8));
        }
        const std::vector<uint8_t> image = b.Build({"a", "b", "c"}, {{"L", 8}});
        ASSERT_EQ(LoadPlainImage(image), 1);
        g_SysSave.ResetCurrent();
        for (int step = 0; step < 400; ++step) {
            g_SceMain.ExecuteOne(0, 0);
            ASSERT_LE(g_SceMain.GetCodeCursor(), static_cast<uint32_t>(image.size()));
            ASSERT_LE(Current().gosubDepth, 10);
        }
        ASSERT_TRUE(g_SceMain.Rewind());
        g_SceMain.JumpToChoice(static_cast<int>(rng() % 4));
        EXPECT_LE(g_SceMain.GetCodeCursor(), static_cast<uint32_t>(image.size()));
        g_SceMain.RunUntilYield(0, 0);
    }
}

}  // namespace

namespace {

// A jump to itself hands every frame back after a bounded run, says so once, and stays where it
// was, so the main loop keeps taking the window's messages.
TEST_F(MalformedTest, ALoopThatNeverWaitsHandsTheFrameBack) {
    ImageBuilder b;
    b.U8(OP_GOTO).I32(8).U8(OP_END);
    ASSERT_EQ(LoadPlainImage(b.Build()), 1);
    ClearLog();
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(g_SceMain.RunUntilYield(0, 0), 1);
        EXPECT_EQ(g_SceMain.GetCodeCursor(), 8u);
    }
    EXPECT_EQ(LogLines(), 1);
}

// A long run that does end in a wait is cut into frames, each going on where the last stopped; a
// short one reaches its wait in one call and says nothing.
TEST_F(MalformedTest, ALongRunGoesOnInTheNextFrame) {
    const struct {
        int loops;
        bool cut;
    } cases[] = {{1000, false}, {30000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loops);
        ASSERT_EQ(CompileAndLoad("FlagSet f1 0\nLabel top\nFlagAdd f1 1\nFlagCheck f1 < " +
                                 std::to_string(c.loops) + " top\nKeyWait\n"),
                  1)
            << Log();
        ClearLog();
        const int32_t& counter = g_SysSave.GetCurrentRecord()->localFlags[1];
        EXPECT_EQ(g_SceMain.RunUntilYield(0, 0), 1);
        if (!c.cut) {
            EXPECT_EQ(counter, c.loops);
            EXPECT_EQ(LogLines(), 0);
            continue;
        }
        EXPECT_GT(counter, 0);
        EXPECT_LT(counter, c.loops);
        int frames = 1;
        for (int before = 0; counter != before && counter < c.loops && frames < 100; ++frames) {
            before = counter;
            EXPECT_EQ(g_SceMain.RunUntilYield(0, 0), 1);
        }
        EXPECT_EQ(counter, c.loops);
        EXPECT_GT(frames, 2);
        EXPECT_EQ(LogLines(), 1);
    }
}

}  // namespace
