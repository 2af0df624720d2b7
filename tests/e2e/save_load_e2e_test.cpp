// A game saved through the save screen and loaded back on the real play screen: the scene, the
// line, the interpreter's place, the music and the ambient sound are those of the moment of the
// save, and the saved thumbnail holds that picture.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/sound/g_d_sound.h"
#include "base/sound/testing/wav_builder.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/message/rq_sys_message.h"
#include "platform/core/local_time.h"
#include "platform/emote/psb_format.h"
#include "platform/emote/testing/emote_player_view.h"
#include "platform/emote/testing/psb_fixture.h"
#include "platform/text/cp932.h"
#include "scenario/define/rq_sce_system.h"
#include "scenario/rq_sce_main.h"
#include "screens/testing/front_screens_fixture.h"
#include "screens/testing/screen_fixture.h"
#include "system/data/record_codec.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/main/rq_sys_main.h"
#include "tests/harness/probe_stage.h"

namespace fs = std::filesystem;

namespace {

using screen_test::GameFolder;

constexpr uint32_t kFigureBody = 0xFF20C0A0u;
constexpr uint32_t kFaceDown = 0xFFFF00FFu;
constexpr uint32_t kFaceUp = 0xFF00FFFFu;
// Position 3 draws on character layer slot 3.
constexpr int32_t kFigureLayer = LAYER_CHARACTER + 4 * 3;

// One single-frame animation and nothing time-phased: no click-wait cursor, no wait pose.
// The pattern lifts the animated character's face to its second frame.
const char* const kDefine =
    "SA OneFrame 0 sys_one 0 0 32 32 0 0 100 -1 1 0\n"
    "EmotePatSet 0 look_up { look 1 \"\" \"\" }\n";

const char* const kScenario =
    "CgFull bgA\n"
    "Effect 0 0\n"
    "CgFullMove -100 -50 0\n"
    "CgMidAuto 1 chara\n"
    "CgMidAuto 3 fig.psb\n"
    "CgMidShow\n"
    "CgEmoteAnimSet 3 look_up 0\n"
    "EmoteSizeChange 3 1200 0\n"
    "AnimeStart OneFrame 2 600 120 32 32\n"
    "MusicPlay 1\n"
    "SoundEffectPlayLoopABCD 3 amb\n"
    "Effect 40 300 0 0 0 0 96\n"
    "「LINE-A」\n"
    "CgFull bgB\n"
    "Effect 0 0\n"
    "MusicStop\n"
    "CgMidClear 1\n"
    "CgMidClear 3\n"
    "SoundEffectPlay 1 se_long\n"
    "「LINE-B」\n"
    "KeyWait\n";

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A still animated figure: a body with a face whose frame "look" (0..1) turns from magenta to
// cyan. No track and no wait pose, so nothing moves by itself.
std::vector<uint8_t> FigurePsb() {
    using namespace plat::psb;
    Document d;
    d.centreX = 0.0f;
    d.centreY = 0.0f;
    d.pictures = {plat::psb::testing::SolidPicture(120, 200, kFigureBody),
                  plat::psb::testing::SolidPicture(40, 40, kFaceDown),
                  plat::psb::testing::SolidPicture(40, 40, kFaceUp)};
    d.parts = {Part{"body", -1, -60.0f, 120.0f, 1.0f, 0, 1, 0},
               Part{"face", 0, 40.0f, 20.0f, 1.0f, 1, 2, 0}};
    d.variables = {Variable{"look", 0.0f, 0.0f, 1.0f}};
    d.bindings = {Binding{0, 1, BindKind::Frame, 0.0f, 1.0f, 0.0f, 1.0f}};
    return Write(d);
}

// The scene's colour under the black fill at alpha 96.
uint32_t UnderFill(uint32_t argb) {
    uint32_t out = 0xFF000000u;
    for (int shift : {0, 8, 16}) {
        const uint32_t c = (argb >> shift) & 0xFFu;
        out |= ((c * (255 - 96) + 127) / 255) << shift;
    }
    return out;
}

bool Near(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16}) {
        const int d =
            static_cast<int>((a >> shift) & 0xFFu) - static_cast<int>((b >> shift) & 0xFFu);
        if (d < -2 || d > 2) {
            return false;
        }
    }
    return true;
}

