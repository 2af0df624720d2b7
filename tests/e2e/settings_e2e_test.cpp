// The settings and volume screens played through on the demo's own pictures: a mouse route and a
// keyboard route through every kind of control, each ending with the back button, after which
// the system file must hold exactly the choices made.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/sound/g_d_sound.h"
#include "base/sound/testing/wav_builder.h"
#include "graphics/font/rq_font_control.h"
#include "screens/rq_stage_config.h"
#include "screens/rq_stage_sound.h"
#include "screens/rq_system_message_box.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "tests/harness/harness.h"
#include "tests/harness/probe_stage.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own game folder and its own run of the program. SetUp fills the folder, Start
// launches the harness on it, and the helpers drive input frame by frame. A test calls Start
// before any helper that uses h_.
class SettingsE2ETest : public ::testing::Test {
protected:
    // The process id in the folder name keeps test programs running at the same time apart. A
    // fatal failure here makes gtest skip the test body, so no test runs on a half-filled folder.
    void SetUp() override {
        game_ = fs::temp_directory_path() / ("velmora_settings_" + std::to_string(::getpid()));
        fs::create_directories(game_ / "cg");
        const std::string folder = game_.string() + "/";
        ASSERT_TRUE(WriteMinimalGame(folder));
        ASSERT_TRUE(WriteMessageBoxSheets(folder));
        const fs::path demo = fs::path(VELMORA_DEMO_GAME) / "cg";
        for (const char* name : {"spConfig", "spConfigButton", "spconfigMessage", "spshortcutkey",
                                 "spVolume", "spVolumeButton"}) {
            const fs::path png = demo / (std::string(name) + ".png");
            ASSERT_TRUE(fs::exists(png)) << png << ": build the demo target";
            fs::copy_file(png, game_ / "cg" / png.filename(), fs::copy_options::overwrite_existing);
        }
    }
    void TearDown() override {
        // The harness goes before the folder, so the program is no longer running on files that
        // are being deleted.
        h_.reset();
        fs::remove_all(game_);
    }

