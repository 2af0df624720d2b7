// The gallery, the flowchart and the destination map on the demo's own pictures: every sheet
// they name is in the demo folder (no missing-picture box), and their pictures for the eye.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "graphics/anime/rq_sys_anime.h"
#include "platform/win/win_control.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"
#include "tests/harness/harness.h"
#include "tests/harness/probe_stage.h"

namespace {

std::string Boxes() {
    std::string out;
    for (const auto& b : plat::WinRecordedMessageBoxes()) {
        out += b.text + "\n";
    }
    return out;
}

TEST(DemoScreens, GalleryFlowchartAndMapShowTheDemosPictures) {
    std::vector<std::string> log;
    ProbeStage logo("0", &log);
    ProbeStage play("6", &log);
    HarnessOptions o;
    o.fixtureFolder = VELMORA_DEMO_FOLDER;
    o.probes.emplace_back(STAGE_LOGO, &logo);
    o.probes.emplace_back(STAGE_PLAY, &play);
    Harness h(o);
    ASSERT_TRUE(h.Start());
    h.Run(3);
    plat::WinClearRecordedMessageBoxes();
    std::filesystem::create_directories("test_output");

    g_SysConfig.GetData().cgSeen[0] = 1;
    g_SysConfig.GetData().cgSeen[2] = 1;
    g_SysMain.RequestStage(STAGE_ART, STAGE_TITLE, true);
    h.Run(30);
    EXPECT_EQ(Boxes(), "");
    EXPECT_TRUE(h.SavePng("test_output/demo_gallery.png"));
    h.Move(200, 230, false);
    h.Run(1);
    h.ButtonDown(1, 200, 230);
    h.ButtonUp(1, 200, 230);
    h.Run(3);
    EXPECT_EQ(g_SysMain.GetStage(STAGE_ART)->GetState(), 5);
    EXPECT_EQ(Boxes(), "");
    EXPECT_TRUE(h.SavePng("test_output/demo_gallery_viewer.png"));

    // Each screen is left the way its own back leaves it, so the switch clears its layers.
    g_SysMain.RequestStage(STAGE_TITLE, STAGE_ART, true);
    h.Run(2);
    auto& f = g_SysSave.GetCurrentRecord()->localFlags;
    for (int n : {110, 120, 130}) {
        f[static_cast<size_t>(n)] = 1;
    }
    f[90] = 120;
    g_SysMain.RequestStage(STAGE_FLOW, STAGE_PLAY, true);
    h.Run(30);
    EXPECT_TRUE(g_SysAnime.IsActive(95));
    h.Move(75, 62, false);  // node 110 at chart (100, 80)
    h.Run(2);
    EXPECT_EQ(Boxes(), "");
    EXPECT_TRUE(h.SavePng("test_output/demo_flowchart.png"));

    g_SysMain.RequestStage(STAGE_PLAY, LEAVE_FLOW_FROM_PLAY, true);
    h.Run(2);
    f[71] = 1;
    f[73] = 1;
    f[81] = 1;
    f[82] = 3;
    f[10] = 37;
    g_SysMain.RequestStage(STAGE_MAP, STAGE_PLAY, true);
    h.Run(30);
    h.Move(110, 135, false);
    h.Run(3);
    EXPECT_TRUE(g_SysAnime.IsActive(95));
    EXPECT_EQ(Boxes(), "");
    EXPECT_TRUE(h.SavePng("test_output/demo_map.png"));
    h.Finish();
}

}  // namespace
