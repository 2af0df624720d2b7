#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/sound/g_mm_timer.h"
#include "graphics/anime/rq_sys_anime.h"
#include "graphics/device/rq_gra_system.h"
#include "graphics/effect/rq_sys_draw_effect.h"
#include "graphics/font/rq_font_control.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/texture/rq_texture_control.h"
#include "platform/d3d/d3dx9.h"
#include "platform/emote/emote.h"
#include "platform/emote/psb_format.h"
#include "platform/emote/testing/emote_player_view.h"
#include "platform/emote/testing/psb_fixture.h"
#include "platform/win/win_control.h"
#include "platform/win/win_user.h"
#include "scenario/interpreter/testing/sce_run_fixture.h"
#include "scenario/rq_sce_main.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/main/rq_sys_main.h"

namespace {

// Fixture for tests of the interpreter's half of a restore. The slots belong to the global
// g_SysSave and outlive a test, so each test starts by emptying them.
class RestoreTest : public SceRunFixture {
protected:
    void SetUp() override {
        SceRunFixture::SetUp();
        // ClearSlot works in memory only, so clearing the whole range costs no file writes; the
        // file is written by the test's first SaveToSlot.
        for (int i = 0; i < kSaveSlotCount; ++i) {
            g_SysSave.ClearSlot(i);
        }
    }
    SaveRecord& Current() { return *g_SysSave.GetCurrentRecord(); }
};

// The saved resumeOffset is the start of the line on show, while the cursor already stands behind
// it. A restore seeks to the start and runs once, which draws the line again and brings the cursor
// back to where it was at the save.
TEST_F(RestoreTest, ResumesAtTheSavedTextLineAndShowsItAgain) {
    ASSERT_EQ(CompileAndLoad("「一」\n「二」\n「三」\n"), 1) << Log();
    g_SceMain.RunUntilYield(0, 0);
    g_SceMain.RunUntilYield(0, 0);  // the game stands at the second line
    const int32_t second = Current().resumeOffset;
    const uint32_t afterSecond = g_SceMain.GetCodeCursor();
    ASSERT_TRUE(g_SysSave.SaveToSlot(0));

    // The reset and the rewind take away both the record's offset and the cursor, so neither can
    // pass the checks below merely by having stayed as it was.
    g_SysSave.ResetCurrent();
    g_SceMain.Rewind();
    g_SysSave.RestoreSlot(0);
    EXPECT_EQ(Current().resumeOffset, second);
    EXPECT_EQ(g_SceMain.GetCodeCursor(), afterSecond);  // the run stopped after that line
    // The marks count lines from 0. Mark 2 still at 0 shows that the run after the load did not go
    // on into the third line.
    EXPECT_EQ(g_SysConfig.GetData().textReadMarks[1], 1);
    EXPECT_EQ(g_SysConfig.GetData().textReadMarks[2], 0);
}

// RestoreSlot takes returnOffset when it is not 0 and falls back to resumeOffset only otherwise,
// so with 8 and 9 stored the target is 9.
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
    // Each command here is one byte: a run from 9 stops at 10, whereas the key wait at 8 would
    // have stopped the run at 9.
    EXPECT_EQ(g_SceMain.GetCodeCursor(), 10u);
    EXPECT_EQ(Current().returnOffset, 9);  // the command is up again
}

// SeekCode must refuse an offset that is not in the code, and the game must then stay put. The
// first command stands at 8, so 3 lies before it.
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
        // Moves the cursor away from the end, where the previous case left it; otherwise the
        // second case would pass without any hold.
        g_SceMain.Rewind();
        testing::internal::CaptureStderr();
        g_SysSave.RestoreSlot(c.slot);
        // The refused seek is reported through the debug output, which this platform layer sends
        // to the error stream. Exactly one line also means that rebuilding the rest of the slot
        // reported nothing.
        EXPECT_EQ(CountLines(testing::internal::GetCapturedStderr()), 1);
        EXPECT_EQ(g_SceMain.GetCodeCursor(), g_SceMain.GetStreamEnd());
        // A further run must not leave the end: the hold has to last for as long as the game keeps
        // calling the interpreter.
        EXPECT_EQ(g_SceMain.RunUntilYield(0, 0), 1);
        EXPECT_EQ(g_SceMain.GetCodeCursor(), g_SceMain.GetStreamEnd());
    }
}