    // The program on a 1280x720 desktop, with probes for the title and play screens.
    void Start() {
        HarnessOptions o;
        o.fixtureFolder = game_.string();
        o.desktopWidth = 1280;
        o.desktopHeight = 720;
        for (int i : {STAGE_TITLE, STAGE_PLAY}) {
            // The harness options take a raw pointer to each probe. Holding the probes by
            // unique_ptr keeps those addresses valid when the vector grows for the second one.
            probes_.push_back(std::make_unique<ProbeStage>(std::to_string(i), &log_));
            o.probes.emplace_back(i, probes_.back().get());
        }
        h_ = std::make_unique<Harness>(o);
        ASSERT_TRUE(h_->Start());
        h_->Run(2);
    }
    // Stands on the opener, then makes the request its C or V key makes.
    void OpenFrom(int opener, int stage, int idle) {
        // The opener is made current first because the second request names it as the stage to
        // come back to; the tests later check that leaving ends there.
        g_SysMain.RequestStage(opener, 0, true);
        h_->Run(1);
        g_SysMain.RequestStage(stage, opener, false);
        // Waits at most 60 frames, about one second, for the screen to be current and idle. The
        // state is read only once the index matches. The bound turns a screen that never arrives
        // into a failure at the assertion below instead of an endless loop.
        for (int i = 0; i < 60 && !(g_SysMain.GetStageIndex() == stage &&
                                    g_SysMain.GetStage(stage)->GetState() == idle);
             ++i) {
            h_->Run(1);
        }
        ASSERT_EQ(g_SysMain.GetStageIndex(), stage);
        h_->Run(20);  // the cover has faded
    }
    // Press and release fall in separate frames, so the program sees the key down for a whole
    // frame. One press costs two frames: 30 presses take 60.
    void Key(int vk, int times = 1) {
        for (int i = 0; i < times; ++i) {
            h_->KeyDown(vk);
            h_->Run(1);
            h_->KeyUp(vk);
            h_->Run(1);
        }
    }
    // Takes the place from the live hot spot and clicks its centre, so the control must be
    // registered on the current screen, but its coordinates need not be repeated in the test.
    void Click(int id) {
        const HotSpot* s = g_InputControl.GetHotSpot(id);
        ClickAt(s->x + s->width / 2, s->y + s->height / 2);
    }
    // The pointer gets a frame at its new place before the button goes down, and press and release
    // get a frame each. A click therefore takes four frames.
    void ClickAt(int x, int y) {
        h_->Move(x, y, false);
        h_->Run(1);
        h_->ButtonDown(1, x, y);
        h_->Run(1);
        h_->ButtonUp(1, x, y);
        h_->Run(1);
    }
    void Shot(const char* name) {
        // Pictures are saved only when the environment variable names a folder; otherwise the call
        // does nothing and the test runs the same.
        if (const char* dir = std::getenv("VELMORA_SHOT_DIR")) {
            EXPECT_TRUE(h_->SavePng(std::string(dir) + "/" + name + ".png"));
        }
    }
    // Checks for the file before reading it, and reads into the caller's object rather than
    // g_SysConfig, so the comparison is with what was stored and not with the settings in memory.
    bool Stored(RQSysConfig& out) const {
        return fs::exists(h_->FilePath("mira_system.dat")) && out.ReadFile();
    }
    static RQStageConfig* Config() {
        return static_cast<RQStageConfig*>(g_SysMain.GetStage(STAGE_CONFIG));
    }
    static void ExpectSame(const SystemData& a, const SystemData& b) {
        // The byte comparison covers the whole structure, including fields the list below leaves
        // out. The single comparisons are there to show which setting differs when it fails.
        EXPECT_EQ(std::memcmp(&a, &b, sizeof(SystemData)), 0);
        EXPECT_EQ(a.screenMode, b.screenMode);
        EXPECT_EQ(a.effectSetting, b.effectSetting);
        EXPECT_EQ(a.skipUnread, b.skipUnread);
        EXPECT_EQ(a.skipAfterChoice, b.skipAfterChoice);
        EXPECT_EQ(a.confirmDialogs, b.confirmDialogs);
        EXPECT_EQ(a.movieSetting, b.movieSetting);
        EXPECT_EQ(a.keepVoice, b.keepVoice);
        EXPECT_EQ(a.backlogView, b.backlogView);
        EXPECT_EQ(a.textSpeed, b.textSpeed);
        EXPECT_EQ(a.autoSpeed, b.autoSpeed);
        EXPECT_EQ(a.windowOpacity, b.windowOpacity);
        EXPECT_STREQ(a.fontName.data(), b.fontName.data());
    }

    fs::path game_;
    // Owns the probes that the harness refers to by raw pointer, so it has to outlive h_.
    std::vector<std::unique_ptr<ProbeStage>> probes_;
    std::vector<std::string> log_;
    std::unique_ptr<Harness> h_;
};

