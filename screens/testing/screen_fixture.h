// A game folder for one screen's tests: the smallest game with define data of the test's own,
// and a harness started on it with a probe in place of the logo, so that the screen under test
// is entered straight through the switch.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "graphics/layer/rq_2d_layer_control.h"
#include "platform/core/program.h"
#include "platform/win/win_control.h"
#include "scenario/define/rq_sce_system.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"
#include "tests/harness/harness.h"
#include "tests/harness/probe_stage.h"

namespace screen_test {

namespace fs = std::filesystem;

// The animations the screens start, on sheets the fixture writes.
inline const char* const kAnimeLines =
    "SA MapTargetAnime 0 sys_target 0 0 32 28 0 0 150 -1 2 0 1\n"
    "SA FlowAnime 2 sys_flow 0 0 44 44 0 0 100 -1 2 44\n";

// defineUtf8: ASCII or UTF-8 lines; written as CP932 with CR LF and compiled into the folder,
// with the scenario (UTF-8 lines) the game plays.
inline bool WriteGame(const std::string& folder, const std::string& defineUtf8,
                      const std::string& scenarioUtf8 = "Label start\n") {
    if (!WriteMinimalGame(folder, scenarioUtf8)) {
        return false;
    }
    if (!WriteCp932Source(folder + "mira_define.txt", defineUtf8 + kAnimeLines)) {
        return false;
    }
    fs::remove(folder + "mira_define.dat");
    // The compiled define data goes to the folder, as a compile run from inside it would leave it.
    const std::string savedOutput = g_SceSystem.GetOutputFolder();
    g_SceSystem.SetOutputFolder(folder);
    plat::SetProgramFolder(folder);
    const bool ok =
        g_SceSystem.LoadOrCompile("mira_define", 4) == 0 && !g_SceSystem.CompileFailed();
    plat::SetProgramFolder("");
    g_SceSystem.SetOutputFolder(savedOutput);
    return ok && WriteSheet(folder, "sys_target", 64, 32, 0xFFFF00FFu, {}) &&
           WriteSheet(folder, "sys_flow", 44, 88, 0xFF00FFFFu, {});
}

// A folder under the temporary directory, removed with the object.
class GameFolder {
public:
    explicit GameFolder(const std::string& stem) {
        path_ =
            (fs::temp_directory_path() / (stem + "_" + std::to_string(::getpid()))).string() + "/";
        fs::remove_all(path_);
        fs::create_directories(path_ + "cg");
    }
    ~GameFolder() { fs::remove_all(path_); }
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The harness on the folder, a probe logo and play screen, the title left to the table.
class StageRun {
public:
    explicit StageRun(const std::string& folder) : logo_("0", &log_), play_("6", &log_) {
        HarnessOptions o;
        o.fixtureFolder = folder;
        o.probes.emplace_back(STAGE_LOGO, &logo_);
        o.probes.emplace_back(STAGE_PLAY, &play_);
        harness_ = std::make_unique<Harness>(o);
    }
    ~StageRun() {
        if (started_) {
            harness_->Finish();
        }
    }
    StageRun(const StageRun&) = delete;
    StageRun& operator=(const StageRun&) = delete;

    // Starts the program, runs setup (flags, slots, seen marks) and switches to the stage as
    // the opener would.
    bool Enter(int stage, int code, const std::function<void()>& setup = {}) {
        if (!harness_->Start()) {
            return false;
        }
        started_ = true;
        harness_->Run(2);
        if (setup) {
            setup();
        }
        g_SysMain.RequestStage(stage, code, true);
        harness_->Run(1);
        return g_SysMain.GetStageIndex() == stage;
    }
    Harness& H() { return *harness_; }
    ProbeStage& Play() { return play_; }
    std::vector<std::string>& Log() { return log_; }

private:
    std::vector<std::string> log_;
    ProbeStage logo_;
    ProbeStage play_;
    std::unique_ptr<Harness> harness_;
    bool started_ = false;
};

// The widget's record, null when no widget has the id.
inline const WidgetRecord* FindWidget(int id) {
    for (int i = 0; i < g_UserInterface.GetCount(); ++i) {
        const WidgetRecord& r = g_UserInterface.GetRecord(i);
        if (r.used != 0 && r.part == 0 && r.id == id) {
            return &r;
        }
    }
    return nullptr;
}

inline bool LayerInUse(int n) {
    const LayerRecord* r = g_2DLayerControl.GetLayer(n);
    return r != nullptr && r->inUse != 0;
}

}  // namespace screen_test