// The scene half of a restore, run on a one-line scenario so that the interpreter has
// somewhere to stand.
class SceneRestoreTest : public RestoreTest {
protected:
    void SetUp() override {
        RestoreTest::SetUp();
        ASSERT_EQ(CompileAndLoad("「一」\n"), 1) << Log();
        // RehomeMovie puts this folder in front of every stored movie name, so it has to be known
        // before the first restore with a movie.
        g_SysMain.LocateOpeningMovie();
        ASSERT_TRUE(g_GraSystem.CreateDevice(nullptr, 1280, 720));
        // The stand-in every missing ".psb" character becomes.
        const std::vector<uint8_t> psb = plat::psb::Write(plat::psb::testing::SmallDocument());
        // WritePicture saves into this folder too and does not create it.
        std::filesystem::create_directories(folders_.Exe("cg"));
        std::ofstream(folders_.Exe("cg/emote_test.psb"), std::ios::binary)
            .write(reinterpret_cast<const char*>(psb.data()),
                   static_cast<std::streamsize>(psb.size()));
    }
    // Undoes the set-up in reverse. The animation slots stop before the layers go, because
    // removing the layers frees their sheets and a later stop would free them again.
    void TearDown() override {
        for (int slot = 0; slot < kAnimeSlotCount; ++slot) {
            g_SysAnime.StopAnime(slot);
        }
        g_2DLayerControl.RemoveAllLayers();  // destroys the real players
        // GetLayer also hands out records not in use, so whatever the removal left in their fields
        // is wiped here before the next test reads them.
        for (int32_t n = 0; n < LAYER_COUNT; ++n) {
            *g_2DLayerControl.GetLayer(n) = LayerRecord{};
        }
        // Textures belong to the device and are given back while it still exists.
        g_TextureControl.ReleaseAll();
        g_GraSystem.Release();
        RestoreTest::TearDown();
    }
    // A small still picture under the program folder's "cg\".
    void WritePicture(const char* name) {
        // Only the size and the format are set; the pixels are never filled, since the tests ask
        // whether a picture is loaded, not how it looks. Needs the device from SetUp.
        plat::IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(g_GraSystem.GetDevice()->CreateTexture(64, 64, 1, 0, plat::D3DFMT_A8R8G8B8,
                                                         plat::D3DPOOL_MANAGED, &t, nullptr),
                  plat::D3D_OK);
        // Records hold the bare name, such as "chr_still"; the extension is added only for the
        // file.
        const std::string path = std::string(g_SysMain.GetExeDir()) + "cg\\" + name + ".png";
        ASSERT_EQ(plat::D3DXSaveTextureToFileA(path.c_str(), plat::D3DXIFF_PNG, t, nullptr),
                  plat::D3D_OK);
        t->Release();
    }
    // Saves the record as slot 3, starts a new game and restores the slot.
    SaveRecord& RoundTrip(const SaveRecord& record) {
        Current() = record;
        // A zeroed record resumes at 0, which is outside the code, and the restore would end in
        // the hold at the stream end. A record with its own offset keeps it.
        if (Current().resumeOffset == 0) {
            Current().resumeOffset = 8;  // the first line
        }
        EXPECT_TRUE(g_SysSave.SaveToSlot(3));
        g_SysSave.ResetCurrent();
        g_SceMain.Rewind();
        g_SysSave.RestoreSlot(3);
        // This is the live record, not a copy: a second RoundTrip changes what an earlier result
        // reads, so check each result before the next call.
        return Current();
    }
    // Clears the whole buffer and copies at most its size less one, so a longer text is cut and
    // the name still ends in a zero byte, which Text relies on.
    static void Put(NameBuffer& name, const std::string& text) {
        name.fill('\0');
        std::memcpy(name.data(), text.data(), std::min(text.size(), name.size() - 1));
    }
    static std::string Text(const NameBuffer& name) { return std::string(name.data()); }
};

