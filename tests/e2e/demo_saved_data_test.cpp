// What the demo's two story routes leave on the disk, decoded as the program decodes it: the
// scripts run_a and run_b (tests/e2e/demo/) play the routes and keep their played folders, whose
// "mira_system.dat", "mira_save.dat" and save thumbnails are read here. Run B goes on from run A's
// folder, so its data holds both routes.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/program.h"
#include "platform/text/cp932.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"

namespace fs = std::filesystem;

namespace {

// Choice ids run over the scenario's cases: the tea question's two answers, the branch's three,
// the final question's three.
constexpr int kTeaYes = 0;
constexpr int kTeaNo = 1;
constexpr int kToPlatform = 2;
constexpr int kToTower = 3;
constexpr int kThinkMore = 4;
constexpr int kLeaveStation = 5;

// Pictures of the gallery's list by their place in it.
constexpr int kCgEv03b = 4;
constexpr int kCgEv05a = 6;
constexpr int kCgEv08b = 11;
constexpr int kCgEndA01 = 16;
constexpr int kCgEndA02 = 17;

// The dictionary's words met, by their place in its list, each in state 1: met, never looked at
// (neither route opens the dictionary); the others 0.
void ExpectWordsMet(const SystemData& d, std::initializer_list<int> met) {
    constexpr int kWordCount = 24;
    for (int word = 0; word < kWordCount; ++word) {
        const bool isMet = std::find(met.begin(), met.end(), word) != met.end();
        EXPECT_EQ(d.wordSeen[static_cast<size_t>(word)], isMet ? 1 : 0) << "word " << word;
    }
}

struct Played {
    std::unique_ptr<RQSysConfig> config = std::make_unique<RQSysConfig>();
    std::unique_ptr<RQSysSave> save = std::make_unique<RQSysSave>();
    fs::path folder;
    const SystemData& Data() const { return config->GetData(); }
    const SaveRecord& Slot(int n) const { return save->GetSlotRecords()[static_cast<size_t>(n)]; }
};

// The two data files of a played folder, read from a copy: a read that finds a file damaged
// renames it, and the played folder is also the next script's starting point.
void ReadPlayed(const char* folder, Played& out) {
    out.folder = folder;
    ASSERT_TRUE(fs::exists(out.folder / "mira_system.dat"))
        << folder << ": run the ctest cases demo_script_run_a and demo_script_run_b first";
    const fs::path copy =
        fs::temp_directory_path() / ("velmora_saved_data_" + std::to_string(::getpid()));
    fs::remove_all(copy);
    fs::create_directories(copy);
    for (const char* name : {"mira_system.dat", "mira_save.dat"}) {
        fs::copy_file(out.folder / name, copy / name);
    }
    plat::SetProgramFolder(copy.string());
    const bool configRead = out.config->ReadFile();
    const bool saveRead = out.save->ReadFile();
    plat::SetProgramFolder("");
    fs::remove_all(copy);
    ASSERT_TRUE(configRead) << folder << "/mira_system.dat does not decode";
    ASSERT_TRUE(saveRead) << folder << "/mira_save.dat does not decode";
}

std::string Comment(const SaveRecord& r) {
    std::string utf8;
    EXPECT_TRUE(plat::Cp932ToUtf8(r.comment.data(), utf8));
    return utf8;
}

// A save thumbnail: the screen's 1280x720 picture at its top left. The auto-saves write the
// picture alone; the save screen writes its whole 2048x2048 capture texture.
struct Thumbnail {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, row by row
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Thumbnail ReadThumbnail(const fs::path& folder, int slot) {
    char name[32];
    std::snprintf(name, sizeof(name), "cg/pSaveThumb%03d.png", slot);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Thumbnail t;
    if (png_image_begin_read_from_file(&image, (folder / name).string().c_str()) == 0) {
        return t;
    }
    image.format = PNG_FORMAT_BGRA;
    t.pixels.resize(static_cast<size_t>(image.width) * image.height);
    if (png_image_finish_read(&image, nullptr, t.pixels.data(), 0, nullptr) == 0) {
        t.pixels.clear();
        return t;
    }
    t.width = image.width;
    t.height = image.height;
    for (uint32_t& p : t.pixels) {
        p &= 0x00FFFFFFu;
    }
    return t;
}

// The middle of the 16x16 key square at (4,4) of the picture that filled the screen, within the
// tolerance of a 1:1 picture.
void ExpectKeySquare(const Thumbnail& thumbnail, uint32_t key, int slot) {
    ASSERT_GE(thumbnail.width, 1280u) << "thumbnail of slot " << slot;
    ASSERT_GE(thumbnail.height, 720u) << "thumbnail of slot " << slot;
    for (const int at : {6, 12, 18}) {
        const uint32_t seen = thumbnail.At(at, at);
        for (const int shift : {0, 8, 16}) {
            const int a = static_cast<int>((seen >> shift) & 0xFF);
            const int b = static_cast<int>((key >> shift) & 0xFF);
            EXPECT_LE(std::abs(a - b), 2) << "slot " << slot << " at (" << at << "," << at
                                          << "): " << std::hex << seen << " for " << key;
        }
    }
}

TEST(DemoSavedDataTest, RunALeavesItsAutoSavesUnlocksAndMarks) {
    Played a;
    ASSERT_NO_FATAL_FAILURE(ReadPlayed(VELMORA_RUN_A_GAME, a));
    const SystemData& d = a.Data();

    // Scenes 1, 2, 7 and 9 auto-save into the ring's first four places, each with its thumbnail:
    // the scene's picture, its key square at the top left.
    struct AutoSave {
        int slot;
        const char* comment;
        uint32_t key;  // the key colour of the picture on the screen
    };
    const AutoSave kSaves[] = {{100, "最後の夜", 0xF0A0A0},
                               {101, "駅舎のひととき　切符", 0xE1EE68},
                               {102, "駅前広場", 0xF96523},
                               {103, "最終列車", 0x76F836}};
    for (const AutoSave& s : kSaves) {
        SCOPED_TRACE(s.slot);
        EXPECT_EQ(a.Slot(s.slot).used, 1);
        EXPECT_EQ(Comment(a.Slot(s.slot)), s.comment);
        const Thumbnail t = ReadThumbnail(a.folder, s.slot);
        EXPECT_EQ(t.width, 1280u);
        EXPECT_EQ(t.height, 720u);
        ExpectKeySquare(t, s.key, s.slot);
    }
    EXPECT_EQ(a.Slot(104).used, 0);
    EXPECT_FALSE(fs::exists(a.folder / "cg/pSaveThumb104.png"));
    EXPECT_EQ(d.lastAutoSaveSlot, 103);
    EXPECT_EQ(d.autoSaveNext, 4);
    // No save of the player's own.
    EXPECT_EQ(d.lastSavedSlot, -1);
    EXPECT_EQ(a.Slot(0).used, 0);

    // The scenes of route A are unlocked for the replay, those of route B not.
    for (int scene = 1; scene <= 10; ++scene) {
        const bool routeB = scene == 5 || scene == 6 || scene == 8;
        EXPECT_EQ(d.sceneUnlock[static_cast<size_t>(scene)] == 1, !routeB) << "scene " << scene;
    }
    EXPECT_EQ(d.cgSeen[kCgEv03b], 1) << "marked by FlagCg only";
    EXPECT_EQ(d.cgSeen[kCgEndA01], 1);
    EXPECT_NE(d.cgSeen[kCgEv05a], 1);
    EXPECT_NE(d.cgSeen[kCgEndA02], 1);
    EXPECT_EQ(d.movieSeen[0], 1) << "op.mpg";
    EXPECT_EQ(d.movieSeen[1], 1) << "mv_rain.mpg";

    // The answers given, and the route's global flags.
    EXPECT_EQ(d.choiceMarks[kTeaNo], 1);
    EXPECT_EQ(d.choiceMarks[kToPlatform], 1);
    EXPECT_EQ(d.choiceMarks[kLeaveStation], 1);
    EXPECT_EQ(d.choiceMarks[kTeaYes], -1);
    EXPECT_EQ(d.choiceMarks[kToTower], -1);
    EXPECT_EQ(d.choiceMarks[kThinkMore], -1);
    EXPECT_EQ(d.globalFlags[20], 1);
    EXPECT_EQ(d.globalFlags[21], 0);
    EXPECT_EQ(d.globalFlags[22], 1);

    // Scenes 1-4, 7 and 9's words: 停車場, 掲示板, 駅長, 切符, お茶, ホーム, 雷, 手紙, 広場,
    // 最終列車.
    ExpectWordsMet(d, {0, 1, 3, 4, 5, 6, 7, 8, 14, 17});
}

TEST(DemoSavedDataTest, RunBAddsItsSaveItsMarksAndEveryScene) {
    Played b;
    ASSERT_NO_FATAL_FAILURE(ReadPlayed(VELMORA_RUN_B_GAME, b));
    const SystemData& d = b.Data();

    // The player's save at scene 5's first line, from the bar; its thumbnail is that screen.
    EXPECT_EQ(b.Slot(0).used, 1);
    EXPECT_EQ(Comment(b.Slot(0)), "時計塔");
    EXPECT_EQ(d.lastSavedSlot, 0);
    ExpectKeySquare(ReadThumbnail(b.folder, 0), 0xBEBE6A, 0);

    // The ring went on from run A's four: scenes 1, 2 and 9 again.
    for (int slot = 100; slot <= 106; ++slot) {
        EXPECT_EQ(b.Slot(slot).used, 1) << "slot " << slot;
    }
    EXPECT_EQ(Comment(b.Slot(106)), "最終列車");
    EXPECT_EQ(d.lastAutoSaveSlot, 106);
    EXPECT_EQ(d.autoSaveNext, 7);

    // Route A's marks stay beside route B's.
    for (const int id : {kTeaYes, kTeaNo, kToPlatform, kToTower, kThinkMore, kLeaveStation}) {
        EXPECT_EQ(d.choiceMarks[static_cast<size_t>(id)], 1) << "choice id " << id;
    }
    for (int scene = 1; scene <= 10; ++scene) {
        EXPECT_EQ(d.sceneUnlock[static_cast<size_t>(scene)], 1) << "scene " << scene;
    }
    EXPECT_EQ(d.cgSeen[kCgEv05a], 1);
    EXPECT_EQ(d.cgSeen[kCgEv08b], 1) << "marked by FlagCg only";
    EXPECT_EQ(d.cgSeen[kCgEndA01], 1);
    EXPECT_EQ(d.cgSeen[kCgEndA02], 1);
    EXPECT_EQ(d.globalFlags[20], 1);
    EXPECT_EQ(d.globalFlags[21], 1);

    // Route A's ten words and scenes 5, 6 and 8's: 時計塔, 針, 灯籠, 猫; ten never met.
    ExpectWordsMet(d, {0, 1, 3, 4, 5, 6, 7, 8, 10, 12, 14, 15, 16, 17});
}

}  // namespace
