// The demo program folder holds every sheet its define's animations and the choice menu name:
// starting them raises no missing-picture box and gives textured layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/anime/rq_sys_anime.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/message/rq_sys_select.h"
#include "platform/win/win_control.h"
#include "system/ui/rq_user_interface.h"
#include "tests/harness/harness.h"

namespace {

class DemoSheetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        HarnessOptions o;
        o.fixtureFolder = VELMORA_DEMO_FOLDER;
        harness_ = std::make_unique<Harness>(o);
        ASSERT_TRUE(harness_->Start());
        harness_->Run(3);
        // Drops whatever was recorded during the start, so the check at the end of the test covers
        // only the boxes it causes itself.
        plat::WinClearRecordedMessageBoxes();
    }

    void TearDown() override {
        // The choice menu is a global that outlives this fixture, so the counts the test sets are
        // taken back here, before the harness finishes.
        g_SysSelect.SetCounts(-1, -1);
        if (harness_ != nullptr) {
            harness_->Finish();
        }
    }

    // One string of all texts, so a failed comparison prints what the boxes said. No boxes give an
    // empty string.
    static std::string Boxes(const std::vector<plat::RecordedMessageBox>& boxes) {
        std::string out;
        for (const auto& b : boxes) {
            out += b.text + "\n";
        }
        return out;
    }

    std::unique_ptr<Harness> harness_;
};

// One AnimeStart or AnimeStartBack line of the demo's scenario.
struct AnimeCommand {
    std::string name;
    int slot = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // Taken from the keyword, not from an argument: true for AnimeStartBack.
    bool behind = false;
};

std::vector<AnimeCommand> ScenarioAnimeCommands() {
    // If the file cannot be opened the result is empty, which the caller catches by expecting
    // three commands.
    std::ifstream in(std::string(VELMORA_DEMO_FOLDER) + "/mira_sce.txt", std::ios::binary);
    std::vector<AnimeCommand> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string keyword;
        AnimeCommand c;
        // Reading by words drops indentation and a trailing carriage return. A blank line leaves
        // the keyword empty and is skipped below.
        words >> keyword;
        if (keyword != "AnimeStart" && keyword != "AnimeStartBack") {
            continue;
        }
        c.behind = keyword == "AnimeStartBack";
        // All six arguments must be read. A short or malformed line is reported as a failure and
        // left out of the list.
        if (words >> c.name >> c.slot >> c.x >> c.y >> c.width >> c.height) {
            out.push_back(c);
        } else {
            ADD_FAILURE() << "unread command: " << line;
        }
    }
    return out;
}

TEST_F(DemoSheetsTest, AnimationsAndTheMenuFindTheirSheets) {
    ASSERT_NE(g_SysAnime.FindDefinition("CursorAnime"), nullptr);

    // The cursor as the text renderer asks for it; nothing types, so it starts at once.
    g_SysAnime.RequestDeferredStart("CursorAnime", 1142, 647, 40, 40, 91, false);
    // The deferred request is carried out during a step, so one has to pass before slot 91 is
    // checked. The StartAnime calls below are checked without one.
    harness_->Run(1);
    EXPECT_TRUE(g_SysAnime.IsActive(91));
    g_SysAnime.StartAnime("AutoAnime", 105, 654, 126, 36, 90, false, 1.0);
    struct Marker {
        const char* name;
        int slot;
        int width;
        int height;
    };
    // Each animation has a slot of its own, so none replaces another and all can be checked again
    // at the end.
    const Marker markers[] = {{"SkipAnime", 92, 126, 36},
                              {"TipsTargetAnime", 93, 32, 28},
                              {"MapTargetAnime", 94, 32, 28},
                              {"FlowAnime", 96, 44, 44}};
    for (const Marker& m : markers) {
        SCOPED_TRACE(m.name);
        g_SysAnime.StartAnime(m.name, 200, 200, m.width, m.height, m.slot, false, 1.0);
        ASSERT_TRUE(g_SysAnime.IsActive(m.slot));
        EXPECT_NE(g_2DLayerControl.GetLayer(g_SysAnime.GetSlot(m.slot).layer)->texture, nullptr);
    }
    // The story's animations as its commands start them: each draws at the size it is given.
    const std::vector<AnimeCommand> story = ScenarioAnimeCommands();
    // Fatal, since an empty list would let the loop below pass without testing anything. Change
    // the number when the scenario gains or loses an animation command.
    ASSERT_EQ(story.size(), 3u);
    for (const AnimeCommand& c : story) {
        SCOPED_TRACE(c.name);
        g_SysAnime.StartAnime(c.name.c_str(), c.x, c.y, c.width, c.height, c.slot, c.behind, 1.0);
        ASSERT_TRUE(g_SysAnime.IsActive(c.slot));
        const LayerRecord& layer = *g_2DLayerControl.GetLayer(g_SysAnime.GetSlot(c.slot).layer);
        EXPECT_NE(layer.texture, nullptr);
        EXPECT_GT(layer.width, 0u);
        EXPECT_GT(layer.height, 0u);
        // Only the sparkle is left running, as its end is checked further down.
        if (c.name != "an_sparkle") {
            g_SysAnime.StopAnime(c.slot);
        }
    }
    const auto sparkle = std::find_if(story.begin(), story.end(),
                                      [](const AnimeCommand& c) { return c.name == "an_sparkle"; });
    ASSERT_NE(sparkle, story.end());
    // The number of choices is set before the choices are added.
    g_SysSelect.SetCounts(2, 2);
    g_SysSelect.AddChoice(0, 0, "A");
    g_SysSelect.AddChoice(1, 1, "B");
    g_SysSelect.ShowChoices();
    // The sparkle's length is checked from both sides: still active after these 30 steps, stopped
    // after 30 more. Changing its timing in the define file can break either check.
    harness_->Run(30);
    EXPECT_TRUE(g_SysAnime.IsActive(sparkle->slot)) << "in its second pass";
    harness_->Run(30);

    // Checked after all 60 steps, so it also covers sheets first asked for while the animations or
    // the menu run.
    EXPECT_EQ(Boxes(harness_->MessageBoxes()), "");
    // The sparkle has run its two passes and stopped; the endless ones still run.
    EXPECT_FALSE(g_SysAnime.IsActive(sparkle->slot));
    for (int slot : {90, 91, 92, 93, 94, 96}) {
        SCOPED_TRACE(slot);
        ASSERT_TRUE(g_SysAnime.IsActive(slot));
        EXPECT_NE(g_2DLayerControl.GetLayer(g_SysAnime.GetSlot(slot).layer)->texture, nullptr);
    }
    int choiceButtons = 0;
    for (int i = 0; i < g_UserInterface.GetCount(); ++i) {
        const WidgetRecord& w = g_UserInterface.GetRecord(i);
        // Unused records are skipped, as their ids mean nothing. Ids 13 and 14 are the buttons of
        // the two choices added above, and both must have a texture.
        if (w.used != 0 && (w.id == 13 || w.id == 14)) {
            EXPECT_NE(w.texture, nullptr);
            ++choiceButtons;
        }
    }
    EXPECT_EQ(choiceButtons, 2);
}

}  // namespace