// Mixes values past the limits, values that are not finite and ordinary ones in one record, to
// show that repairing one field leaves its neighbours alone.
TEST_F(SceneRestoreTest, HostileValuesAreBroughtIntoRange) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    SaveRecord r{};
    r.backgroundX = INT32_MAX;
    r.backgroundY = -20;  // in range: kept as it is
    r.characterX[3] = INT32_MIN;
    r.characterY[9] = 70000;
    r.emoteX[0] = 1 << 30;
    r.emoteY[4] = -(1 << 30);
    r.emoteSize[2] = 1000000;
    r.emoteSize[1] = -5;
    r.animeX[0] = INT32_MAX;
    r.animeY[9] = 123;
    r.animeParamA[5] = INT32_MIN;
    r.animeParamB[5] = 99999;
    // One value that is not finite sends all four position arrays through the repair with new-game
    // defaults. Finite entries must still come through: 250.5 stays, and 1e300 is only cut to
    // 16384.
    r.positionX[2] = nan;
    r.positionY[0] = 1e300;
    r.positionX[9] = -inf;
    r.positionY[4] = 250.5;
    r.emotePositionX[1] = inf;
    r.emotePositionY[3] = -1e20;
    // The three switches count as on only at exactly 1; anything else, negative or large, becomes
    // 0.
    r.movieLoop = 7;
    r.movieLayerMode = -3;
    r.animeBehind = 200;
    r.savedEffect.type = EFFECT_SHAKE;
    r.savedEffect.shakeInterval = -4;
    r.savedEffect.shakeX = std::numeric_limits<float>::infinity();
    r.savedEffect.shakeY = 1e9f;
    r.bgmNumber = 250;  // as stored: the music service judges the number
    r.fadeColor = {1, 2, 3, 4};
    r.emoteStack[2] = 42;
    for (int pos = 5; pos < kCharacterPositionCount; ++pos) {
        Put(r.characterName[pos], "c.psb");  // 5 is refused by the scene; 6-9 are never read
    }
    const SaveRecord& out = RoundTrip(r);
    EXPECT_EQ(out.backgroundX, 16384);
    EXPECT_EQ(out.backgroundY, -20);
    EXPECT_EQ(out.characterX[3], -16384);
    EXPECT_EQ(out.characterY[9], 16384);
    // Positions 0 to 4 have no character name, so RestoreCharacters skips them and these offsets
    // show the clamping alone, with no move writing over them.
    EXPECT_EQ(out.emoteX[0], 16384);
    EXPECT_EQ(out.emoteY[4], -16384);
    EXPECT_EQ(out.emoteSize[2], 16384);
    EXPECT_EQ(out.emoteSize[1], -5);  // not above 0: no size is applied
    EXPECT_EQ(out.animeX[0], 16384);
    EXPECT_EQ(out.animeY[9], 123);
    EXPECT_EQ(out.animeParamA[5], -16384);
    EXPECT_EQ(out.animeParamB[5], 16384);
    // The replacements are the scene's own defaults, so only their range is checked and no
    // particular number.
    for (double v : {out.positionX[2], out.positionX[9], out.emotePositionX[1]}) {
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_LE(std::fabs(v), 16384.0);
    }
    EXPECT_EQ(out.positionY[0], 16384.0);
    EXPECT_EQ(out.positionY[4], 250.5);
    EXPECT_EQ(out.emotePositionY[3], -16384.0);
    EXPECT_EQ(out.movieLoop, 0);
    EXPECT_EQ(out.movieLayerMode, 0);
    EXPECT_EQ(out.animeBehind, 0);
    // The interval is raised to at least 1 because the layer update divides by it. An infinite
    // amplitude becomes 0, while a finite one, however large, is cut to the limit of 1280.
    EXPECT_EQ(out.savedEffect.shakeInterval, 1);
    EXPECT_EQ(out.savedEffect.shakeX, 0.0f);
    EXPECT_EQ(out.savedEffect.shakeY, 1280.0f);
    EXPECT_EQ(out.bgmNumber, 250);
    EXPECT_EQ(out.fadeColor, (std::array<uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(out.emoteStack[2], 42);

    // Only a shake is ever replayed, so nothing else of a stored effect is touched.
    SaveRecord other{};
    other.savedEffect.type = EFFECT_ROTATE_OUT;
    other.savedEffect.shakeInterval = 0;
    other.savedEffect.shakeX = std::numeric_limits<float>::quiet_NaN();
    const SaveRecord& kept = RoundTrip(other);
    EXPECT_EQ(kept.savedEffect.shakeInterval, 0);
    // NaN compares unequal even to itself, so an equality check could not show that it was kept.
    EXPECT_TRUE(std::isnan(kept.savedEffect.shakeX));

    // Values already in range come back unchanged: a save right after the load stores them.
    SaveRecord plain{};
    plain.backgroundX = -100;
    plain.backgroundY = -50;
    plain.characterX[1] = 300;
    plain.positionX[1] = 640.0;
    // Positions pass through the scene as float and come back into the record as double. A value
    // such as -12.25 is exact in both; 0.1 would not compare equal afterwards.
    plain.emotePositionY[0] = -12.25;
    plain.movieLoop = 1;
    plain.movieLayerMode = 1;
    plain.animeBehind = 1;
    plain.emoteSize[3] = 1200;
    const SaveRecord& same = RoundTrip(plain);
    EXPECT_EQ(same.backgroundX, -100);
    EXPECT_EQ(same.backgroundY, -50);
    EXPECT_EQ(same.characterX[1], 300);
    EXPECT_EQ(same.positionX[1], 640.0);
    EXPECT_EQ(same.emotePositionY[0], -12.25);
    EXPECT_EQ(same.movieLoop, 1);
    EXPECT_EQ(same.movieLayerMode, 1);
    EXPECT_EQ(same.animeBehind, 1);
    EXPECT_EQ(same.emoteSize[3], 1200);
}

// A stored path is cut down to the name the movie command was given and joined to the current
// movie folder. "\old\place\MOVIE\sub/rain2.mpg" matches the folder's last component without
// regard to case, keeps "sub\rain2.mpg" and gets its slash turned round. "..\..\x.mpg" has no such
// component, so only "x.mpg" is kept. A name that is empty, ends in a dot component or is no plain
// relative name leaves the record without a movie.
TEST_F(SceneRestoreTest, TheStoredMovieOpensFromThisInstallationsMovieFolder) {
    const std::string folder = g_SysMain.GetOpeningMoviePath();
    // With an empty folder the expected paths would shrink to bare names and prove nothing about
    // the folder.
    ASSERT_FALSE(folder.empty());
    const struct {
        std::string stored;
        std::string restored;  // "" : no movie
    } cases[] = {
        {"..\\..\\x.mpg", folder + "x.mpg"},
        {"C:\\m\\x.mpg", folder + "x.mpg"},
        {"concat:a|b", ""},
        {"http://h/x.mpg", folder + "x.mpg"},
        {"\\old\\place\\movie\\op.mpg", folder + "op.mpg"},  // saved in another folder
        // A movie of a sub-folder keeps its name (MVL 1 sub\rain2.mpg), refused as the command
        // refuses it.
        {folder + "sub\\rain2.mpg", folder + "sub\\rain2.mpg"},
        {"\\old\\place\\MOVIE\\sub/rain2.mpg", folder + "sub\\rain2.mpg"},
        {folder + "sub\\..\\..\\x.mpg", ""},
        {folder + "sub\\", ""},
        {"movie/..", ""},
        {"movie\\.", ""},
        {"movie\\", ""},
        {"d:x.mpg", ""},
    };
    // With any other setting RestoreMovie empties the name before looking at it, and the cases
    // that expect a path would fail.
    g_SysConfig.GetData().movieSetting = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        SaveRecord r{};
        Put(r.movieName, c.stored);
        EXPECT_EQ(Text(RoundTrip(r).movieName), c.restored);
    }
    // With movies off a stored movie is forgotten.
    g_SysConfig.GetData().movieSetting = 0;
    // The name itself is acceptable and would become "op.mpg" in the movie folder, so only the
    // setting can have emptied it.
    SaveRecord r{};
    Put(r.movieName, "movie\\op.mpg");
    EXPECT_EQ(Text(RoundTrip(r).movieName), "");
}