TEST_F(SettingsE2ETest, SettingsByMouse) {
    Start();
    OpenFrom(STAGE_TITLE, STAGE_CONFIG, CONFIG_IDLE);
    // A copy taken before any click. Only the fields assigned further down may differ from it in
    // the stored file, so a control that changes some other setting fails the test.
    SystemData expected = g_SysConfig.GetData();
    const int n = g_FontNameCount;
    // The count is the divisor when the face is looked up, so zero has to stop the test here.
    ASSERT_GT(n, 0);
    const int top = Config()->GetListTop();

    for (int id : {1, 4, 5, 7, 12, 10, 17, 19}) {
        Click(id);
    }
    ClickAt(333, 536);  // text speed
    ClickAt(333, 621);  // auto wait
    // The opacity knob, dragged from where it stands.
    const int knobX = 716 + OpacityToKnob(g_SysConfig.GetData().windowOpacity);
    // Pressing exactly where the knob stands makes this a drag and not a click on the bar. The
    // starting place is computed from the current opacity, so the test does not depend on the
    // default.
    h_->Move(knobX, 621, false);
    h_->Run(1);
    h_->ButtonDown(1, knobX, 621);
    h_->Run(1);
    // The drag overshoots to 1050 and comes back, so the value must follow the pointer to the end.
    // The release at 973 lies 257 pixels right of 716, and 127 is expected for it.
    for (int x : {1050, 973}) {
        h_->Move(x, 621, true);
        h_->Run(1);
    }
    h_->ButtonUp(1, 973, 621);
    h_->Run(1);

    // The pointer is given a frame at this place before the wheel turns. A delta of -120 is one
    // notch towards the user.
    h_->Move(900, 240, false);
    h_->Run(1);
    h_->Wheel(-120);
    h_->Run(1);
    Click(CFG_LIST_DOWN);
    Click(55);
    // Wheel, button and row together must pick the entry four past the old top, and the list wraps
    // round. With 6 fonts and a top of 3, (3 + 4) % 6 gives entry 1.
    const std::string face = g_FontNames[static_cast<size_t>((top + 4) % n)].GetText();
    h_->Move(100, 112, false);  // the screen-mode help row
    h_->Run(2);
    Shot("settings");
    Click(CFG_SHORTCUTS);
    h_->Run(5);
    Shot("settings_sheet");
    Click(DIALOG_YES);
    // Closing the shortcut sheet must lead back to the idle screen, and none of the choices so far
    // may have reached the disk. The file is expected only after the back button below.
    EXPECT_EQ(Config()->GetState(), CONFIG_IDLE);
    EXPECT_FALSE(fs::exists(h_->FilePath("mira_system.dat")));
    Click(CFG_BACK);

    expected.effectSetting = 2;
    expected.skipUnread = 1;
    expected.skipAfterChoice = 1;
    expected.confirmDialogs = 0;
    expected.movieSetting = 0;
    expected.keepVoice = 1;
    expected.backlogView = 1;
    expected.textSpeed = 100;
    expected.autoSpeed = 25;
    expected.windowOpacity = 127;
    // The array is cleared first because ExpectSame compares bytes: the tail of a longer old name
    // would count as a difference. Copying at most size - 1 characters keeps the final zero.
    expected.fontName.fill(0);
    std::strncpy(expected.fontName.data(), face.c_str(), expected.fontName.size() - 1);
    RQSysConfig stored;
    ASSERT_TRUE(Stored(stored));
    // The full-screen button switched the display: byte 0 records it.
    expected.screenMode = 1;
    ExpectSame(stored.GetData(), expected);
}

