#include <gtest/gtest.h>

#include "scenario/interpreter/sce_run_fixture.h"
#include "scenario/rq_sce_main.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"

namespace {

class RestoreTest : public SceRunFixture {
protected:
    void SetUp() override {
        SceRunFixture::SetUp();
        for (int i = 0; i < kSaveSlotCount; ++i) {
            g_SysSave.ClearSlot(i);
        }
    }
    SaveRecord& Current() { return *g_SysSave.GetCurrentRecord(); }
};

TEST_F(RestoreTest, ResumesAtTheSavedTextLineAndShowsItAgain) {
    ASSERT_EQ(CompileAndLoad("「一」\n「二」\n「三」\n"), 1) << Log();
    g_SceMain.RunUntilYield(0, 0);
    g_SceMain.RunUntilYield(0, 0);  // the game stands at the second line
    const int32_t second = Current().resumeOffset;
    const uint32_t afterSecond = g_SceMain.GetCodeCursor();
    ASSERT_TRUE(g_SysSave.SaveToSlot(0));

    g_SysSave.ResetCurrent();
    g_SceMain.Rewind();
    g_SysSave.RestoreSlot(0);
    EXPECT_EQ(Current().resumeOffset, second);
    EXPECT_EQ(g_SceMain.GetCodeCursor(), afterSecond);  // the run stopped after that line
    EXPECT_EQ(g_SysConfig.GetData().textReadMarks[1], 1);
    EXPECT_EQ(g_SysConfig.GetData().textReadMarks[2], 0);
}

TEST_F(RestoreTest, AnOpenScreenCommandWinsOverTheResumePosition) {
    ImageBuilder b;
    b.U8(OP_KEY_WAIT);      // 8: the resume position
    b.U8(OP_LORIN_SELECT);  // 9: the command whose screen was open
    b.U8(OP_END);
    ASSERT_EQ(LoadPlainImage(b.Build()), 1);
    Current().resumeOffset = 8;
    Current().returnOffset = 9;
    ASSERT_TRUE(g_SysSave.SaveToSlot(4));
    g_SysSave.RestoreSlot(4);
    EXPECT_EQ(g_SceMain.GetCodeCursor(), 10u);
    EXPECT_EQ(Current().returnOffset, 9);  // the command is up again
}

TEST_F(RestoreTest, ARefusedTargetHoldsAtTheEndOfTheStream) {
    ImageBuilder b;
    b.U8(OP_KEY_WAIT).U8(OP_KEY_WAIT).U8(OP_END);
    ASSERT_EQ(LoadPlainImage(b.Build()), 1);
    Current().resumeOffset = 3;  // a damaged slot
    ASSERT_TRUE(g_SysSave.SaveToSlot(1));
    struct Case {
        const char* name;
        int slot;
    };
    for (Case c : {Case{"damaged", 1}, Case{"never used", 2}}) {
        SCOPED_TRACE(c.name);
        g_SceMain.Rewind();
        testing::internal::CaptureStderr();
        g_SysSave.RestoreSlot(c.slot);
        EXPECT_EQ(CountLines(testing::internal::GetCapturedStderr()), 1);
        EXPECT_EQ(g_SceMain.GetCodeCursor(), g_SceMain.GetStreamEnd());
        EXPECT_EQ(g_SceMain.RunUntilYield(0, 0), 1);
        EXPECT_EQ(g_SceMain.GetCodeCursor(), g_SceMain.GetStreamEnd());
    }
}

}  // namespace