// A player that does nothing: the restore only asks whether a character layer has one.
class IdlePlayer : public plat::EmotePlayer {
public:
    // Has to stay empty: the player is a static object that a layer only points to, so nothing may
    // delete it when the layer is removed.
    void Destroy() override {}
    void EndSetup() override {}
    void SetStackMode(bool) override {}
    void MoveTo(float, float, float, float) override {}
    void ScaleTo(float, float, float) override {}
    void SetVariableTo(const char*, float, float, float) override {}
    void FinishMotions() override {}
    void Advance(float) override {}
    void Draw() override {}
};

// Position 1 holds an animated character and position 0 a still picture, so both branches of
// RestoreCharacters run in one restore.
TEST_F(SceneRestoreTest, AnimatedCharactersHandTheirOffsetsToTheMove) {
    static IdlePlayer player;  // outlives the test: the tear-down removes every layer
    // Position 1 draws on layer 639 + 4 x 4; the stray player there gives way to the new one.
    g_2DLayerControl.GetLayer(LAYER_CHARACTER + 16)->emotePlayer = &player;
    SaveRecord r{};
    Put(r.characterName[1], "chr_b.psb");
    r.emoteX[1] = 30;
    r.emoteY[1] = -20;
    Put(r.characterName[0], "chr_a");  // a still picture: its offsets are moved to directly
    r.emoteX[0] = 5;
    r.characterX[0] = 100;
    const SaveRecord& out = RoundTrip(r);
    LayerRecord* layer = g_2DLayerControl.GetLayer(LAYER_CHARACTER + 16);
    ASSERT_NE(layer->emotePlayer, nullptr) << "the test figure stands in for chr_b";
    ASSERT_NE(layer->emotePlayer, &player);
    // The move takes the saved offsets and writes them back.
    const plat::emote::testing::PlayerView view(layer->emotePlayer);
    // RestoreCharacters sets the record's offsets to 0 before the move. Reading 30 and -20 from
    // both the player and the record shows that the move ran and stored them again.
    EXPECT_EQ(view.X(), 30.0f);
    EXPECT_EQ(view.Y(), -20.0f);
    EXPECT_EQ(out.emoteX[1], 30);
    EXPECT_EQ(out.emoteY[1], -20);
    // The still branch moves by characterX and characterY and leaves the emote offsets as stored.
    EXPECT_EQ(out.emoteX[0], 5);
    EXPECT_EQ(out.characterX[0], 100);
}