TEST_F(SettingsE2ETest, SettingsByKeys) {
    Start();
    OpenFrom(STAGE_PLAY, STAGE_CONFIG, CONFIG_IDLE);
    // This is the last mouse event of the test; from here on keys alone drive the screen.
    h_->Move(640, 20, false);
    h_->Run(1);
    const int n = g_FontNameCount;
    ASSERT_GT(n, 0);
    const int top = Config()->GetListTop();

    // Each pass steps down to the next row, moves right to another option and takes it with
    // Return. The four rows must end up as 1, 2, 1 and 1 in the file.
    for (int pair = 0; pair < 4; ++pair) {  // screen mode, effects, skipping, after a choice
        Key(plat::VK_DOWN);
        Key(plat::VK_RIGHT);
        Key(plat::VK_RETURN);
    }
    Key(plat::VK_DOWN, 2);
    // The cursor is checked before the slider keys, so a changed order of controls fails here and
    // not later as a puzzling value in the file.
    ASSERT_EQ(Config()->GetCursorId(), CFG_TEXT_SPEED);
    // Thirty steps right and five back must store a text speed of 5.
    Key(plat::VK_RIGHT, 30);
    Key(plat::VK_LEFT, 5);
    Key(plat::VK_RETURN);
    Key(plat::VK_DOWN);
    Key(plat::VK_RIGHT, 10);
    Key(plat::VK_DOWN, 3);
    ASSERT_EQ(Config()->GetCursorId(), 53);
    Key(plat::VK_NEXT);
    Key(plat::VK_RETURN);
    // Page Down and Return from control 53 must choose the entry three past the old top, again
    // with wrapping: with 5 fonts and a top of 4, (4 + 3) % 5 gives entry 2.
    const std::string face = g_FontNames[static_cast<size_t>((top + 3) % n)].GetText();
    Key(plat::VK_DOWN, 5);
    ASSERT_EQ(Config()->GetCursorId(), CFG_LIST_DOWN);
    for (int pair = 0; pair < 3; ++pair) {  // voice, backlog view, confirmations
        Key(plat::VK_DOWN);
        Key(plat::VK_RIGHT);
        Key(plat::VK_RETURN);
    }
    Key(plat::VK_DOWN);
    ASSERT_EQ(Config()->GetCursorId(), CFG_OPACITY);
    Key(plat::VK_LEFT, 4);
    // Escape must leave the screen and write the file just as the back button does; the file is
    // read straight after it, with no further wait.
    Key(plat::VK_ESCAPE);

    RQSysConfig stored;
    ASSERT_TRUE(Stored(stored));
    // Unlike the mouse route, this compares only the settings the keys changed, not the whole
    // structure.
    const SystemData& d = stored.GetData();
    EXPECT_EQ(d.screenMode, 1);  // the full-screen button switched the display
    EXPECT_EQ(d.effectSetting, 2);
    EXPECT_EQ(d.skipUnread, 1);
    EXPECT_EQ(d.skipAfterChoice, 1);
    EXPECT_EQ(d.textSpeed, 5);
    EXPECT_EQ(d.autoSpeed, 40);
    EXPECT_STREQ(d.fontName.data(), face.c_str());
    EXPECT_EQ(d.keepVoice, 1);
    EXPECT_EQ(d.backlogView, 1);
    EXPECT_EQ(d.confirmDialogs, 0);
    EXPECT_EQ(d.windowOpacity, 200);
}

TEST_F(SettingsE2ETest, VolumeScreenAndBackBetweenTheTwo) {
    Start();
    OpenFrom(STAGE_TITLE, STAGE_CONFIG, CONFIG_IDLE);
    Key('V');
    for (int i = 0; i < 60 && !(g_SysMain.GetStageIndex() == STAGE_SOUND &&
                                g_SysMain.GetStage(STAGE_SOUND)->GetState() == SOUND_IDLE);
         ++i) {
        h_->Run(1);
    }
    ASSERT_EQ(g_SysMain.GetStageIndex(), STAGE_SOUND);
    h_->Run(20);
    Click(20);
    // The click lands at y = 95 + 255 + 16 = 366 and must set level 4 to 50, which is checked in
    // memory below and in the file at the end.
    ClickAt(231, 95 + 85 * 3 + 16);
    Click(41);
    h_->Move(100, 380, false);
    h_->Run(2);
    Shot("volume");
    EXPECT_EQ(g_SysConfig.GetData().volumes.levels[4], 50);
    // From here the test goes to the settings and back to the volume screen. Neither hop may write
    // the file, and the level chosen before must survive both.
    Key('C');
    for (int i = 0; i < 60 && g_SysMain.GetStageIndex() != STAGE_CONFIG; ++i) {
        h_->Run(1);
    }
    h_->Run(5);
    Key('V');
    for (int i = 0; i < 60 && g_SysMain.GetStageIndex() != STAGE_SOUND; ++i) {
        h_->Run(1);
    }
    h_->Run(5);
    EXPECT_FALSE(fs::exists(h_->FilePath("mira_system.dat")));
    Key(plat::VK_ESCAPE);
    RQSysConfig stored;
    ASSERT_TRUE(Stored(stored));
    EXPECT_EQ(stored.GetData().volumes.levels[4], 50);
    EXPECT_EQ(stored.GetData().volumes.mutes[VOLUME_CHARACTER_FIRST], 1);
    // The way out must lead to the title, which opened the first of the two screens, although the
    // settings screen was the last one before this.
    for (int i = 0; i < 60 && g_SysMain.GetStageIndex() != STAGE_TITLE; ++i) {
        h_->Run(1);
    }
    EXPECT_EQ(g_SysMain.GetStageIndex(), STAGE_TITLE);
}