int CountNear(const std::vector<uint32_t>& pixels, uint32_t argb) {
    int n = 0;
    for (uint32_t p : pixels) {
        n += Near(p, argb) ? 1 : 0;
    }
    return n;
}

std::string Sjis(const char* utf8) {
    std::string out;
    EXPECT_TRUE(plat::Utf8ToCp932(utf8, out));
    return out;
}

std::vector<uint32_t> ReadPng(const std::string& path, uint32_t& width) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint32_t> pixels;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return pixels;
    }
    image.format = PNG_FORMAT_BGRA;
    width = image.width;
    pixels.resize(static_cast<size_t>(image.width) * image.height);
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        pixels.clear();
    }
    return pixels;
}

std::vector<uint8_t> Encoded(const SaveRecord& r) {
    std::vector<uint8_t> out(kSaveRecordBytes);
    EncodeSaveRecord(r, std::span<uint8_t, kSaveRecordBytes>(out.data(), kSaveRecordBytes));
    return out;
}

class SaveAndLoad : public front_test::FrontScreenTest {
protected:
    void SetUp() override {
        const std::string& f = folder_.Path();
        ASSERT_TRUE(screen_test::WriteGame(f, kDefine, kScenario));
        ASSERT_TRUE(front_test::WriteFrontSheets(f));
        ASSERT_TRUE(WriteSheet(f, "bgA", 1280, 720, 0xFF306090u, {{0, 0, 640, 360, 0xFF80C040u}}));
        ASSERT_TRUE(WriteSheet(f, "bgB", 1280, 720, 0xFF903060u, {}));
        ASSERT_TRUE(WriteSheet(f, "chara", 400, 600, 0xFFE0A080u, {}));
        ASSERT_TRUE(WriteSheet(f, "sys_one", 32, 32, 0xFFFFFF00u, {}));
        ASSERT_TRUE(WriteSheet(f, "spMessageWindow", 1022, 406, 0xFF101018u, {}));
        ASSERT_TRUE(WriteSheet(f, "spMessageWindowButton", 512, 256, 0xFF404048u, {}));
        WriteBytes(fs::path(f) / "cg" / "fig.psb", FigurePsb());
        std::vector<uint8_t> pcm(44100 * 4, 0x10);  // a second, looped
        WriteBytes(fs::path(f) / "bgm" / "01.wav",
                   soundtest::WavBuilder().Format(2, 44100, 16).Data(pcm).Bytes());
        WriteBytes(fs::path(f) / "voice" / "amb.wav",
                   soundtest::WavBuilder().Format(2, 44100, 16).Data(pcm).Bytes());
        // An effect long enough to be still playing when the load is done.
        std::vector<uint8_t> longPcm(44100 * 4 * 8, 0x10);
        WriteBytes(fs::path(f) / "voice" / "se_long.wav",
                   soundtest::WavBuilder().Format(2, 44100, 16).Data(longPcm).Bytes());
        HarnessOptions o;
        o.fixtureFolder = f;
        o.frameStepMs = 50;
        o.probes = {{STAGE_LOGO, &logo_}, {STAGE_TITLE, &title_}};
        harness_ = std::make_unique<Harness>(o);
        ASSERT_TRUE(harness_->Start());
        harness_->Run(2);
        g_SysConfig.GetData().confirmDialogs = 0;
        plat::SYSTEMTIME t{};
        t.wYear = 2025;
        t.wMonth = 6;
        t.wDay = 7;
        plat::SetFixedLocalTime(&t);
    }
    void TearDown() override {
        plat::SetFixedLocalTime(nullptr);
        harness_.reset();
    }
    // Playing channels among the music's, the voice's, the system sound's, the 21 ambient types'
    // and the five effect types'.
    static std::vector<SoundHandle> PlayingChannels() {
        GDSound& device = *g_SysMain.GetSoundDevice();
        std::vector<SoundHandle> channels = {g_SysMain.GetBgmHandle(), CHANNEL_VOICE,
                                             CHANNEL_SYSTEM_SE};
        for (int type = 1; type <= 21; ++type) {
            channels.push_back(g_SysMain.GetAmbientChannel(type));
        }
        for (int type = 1; type <= 5; ++type) {
            channels.push_back(g_SysMain.GetSeChannel(type));
        }
        std::vector<SoundHandle> playing;
        for (SoundHandle channel : channels) {
            if (device.IsPlaying(channel) == 1) {
                playing.push_back(channel);
            }
        }
        return playing;
    }