// One layer stands for each group named in the clearing, with 70 and 75 as the two ends of a
// range. The layer of GROUP_SCREEN must survive, which shows that the clearing goes by group and
// does not empty the whole table.
TEST_F(SceneRestoreTest, TheOldSceneIsTakenDown) {
    const int groups[] = {101, 100, 110, 102, 103, 104, 112, 70, 75};
    for (size_t i = 0; i < std::size(groups); ++i) {
        LayerRecord l{};
        l.layer = 4000 + static_cast<int32_t>(i);
        l.group = groups[i];
        l.visible = 1;
        ASSERT_TRUE(g_2DLayerControl.SetLayer(l));
    }
    LayerRecord screen{};
    screen.layer = 4100;
    screen.group = GROUP_SCREEN;
    ASSERT_TRUE(g_2DLayerControl.SetLayer(screen));
    // The record names no background, character or animation, so nothing is put back that could
    // hide a layer left over.
    RoundTrip(SaveRecord{});
    for (size_t i = 0; i < std::size(groups); ++i) {
        EXPECT_EQ(g_2DLayerControl.GetLayer(4000 + static_cast<int32_t>(i))->inUse, 0)
            << "group " << groups[i];
    }
    EXPECT_NE(g_2DLayerControl.GetLayer(4100)->inUse, 0);
}