// The play screen's music and ambient loop fall silent while the volume screen is up (its
// samples would play over them) and come back when the back button returns to play.
TEST_F(SettingsE2ETest, VolumeFromPlayStopsTheSoundAndBackBringsItBack) {
    auto write = [&](const fs::path& path, uint32_t frames) {
        fs::create_directories(path.parent_path());
        // A frame of 16-bit stereo takes 4 bytes, so 44100 * 3 frames make 529,200 bytes, or three
        // seconds. The filler byte is not zero, so the samples are not silence.
        const std::vector<uint8_t> pcm(frames * 4, 0x20);
        const std::vector<uint8_t> bytes =
            soundtest::WavBuilder().Format(2, 44100, 16).Data(pcm).Bytes();
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    };
    write(game_ / "bgm" / "01.wav", 44100 * 3);
    write(game_ / "voice" / "amb_three.wav", 44100 * 2);
    Start();
    g_SysMain.RequestStage(STAGE_PLAY, 0, true);
    h_->Run(1);
    // What the scenario's music and ambient commands leave: the sounds, and their record.
    SaveRecord& record = *g_SysSave.GetCurrentRecord();
    g_SysMain.PlayBgm(1, 1, 1);
    // The ambient number counts from one and the record's array from zero, so ambient 3 belongs to
    // element 2.
    std::strcpy(record.ambientName[2].data(), "amb_three");
    g_SysMain.PlayAmbient("amb_three", 3);
    h_->Run(2);
    GDSound& device = *g_SysMain.GetSoundDevice();
    // A handle carries the channel in its upper 16 bits: channel 37 gives 37 * 65536 = 2424832.
    const SoundHandle music = 37u << 16;
    const SoundHandle ambient = g_SysMain.GetAmbientChannel(3);
    ASSERT_EQ(record.bgmNumber, 1);
    // Both sounds must be heard before the screen changes, or the checks for silence would pass
    // without proving anything.
    ASSERT_EQ(device.IsPlaying(music), 1);
    ASSERT_EQ(device.IsPlaying(ambient), 1);

    // The request the play screen's V key makes.
    g_SysMain.RequestStage(STAGE_SOUND, STAGE_PLAY, false);
    for (int i = 0; i < 60 && !(g_SysMain.GetStageIndex() == STAGE_SOUND &&
                                g_SysMain.GetStage(STAGE_SOUND)->GetState() == SOUND_IDLE);
         ++i) {
        h_->Run(1);
    }
    ASSERT_EQ(g_SysMain.GetStageIndex(), STAGE_SOUND);
    h_->Run(20);
    EXPECT_EQ(device.IsPlaying(music), 0);
    EXPECT_EQ(device.IsPlaying(ambient), 0);
    Click(20);  // a sample of its own plays meanwhile
    ClickAt(231, 95 + 85 * 3 + 16);
    EXPECT_EQ(g_SysConfig.GetData().volumes.levels[4], 50);
    // Changing a level on the volume screen must not start the music again.
    EXPECT_EQ(device.IsPlaying(music), 0);

    Key(plat::VK_ESCAPE);
    for (int i = 0; i < 60 && g_SysMain.GetStageIndex() != STAGE_PLAY; ++i) {
        h_->Run(1);
    }
    ASSERT_EQ(g_SysMain.GetStageIndex(), STAGE_PLAY);
    h_->Run(2);
    // Nothing in the test plays these sounds again, so they must have been restarted by the return
    // to the play screen.
    EXPECT_EQ(device.IsPlaying(music), 1);
    EXPECT_EQ(device.IsPlaying(ambient), 1);
    RQSysConfig stored;
    ASSERT_TRUE(Stored(stored));
    EXPECT_EQ(stored.GetData().volumes.levels[4], 50);
}

}  // namespace