    GameFolder folder_{"velmora_save_load"};
    std::vector<std::string> log_;
    ProbeStage logo_{"0", &log_};
    ProbeStage title_{"1", &log_};
};

TEST_F(SaveAndLoad, TheLoadedGameIsTheSavedMoment) {
    harness_->StartNewGame();
    ASSERT_TRUE(Settle());
    ASSERT_EQ(g_SysMessage.GetBacklogEntry(0).text, Sjis("「LINE-A」"));
    Point(640, 100);  // away from every button
    harness_->Run(2);
    std::vector<uint32_t> b1;
    ASSERT_TRUE(harness_->ReadBackBuffer(b1));
    // The saved moment's scene under the fill: bgA moved up and left (its corner patch now
    // ends before x 540), the character at position 1 and the animation's one frame.
    struct Shown {
        int x, y;
        uint32_t colour;
    };
    for (const Shown& p :
         {Shown{50, 50, 0xFF80C040u}, Shown{635, 300, 0xFF306090u}, Shown{530, 300, 0xFFE0A080u}}) {
        const uint32_t shown = b1[static_cast<size_t>(p.y) * 1280 + p.x];
        EXPECT_TRUE(Near(shown, UnderFill(p.colour)))
            << p.x << "," << p.y << ": " << std::hex << shown;
    }
    EXPECT_EQ(b1[130 * 1280 + 610], 0xFFFFFF00u) << "the animation draws over the fill";
    // The figure at position 3, grown to 1200 (144 x 240, its face 48 x 48) and looking up.
    EXPECT_NEAR(CountNear(b1, UnderFill(kFigureBody)), 144 * 240 - 48 * 48, 800);
    EXPECT_NEAR(CountNear(b1, UnderFill(kFaceUp)), 48 * 48, 200);
    EXPECT_EQ(CountNear(b1, UnderFill(kFaceDown)), 0);
    const LayerRecord* figure = g_2DLayerControl.GetLayer(kFigureLayer);
    ASSERT_NE(figure->emotePlayer, nullptr);
    const plat::emote::testing::PlayerView before(figure->emotePlayer);
    const float figureX = before.X();
    const float figureY = before.Y();
    EXPECT_FLOAT_EQ(before.Scale(), 1.2f);
    const int32_t lookUp = g_SceSystem.FindEmotePattern("look_up");
    ASSERT_GE(lookUp, 0);
    const SaveRecord& current = *g_SysSave.GetCurrentRecord();
    EXPECT_EQ(current.emotePattern[3][0], lookUp);
    EXPECT_EQ(current.emoteSize[3], 1200);
    EXPECT_EQ(current.fadeColor, (std::array<uint8_t, 4>{0, 0, 0, 96}));
    const uint32_t p1 = g_SceMain.GetCodeCursor();
    const std::vector<SoundHandle> sounds = PlayingChannels();
    ASSERT_EQ(sounds,
              (std::vector<SoundHandle>{g_SysMain.GetBgmHandle(), g_SysMain.GetAmbientChannel(3)}));

    // Slot 5 through the save screen, opened as play's save button does, then back.
    g_SysMain.RequestStage(STAGE_SAVE, STAGE_PLAY, false);
    ASSERT_TRUE(ReachStage(STAGE_SAVE));
    ClickAt(RowX(), RowY(5));
    harness_->Run(2);
    ASSERT_TRUE(g_SysSave.GetSlotRecords()[5].used);
    const SaveRecord saved = g_SysSave.GetSlotRecords()[5];
    ClickAt(61 + 140, 670 + 20);
    ASSERT_TRUE(ReachStage(STAGE_PLAY));
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(harness_->Continue());
    ASSERT_TRUE(Settle());
    ASSERT_EQ(g_SysMessage.GetBacklogEntry(0).text, Sjis("「LINE-B」"));
    EXPECT_EQ(PlayingChannels(), (std::vector<SoundHandle>{g_SysMain.GetAmbientChannel(3),
                                                           g_SysMain.GetSeChannel(1)}));
    EXPECT_EQ(harness_->Pixel(635, 300), 0xFF903060u) << "bgB, the character and fill gone";
    EXPECT_EQ(g_2DLayerControl.GetLayer(kFigureLayer)->emotePlayer, nullptr) << "the figure gone";

    // The load as the load screen does it.
    g_SysMain.SetSlotToLoad(5);
    g_SysMain.RequestStage(STAGE_PLAY, LEAVE_LOAD, false);
    ASSERT_TRUE(ReachStage(STAGE_PLAY));
    ASSERT_TRUE(Settle());
    Point(640, 100);
    harness_->Run(2);
    std::vector<uint32_t> after;
    ASSERT_TRUE(harness_->ReadBackBuffer(after));
    EXPECT_TRUE(after == b1) << "the picture of the save";
    // The figure is a new player, where it stood, at its size and with its pattern.
    figure = g_2DLayerControl.GetLayer(kFigureLayer);
    ASSERT_NE(figure->emotePlayer, nullptr) << "the figure is back";
    const plat::emote::testing::PlayerView restored(figure->emotePlayer);
    EXPECT_FLOAT_EQ(restored.X(), figureX);
    EXPECT_FLOAT_EQ(restored.Y(), figureY);
    EXPECT_FLOAT_EQ(restored.Scale(), 1.2f);
    EXPECT_FLOAT_EQ(restored.Effective("look"), 1.0f);
    const LayerRecord* fill = g_2DLayerControl.GetLayer(LAYER_COLOR_FILL);
    EXPECT_NE(fill->inUse, 0);
    EXPECT_FLOAT_EQ(fill->alpha, 96.0f / 255.0f);
    EXPECT_EQ(g_SysMessage.GetBacklogEntry(0).text, Sjis("「LINE-A」"));
    EXPECT_EQ(g_SceMain.GetCodeCursor(), p1);
    EXPECT_EQ(PlayingChannels(), sounds);

    uint32_t width = 0;
    const std::vector<uint32_t> thumb = ReadPng(harness_->FilePath("cg/pSaveThumb005.png"), width);
    ASSERT_GE(width, 1280u);
    ASSERT_GE(thumb.size(), size_t{width} * 720);
    size_t differing = 0;
    for (size_t y = 0; y < 720; ++y) {
        for (size_t x = 0; x < 1280; ++x) {
            differing += (thumb[y * width + x] | 0xFF000000u) != b1[y * 1280 + x] ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0u) << "the thumbnail's top left is the saved picture";

    // A save made now stores the same record, apart from its time.
    g_SysSave.SaveToSlot(6);
    SaveRecord again = g_SysSave.GetSlotRecords()[6];
    again.year = saved.year;
    again.month = saved.month;
    again.day = saved.day;
    again.hour = saved.hour;
    again.minute = saved.minute;
    again.second = saved.second;
    EXPECT_EQ(Encoded(again), Encoded(saved));
    EXPECT_TRUE(harness_->MessageBoxes().empty());
}

}  // namespace