// The messages are posted before the call, which serves as well as during it, since RestoreSlot
// empties the queue as its last step. Keys and mouse messages, the wheel included, are taken out
// by range; the others must remain in their order.
TEST_F(SceneRestoreTest, OnlyInputGivenDuringTheLoadIsDropped) {
    plat::PostMessageA(nullptr, plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    plat::PostMessageA(nullptr, plat::WM_LBUTTONDOWN, 0, 0);
    plat::PostMessageA(nullptr, WM_STREAM_TICK, 0, 0);
    plat::PostMessageA(nullptr, plat::WM_MOUSEWHEEL, 0, 0);
    plat::PostMessageA(nullptr, plat::WM_CLOSE, 0, 0);
    RoundTrip(SaveRecord{});
    std::vector<plat::UINT> left;
    plat::MSG msg;
    while (plat::PeekMessageA(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
        left.push_back(msg.message);
    }
    EXPECT_EQ(left, (std::vector<plat::UINT>{WM_STREAM_TICK, plat::WM_CLOSE}));
}

TEST_F(SceneRestoreTest, PositionsComeBackForStillsAndAnimatedCharacters) {
    SaveRecord r{};
    // Takes a new game's positions as the base, so that only the four changed below differ from
    // the defaults.
    g_SysSave.ResetCurrent();
    r.positionX = Current().positionX;
    r.positionY = Current().positionY;
    r.emotePositionX = Current().emotePositionX;
    r.emotePositionY = Current().emotePositionY;
    r.positionX[1] = 500.0;
    // Position 5 is the last for still pictures and position 4 below the last for animated
    // characters, so both loops are checked at their ends.
    r.positionY[5] = 42.0;
    r.emotePositionX[2] = 333.0;
    r.emotePositionY[4] = -44.0;
    const SaveRecord& out = RoundTrip(r);
    // The getters take a layer slot, not a position: position 1, for example, uses slot 4. Asking
    // with the position itself would read another character.
    EXPECT_EQ(g_SysDrawEffect.GetCharacterX(g_SysDrawEffect.GetSlot(1)), 500.0f);
    EXPECT_EQ(g_SysDrawEffect.GetCharacterY(g_SysDrawEffect.GetSlot(5)), 42.0f);
    EXPECT_EQ(g_SysDrawEffect.GetEmoteX(g_SysDrawEffect.GetSlot(2)), 333.0f);
    EXPECT_EQ(g_SysDrawEffect.GetEmoteY(g_SysDrawEffect.GetSlot(4)), -44.0f);
    // The scene wrote them back into the record as they were.
    EXPECT_EQ(out.positionX[1], 500.0);
    EXPECT_EQ(out.emotePositionX[2], 333.0);
}

TEST_F(SceneRestoreTest, PositionFiveTakesStillPicturesOnly) {
    WritePicture("chr_still");
    SaveRecord r{};
    Put(r.characterName[5], "chr_still");
    // Position 5 uses slot 5, so this is layer 639 + 4 x 5 = 659. The same pointer is read after
    // both restores.
    const LayerRecord* five = g_2DLayerControl.GetLayer(LAYER_CHARACTER + 4 * 5);
    RoundTrip(r);
    EXPECT_NE(five->inUse, 0);
    EXPECT_NE(five->texture, nullptr);

    // The second restore first takes down the still picture from the first. As the animated one is
    // refused, the layer has to end up empty.
    SaveRecord animated{};
    Put(animated.characterName[5], "chr_a.psb");
    testing::internal::CaptureStderr();
    RoundTrip(animated);
    const std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_EQ(five->inUse, 0);
    EXPECT_NE(lines.find("animated character at position"), std::string::npos) << lines;
}

// A restore over a scene already on show must release as many references as it takes; one missed
// release would raise a count a little more with each load.
TEST_F(SceneRestoreTest, RestoringTwiceHoldsTheSameTextures) {
    WritePicture("chr_still");
    SaveRecord r{};
    Put(r.characterName[0], "chr_still");
    Put(r.characterName[5], "chr_still");
    // The table hands out slots in its own order, so what is held is compared by name and count.
    const auto held = [] {
        std::vector<std::pair<std::string, int32_t>> out;
        for (int i = 0; i < kTextureSlotCount; ++i) {
            const TextureSlot& slot = g_TextureControl.GetSlot(i);
            if (slot.texture != nullptr) {
                out.emplace_back(slot.name, slot.refCount);
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    RoundTrip(r);
    const auto first = held();
    // Two empty lists would compare equal, so make sure that something is held at all.
    ASSERT_FALSE(first.empty());
    // Called directly, with no new game in between, so the scene of the previous restore is still
    // up when the clearing starts.
    g_SysSave.RestoreSlot(3);
    EXPECT_EQ(held(), first);
    g_SysSave.RestoreSlot(3);
    EXPECT_EQ(held(), first) << "third";
    g_SysSave.RestoreSlot(3);
    EXPECT_EQ(held(), first) << "fourth";
}

TEST_F(SceneRestoreTest, AnimationSlotsComeBackFromTheRecordAndHoldTheirSheetsOnce) {
    WritePicture("spark");
    AnimeDefinition sparkle{};
    // The lengths 8 and 6 include the closing zero byte of each name.
    std::memcpy(sparkle.name.data(), "sparkle", 8);
    std::memcpy(sparkle.sheet.data(), "spark", 6);
    sparkle.cellWidth = 16;
    sparkle.cellHeight = 16;
    sparkle.frameDelay = 100;
    sparkle.frameCount = 1;
    sparkle.frames[0] = 0;
    sparkle.frames[1] = -1;
    g_SysAnime.ClearDefinitions();
    ASSERT_TRUE(g_SysAnime.AddDefinition(sparkle));
    // Slots running before the load, the saved ones among them, all stop.
    for (int slot : {2, 4, 15, 99}) {
        g_SysAnime.StartAnime("sparkle", 0, 0, 16, 16, slot, false, 1.0);
        ASSERT_TRUE(g_SysAnime.IsActive(slot)) << slot;
    }
    SaveRecord r{};
    Put(r.animeName[2], "sparkle");
    r.animeX[2] = 40;
    // Names are matched without regard to case, so this slot starts as well, while the unknown
    // name in slot 9 starts nothing.
    Put(r.animeName[7], "SPARKLE");
    Put(r.animeName[9], "unknown");
    RoundTrip(r);
    for (int slot = 0; slot < 100; ++slot) {
        EXPECT_EQ(g_SysAnime.IsActive(slot), slot == 2 || slot == 7) << slot;
    }
    int sheets = 0;
    for (int i = 0; i < kTextureSlotCount; ++i) {
        sheets +=
            g_TextureControl.GetSlot(i).name == "spark" ? g_TextureControl.GetSlot(i).refCount : 0;
    }
    // One reference for each of the two running slots. The four started before the load must have
    // given theirs back, or the sum would be 6.
    EXPECT_EQ(sheets, 2);
    // Restoring the same slot again releases nothing twice and leaks nothing.
    g_SysSave.RestoreSlot(3);
    int again = 0;
    for (int i = 0; i < kTextureSlotCount; ++i) {
        again +=
            g_TextureControl.GetSlot(i).name == "spark" ? g_TextureControl.GetSlot(i).refCount : 0;
    }
    // If the second restore had not released the first one's sheets, the sum would now be 4.
    EXPECT_EQ(again, 2);
    EXPECT_TRUE(g_SysAnime.IsActive(2));
    // Tear-down stops the animations but leaves the definitions, which would otherwise stay for
    // later tests.
    g_SysAnime.ClearDefinitions();
}

}  // namespace
