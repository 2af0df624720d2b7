// The program's front door end to end: logo to title, a save from play, a load from the title
// that brings the saved game back, and a delete through the box. A probe stands in for the play
// screen: a flat colour, and on keys the requests of play's save and title buttons.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/file/g_file_pack.h"
#include "base/file/g_string.h"
#include "base/sound/g_d_sound.h"
#include "base/sound/g_media_object.h"
#include "base/sound/g_media_object_base.h"
#include "graphics/message/rq_sys_message.h"
#include "platform/core/crt_rand.h"
#include "platform/core/local_time.h"
#include "platform/dsound/dsound_hooks.h"
#include "platform/text/cp932.h"
#include "screens/rq_stage_logo.h"
#include "screens/rq_stage_sl_base.h"
#include "screens/rq_stage_title.h"
#include "screens/rq_system_message_box.h"
#include "screens/testing/front_screens_fixture.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/ui/rq_user_interface.h"
#include "tests/harness/probe_stage.h"

namespace front_test {
namespace {

// Two opaque colours that differ in all three channels. The save is made while scene A shows and
// play then moves to B, so any A seen later in a thumbnail, preview or loaded scene must come from
// the save.
constexpr uint32_t kSceneA = 0xFF306090;
constexpr uint32_t kSceneB = 0xFF903060;

// A written picture as 0xAARRGGBB, row by row, and its width; empty when it cannot be read.
std::vector<uint32_t> ReadPng(const std::string& path, uint32_t& width) {
    // The simplified libpng reader needs the struct zeroed and its version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint32_t> pixels;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return pixels;
    }
    // Set after the header is read, because that call fills in the file's own format. In memory
    // the bytes run B, G, R, A, which a little-endian machine reads as 0xAARRGGBB.
    image.format = PNG_FORMAT_BGRA;
    width = image.width;
    pixels.resize(static_cast<size_t>(image.width) * image.height);
    // A row stride of 0 means tightly packed rows, so pixel (x, y) is at y * width + x. On failure
    // only the pixels are emptied and width keeps its value, so callers must test the size of the
    // vector.
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        pixels.clear();
    }
    return pixels;
}

// The PCM of a sound of the voice pack, decoded as the device decodes it; empty when the pack
// has no such entry.
std::vector<uint8_t> PackPcm(const std::string& packPath, const std::string& name) {
    GFilePack pack;
    GString path;
    if (pack.Open(packPath.c_str()) != FILE_OK || !path.Assign(packPath.c_str()) ||
        pack.FindName((name + ".eog").c_str()) < 0) {
        return {};
    }
    GMediaObjectBase reader;
    // The reader is handed the addresses of both locals. They are declared before it and so are
    // destroyed after it.
    reader.SetPack(&pack, &path);
    if (reader.ReadOggVorbis((name + ".eog").c_str()) != 1) {
        return {};
    }
    return reader.GetPcm();
}

// A seed whose first value draws that logo character.
uint32_t SeedForCharacter(int character) {
    // Tries seeds from 1 upwards until the first value modulo 9 matches. The character must be 0
    // to 8, or the search never ends. The matching draw has already been consumed on return, so
    // callers must seed again with the result before the logo draws.
    uint32_t seed = 1;
    for (;; ++seed) {
        plat::srand(seed);
        if (plat::rand() % 9 == character) {
            return seed;
        }
    }
}

class FrontDoorTest : public FrontScreenTest {
protected:
    // Builds on the base fixture and adds a play probe, which takes part only in tests that hand
    // it to Start. The second argument of each request names the screen being left; the save
    // screen later reports it as its return code and goes back there.
    void SetUp() override {
        FrontScreenTest::SetUp();
        play_ = std::make_unique<ProbeStage>("6", &log_);
        play_->opensWithCover = true;
        play_->onKey['S'] = [] { g_SysMain.RequestStage(STAGE_SAVE, STAGE_PLAY, false); };
        play_->onKey['T'] = [] { g_SysMain.RequestStage(STAGE_TITLE, STAGE_PLAY, false); };
        // Pins the clock so that the date written into a save is known. The save test compares
        // year 2025 and second 10 with what it reads back from disk.
        plat::SYSTEMTIME t{};
        t.wYear = 2025;
        t.wMonth = 6;
        t.wDay = 7;
        t.wHour = 8;
        t.wMinute = 9;
        t.wSecond = 10;
        plat::SetFixedLocalTime(&t);
    }
    // The fixed time is set through a free function rather than held by the fixture, so it has to
    // be undone here or it would carry over into later tests.
    void TearDown() override { plat::SetFixedLocalTime(nullptr); }

    // Waits in two stages: up to maxPasses for the stage index to change, then up to 40 more for
    // the cover layer to be gone or to have stopped animating. If the first wait fails, the second
    // is not run. A true result says nothing about the new screen's own state, so some callers run
    // a few more passes.
    bool ReachStage(int stage, int maxPasses = 40) {
        return RunUntil([stage] { return g_SysMain.GetStageIndex() == stage; }, maxPasses) &&
               RunUntil(
                   [] {
                       return !InUse(LAYER_STAGE_COVER) ||
                              g_2DLayerControl.GetLayer(LAYER_STAGE_COVER)->animFlags == 0;
                   },
                   40);
    }
    // Writes into the running game's record, not into a slot. The whole field is zeroed first, so
    // a shorter text leaves no tail of a longer one, and those zeros also end the string, since
    // memcpy copies no terminator. The text must therefore be at least one byte shorter than the
    // field.
    void SetComment(const char* text) {
        auto& c = g_SysSave.GetCurrentRecord()->comment;
        c.fill('\0');
        std::memcpy(c.data(), text, std::strlen(text));
    }
    // Matches a whole log entry, including the probe's name and the arguments, as in
    // "6.SetPlayState(" followed by the number and ")".
    bool Called(const std::string& call) const {
        return std::find(log_.begin(), log_.end(), call) != log_.end();
    }

    // Declared before play_, which holds a pointer to it, so the log is destroyed after the probe.
    std::vector<std::string> log_;
    std::unique_ptr<ProbeStage> play_;
};

TEST_F(FrontDoorTest, LogoPagesThenTheTitle) {
    Start();
    // Holds the centre colour of each pass with consecutive repeats dropped, so a page that stays
    // up for many passes adds one entry.
    std::vector<uint32_t> seen;
    for (int i = 0; i < 1000 && g_SysMain.GetStageIndex() != STAGE_TITLE; ++i) {
        harness_->Run(1);
        const uint32_t p = Centre();
        if (seen.empty() || seen.back() != p) {
            seen.push_back(p);
        }
    }
    ASSERT_EQ(g_SysMain.GetStageIndex(), STAGE_TITLE);
    // The stage index changes before the menu is sure to be drawn, so this waits for layer 2301 to
    // carry a texture whose name starts with "pMenu"; rfind from position 0 is a prefix test.
    ASSERT_TRUE(
        RunUntil([] { return InUse(2301) && TextureName(2301).rfind("pMenu", 0) == 0; }, 10));
    harness_->Run(10);
    // Fades pass through blends; the flat pages themselves must each have been shown.
    const auto shown = [&](uint32_t colour) {
        return std::find(seen.begin(), seen.end(), colour) != seen.end();
    };
    EXPECT_TRUE(shown(kLogo));
    // Each bool adds 0 or 1, so the sum counts how many of the nine warning pages appeared. Both a
    // skipped page and a second character's page make it differ from 1.
    int pages = 0;
    for (int ch = 0; ch < 9; ++ch) {
        pages += shown(WarnColour(ch));
    }
    EXPECT_EQ(pages, 1) << "one character's page";
    EXPECT_TRUE(shown(kAttention));
    const uint32_t menu = Centre();
    EXPECT_TRUE(menu == kMenuA || menu == kMenuB);
    EXPECT_EQ(harness_->Pixel(253, 41), MenuButtonColour(0, false));
    EXPECT_TRUE(harness_->MessageBoxes().empty());
}

TEST_F(FrontDoorTest, AClickPerPageReachesTheTitleQuickly) {
    Start();
    const uint32_t start = plat::timeGetTime();
    for (int i = 0; i < 60 && g_SysMain.GetStageIndex() != STAGE_TITLE; ++i) {
        Click(640, 360);
    }
    EXPECT_EQ(g_SysMain.GetStageIndex(), STAGE_TITLE);
    // The tick count is unsigned, so the difference stays right even if the counter wraps between
    // the two readings.
    EXPECT_LE(plat::timeGetTime() - start, 3000u);
}

TEST_F(FrontDoorTest, SaveFromPlayThenLoadFromTheTitleAndDelete) {
    Start({{STAGE_PLAY, play_.get()}});
    // Makes the delete near the end ask through its box. The save into the empty row 2 still
    // completes with a single click.
    g_SysConfig.GetData().confirmDialogs = 1;
    g_SysMain.RequestStage(STAGE_PLAY, STAGE_TITLE, true);
    play_->colour = kSceneA;
    SetComment("LINE A");
    harness_->Run(10);
    ASSERT_EQ(Centre(), kSceneA);

    // Save into row 2 from play.
    Key('S');
    ASSERT_TRUE(ReachStage(STAGE_SAVE));
    auto* save = static_cast<RQStageSLBase*>(g_SysMain.GetStage(STAGE_SAVE));
    EXPECT_EQ(save->GetReturnCode(), STAGE_PLAY);
    Point(RowX(), RowY(2));
    // Press and release are sent in separate passes so the state between them can be checked: the
    // press only brings up the notice while the slot is still free, and the release does the
    // writing.
    harness_->ButtonDown(1, RowX(), RowY(2));
    harness_->Run(1);
    EXPECT_TRUE(InUse(2304)) << "the notice's frame";
    EXPECT_FALSE(g_SysSave.GetSlotRecords()[2].used);
    harness_->ButtonUp(1, RowX(), RowY(2));
    harness_->Run(1);
    {
        // A fresh object filled from the file shows that the save reached the disk. The global
        // g_SysSave would look the same if only memory had changed.
        const auto disk = std::make_unique<RQSysSave>();
        ASSERT_TRUE(disk->ReadFile());
        const SaveRecord& r = disk->GetSlotRecords()[2];
        EXPECT_TRUE(r.used);
        EXPECT_EQ(r.year, 2025);
        EXPECT_EQ(r.second, 10);
        EXPECT_STREQ(r.comment.data(), "LINE A");
    }
    EXPECT_EQ(g_SysConfig.GetData().lastSavedSlot, 2);
    EXPECT_TRUE(InUse(5203));
    // The 14 extra digits are row 2's time; the count is back to 30 once that slot is deleted at
    // the end of the test.
    EXPECT_EQ(save->GetDigitCount(), 14 + 30);
    // The thumbnail holds the play picture the save screen caught when it opened.
    {
        uint32_t width = 0;
        const std::vector<uint32_t> thumb =
            ReadPng(harness_->FilePath("cg/pSaveThumb002.png"), width);
        // The picture may be wider than 1280, so indexing uses its real width and the size is
        // checked first. At a width of exactly 1280, point (1279, 719) is index 719 * 1280 + 1279
        // = 921599, the last pixel of the screen. Two opposite corners and the centre together
        // would show a shifted or cropped capture.
        ASSERT_GE(width, 1280u);
        ASSERT_GE(thumb.size(), size_t{width} * 720);
        for (const auto& [x, y] : {std::pair{0, 0}, {640, 360}, {1279, 719}}) {
            EXPECT_EQ(thumb[static_cast<size_t>(y) * width + x], kSceneA) << x << "," << y;
        }
    }

    // Back to play, on to "LINE B", then the title as play's title button does.
    ClickAt(61 + 140, 670 + 20);
    ASSERT_TRUE(ReachStage(STAGE_PLAY));
    // Colour and comment both move on after the save, so the later load has something to undo.
    play_->colour = kSceneB;
    SetComment("LINE B");
    harness_->Run(2);
    Key('T');
    ASSERT_TRUE(ReachStage(STAGE_TITLE));
    // ReachStage covers only the index and the cover. The title needs these passes to arrive at
    // TITLE_MENU before its buttons are clicked.
    harness_->Run(3);
    ASSERT_EQ(static_cast<RQStageTitle*>(g_SysMain.GetStage(STAGE_TITLE))->GetState(), TITLE_MENU);
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->comment[0], '\0') << "the title resets the game";

    // Load: no switch or title button, row 2 previews the save.
    ClickAt(253, 41 + 53);
    ASSERT_TRUE(ReachStage(STAGE_LOAD));
    auto* load = static_cast<RQStageSLBase*>(g_SysMain.GetStage(STAGE_LOAD));
    EXPECT_FALSE(g_UserInterface.IsActive(SL_SWITCH));
    EXPECT_FALSE(g_UserInterface.IsActive(SL_TITLE));
    Point(RowX(), RowY(2));
    // Read after the pointer is on row 2, because the last three digits then spell the hovered
    // slot's number. Digit layers count up from 2620, so medium is the offset of the first of the
    // three. Digit d is cut from the sheet at 19 * d + 2: 0 gives 2 and 3 gives 59. Slot index 2
    // is displayed as 003.
    const int medium = load->GetDigitCount() - 3;
    EXPECT_EQ(g_2DLayerControl.GetLayer(2620 + medium)->srcX, 2u);
    EXPECT_EQ(g_2DLayerControl.GetLayer(2620 + medium + 2)->srcX, 3u * 19 + 2) << "slot 003";
    EXPECT_EQ(g_2DLayerControl.GetLayer(2620 + medium + 2)->x, 309.0f);
    EXPECT_EQ(TextureName(2302), "pSaveThumb002") << "the save wrote its thumbnail";
    EXPECT_EQ(harness_->Pixel(376 + 432, 156 + 243), kSceneA) << "the preview shows it";
    int glyphs = 0;
    // Counts the comment's glyph layers. "LINE A" is six characters with its space, and each is
    // drawn twice, which makes 12. Stopping below 5200 keeps out the last-save marker on layer
    // 5203.
    for (int n = LAYER_TEXT_BASE; n < 5200; ++n) {  // below the marker
        glyphs += InUse(n) && g_2DLayerControl.GetLayer(n)->group == 118;
    }
    EXPECT_EQ(glyphs, 2 * 6) << "\"LINE A\" and its shadow";

    // Emptied so that the SetPlayState call found below can only come from this load, not from the
    // earlier visits to play.
    log_.clear();
    Click(RowX(), RowY(2));
    ASSERT_TRUE(ReachStage(STAGE_PLAY));
    EXPECT_TRUE(Called("6.SetPlayState(" + std::to_string(PLAYSTATE_AFTER_LOAD) + ")"));
    EXPECT_STREQ(g_SysSave.GetCurrentRecord()->comment.data(), "LINE A") << "the save came back";

    // Delete through the box from the load screen opened on the title.
    Key('T');
    ASSERT_TRUE(ReachStage(STAGE_TITLE));
    harness_->Run(3);
    ClickAt(253, 41 + 53);
    ASSERT_TRUE(ReachStage(STAGE_LOAD));
    // No is tried before Yes because Yes removes the record. The same save thus shows first that
    // refusing keeps it, then that accepting deletes it from memory and from the file.
    ClickAt(120 + 28, 218 + 8);
    ASSERT_EQ(g_SystemMessageBox.GetType(), CONFIRM_DELETE_SLOT);
    EXPECT_EQ(g_2DLayerControl.GetLayer(kDialogStripLayer)->srcX, 513u);
    EXPECT_EQ(g_2DLayerControl.GetLayer(kDialogStripLayer)->srcY, 905u);
    ClickAt(RowX(), RowY(4));
    EXPECT_FALSE(g_SysMain.IsStageChangePending()) << "rows are dead under the box";
    ClickAt(656 + 140, 363 + 50);  // No
    EXPECT_FALSE(InUse(kDialogStripLayer));
    EXPECT_TRUE(g_SysSave.GetSlotRecords()[2].used);
    ClickAt(120 + 28, 218 + 8);
    ClickAt(345 + 140, 363 + 50);  // Yes
    EXPECT_FALSE(g_SysSave.GetSlotRecords()[2].used);
    {
        const auto disk = std::make_unique<RQSysSave>();
        ASSERT_TRUE(disk->ReadFile());
        EXPECT_FALSE(disk->GetSlotRecords()[2].used);
    }
    // The deleted slot was the last one saved, so the remembered slot falls back to -1 and its
    // marker layer goes with it.
    EXPECT_EQ(g_SysConfig.GetData().lastSavedSlot, -1);
    EXPECT_FALSE(InUse(5203));
    // load was fetched on the first visit to the load screen and is used again for the second, so
    // the stage object has to survive the switches between them.
    EXPECT_EQ(load->GetDigitCount(), 30) << "no time left on row 2";
}

// The same path with the real play screen and a scenario: the title's new-game button starts it,
// its lines are clicked on, and the load brings its scene and line back.
class FrontDoorScenarioTest : public FrontScreenTest {
protected:
    // Does not call the base SetUp: it writes its own game folder and starts its own harness on
    // it, and the files must exist before that start. The process id in the folder name keeps
    // parallel runs apart. A failed ASSERT here makes gtest skip the test body but still run
    // TearDown.
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("velmora_front_scenario_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        const std::string f = folder_.string() + "/";
        // Two scenes, each setting a picture, a save comment and then a line. A save made at the
        // first line therefore carries LINE-A and bgA, and one step forward changes all three.
        ASSERT_TRUE(WriteMinimalGame(f,
                                     "CgFull bgA\nEffect 0 0\nSaveStatus \"LINE-A\"\n"
                                     "「LINE-A」\n"
                                     "CgFull bgB\nEffect 0 0\nSaveStatus \"LINE-B\"\n"
                                     "「LINE-B」\nKeyWait\n"));
        ASSERT_TRUE(WriteFrontSheets(f));
        ASSERT_TRUE(WriteSheet(f, "bgA", 1280, 720, kSceneA, {}));
        ASSERT_TRUE(WriteSheet(f, "bgB", 1280, 720, kSceneB, {}));
        ASSERT_TRUE(WriteSheet(f, "spMessageWindow", 1022, 406, 0xFF101018u, {}));
        ASSERT_TRUE(WriteSheet(f, "spMessageWindowButton", 512, 256, 0xFF404048u, {}));
        ASSERT_TRUE(WriteSheet(f, "sys_cursor", 334, 40, 0xFFE0E0E0u, {}));
        HarnessOptions o;
        o.fixtureFolder = folder_.string();
        o.frameStepMs = 50;
        harness_ = std::make_unique<Harness>(o);
        ASSERT_TRUE(harness_->Start());
        plat::SYSTEMTIME t{};
        t.wYear = 2025;
        t.wMonth = 6;
        t.wDay = 7;
        plat::SetFixedLocalTime(&t);
    }
    void TearDown() override {
        plat::SetFixedLocalTime(nullptr);
        // The harness goes first because it runs on the folder that the next line deletes.
        harness_.reset();
        std::filesystem::remove_all(folder_);
    }
    // The source holds UTF-8 while the backlog holds CP932, so expected lines are converted before
    // comparing. EXPECT is used because a fatal ASSERT cannot stand in a function that returns a
    // value.
    static std::string Sjis(const char* utf8) {
        std::string out;
        EXPECT_TRUE(plat::Utf8ToCp932(utf8, out));
        return out;
    }

    std::filesystem::path folder_;
};

TEST_F(FrontDoorScenarioTest, NewGameSaveAndLoadOnTheRealPlayScreen) {
    g_SysMain.RequestStage(STAGE_TITLE, 0, true);
    ASSERT_TRUE(ReachStage(STAGE_TITLE));
    ASSERT_TRUE(RunUntil(
        [] {
            return static_cast<RQStageTitle*>(g_SysMain.GetStage(STAGE_TITLE))->GetState() ==
                   TITLE_MENU;
        },
        20));
    // What an earlier game left behind.
    g_SysSave.GetCurrentRecord()->localFlags[12] = 5;
    g_SysMessage.AddBacklogEntry("", "", "OLD");

    ClickAt(253, 41);
    ASSERT_TRUE(ReachStage(STAGE_PLAY));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(g_SysSave.GetCurrentRecord()->localFlags[12], 0);
    ASSERT_EQ(g_SysMessage.CountBacklogEntries(), 1) << "only the new game's line";
    EXPECT_EQ(g_SysMessage.GetBacklogEntry(0).text, Sjis("「LINE-A」"));
    EXPECT_EQ(Centre(), kSceneA);

    // Save into row 2 as play's save button opens the screen, then back to play.
    g_SysMain.RequestStage(STAGE_SAVE, STAGE_PLAY, false);
    ASSERT_TRUE(ReachStage(STAGE_SAVE));
    ClickAt(RowX(), RowY(2));
    harness_->Run(2);
    ASSERT_TRUE(g_SysSave.GetSlotRecords()[2].used);
    EXPECT_STREQ(g_SysSave.GetSlotRecords()[2].comment.data(), "LINE-A");
    {
        uint32_t width = 0;
        const std::vector<uint32_t> thumb =
            ReadPng(harness_->FilePath("cg/pSaveThumb002.png"), width);
        ASSERT_GE(thumb.size(), size_t{width} * 720);
        EXPECT_EQ(thumb[static_cast<size_t>(200) * width + 640], kSceneA);
    }
    ClickAt(61 + 140, 670 + 20);
    ASSERT_TRUE(ReachStage(STAGE_PLAY));
    ASSERT_TRUE(Settle());
    // Returning from the save screen leaves play at LINE-A. This one step brings it to LINE-B, and
    // backlog entry 0, the newest, shows it.
    ASSERT_TRUE(harness_->Continue());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(g_SysMessage.GetBacklogEntry(0).text, Sjis("「LINE-B」"));
    EXPECT_EQ(harness_->Pixel(640, 200), kSceneB);

    // The title as play's title button asks for it, then its load button and row 2.
    g_SysMain.RequestStage(STAGE_TITLE, STAGE_PLAY, false);
    ASSERT_TRUE(ReachStage(STAGE_TITLE));
    harness_->Run(3);
    ClickAt(253, 41 + 53);
    ASSERT_TRUE(ReachStage(STAGE_LOAD));
    EXPECT_FALSE(g_UserInterface.IsActive(SL_SWITCH));
    EXPECT_FALSE(g_UserInterface.IsActive(SL_TITLE));
    Point(RowX(), RowY(2));
    harness_->Run(1);
    EXPECT_EQ(harness_->Pixel(376 + 432, 156 + 243), kSceneA) << "the preview";
    Click(RowX(), RowY(2));
    ASSERT_TRUE(RunUntil([] { return g_SysMain.GetStageIndex() == STAGE_PLAY; }, 100));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(g_SysMessage.GetBacklogEntry(0).text, Sjis("「LINE-A」"));
    EXPECT_EQ(harness_->Pixel(640, 200), kSceneA);
    EXPECT_TRUE(harness_->MessageBoxes().empty());
}

// The demo's logo with the last of its nine characters drawn: what the system sound channel plays
// is, sample for sample, that character's two voices and then the jingle, each from the pack.
TEST_F(FrontDoorTest, TheDemoLogoPlaysTheDrawnCharactersVoicesAndTheJingle) {
    HarnessOptions o;
    o.fixtureFolder = VELMORA_DEMO_FOLDER;
    o.frameStepMs = 50;
    harness_ = std::make_unique<Harness>(o);
    ASSERT_TRUE(harness_->Start());
    auto* logo = static_cast<RQStageLogo*>(g_SysMain.GetStage(STAGE_LOGO));
    const std::string pack = harness_->FilePath("voice/mira_wave.pck");
    // Every character's voices are in the demo's pack.
    for (int c = 0; c < 9; ++c) {
        // Init draws the character from the shared generator, so the seed has to be set
        // immediately before it.
        plat::srand(SeedForCharacter(c));
        logo->Init();
        EXPECT_FALSE(PackPcm(pack, logo->GetFirstVoice()).empty()) << logo->GetFirstVoice();
        EXPECT_FALSE(PackPcm(pack, logo->GetSecondVoice()).empty()) << logo->GetSecondVoice();
    }
    plat::srand(SeedForCharacter(8));
    logo->Init();
    ASSERT_EQ(logo->GetCharacter(), 8);

    GDSound& device = *g_SysMain.GetSoundDevice();
    // The channel number sits in the upper 16 bits of the constant. The result is null while the
    // channel has no object, and callers must allow for that.
    const auto channelBuffer = [&device]() -> plat::IDirectSoundBuffer8* {
        GMediaObject* object =
            device.GetChannelObject(static_cast<int32_t>(CHANNEL_SYSTEM_SE >> 16));
        return object != nullptr ? object->GetBuffer(0) : nullptr;
    };
    // A sound is tapped from the frame that starts it; its page's wait ends with it.
    const std::map<int, int> heardUntil = {{0, 1}, {2, 3}, {6, 7}};
    std::map<int, plat::IDirectSoundBuffer8*> tapped;
    std::map<int, std::vector<uint8_t>> heard;
    std::string warningPage;
    int step = logo->GetSequenceStep();
    for (int i = 0; i < 2000 && logo->GetPhase() < 2; ++i) {
        harness_->Run(1);
        if (logo->GetSequenceStep() == step) {
            continue;
        }
        const int done = step;
        step = logo->GetSequenceStep();
        for (const auto& [start, end] : heardUntil) {
            // The buffer is stored inside the condition, and a null one is simply not tapped. Its
            // entry in heard then stays empty and fails the comparison with the non-empty PCM
            // below.
            if (done == start && (tapped[start] = channelBuffer()) != nullptr) {
                plat::DsSetTap(tapped[start], true);
            } else if (done == end && tapped[start] != nullptr) {
                heard[start] = plat::DsTakeTap(tapped[start]);
            }
        }
        // Read on leaving step 2, while the warning page is up. The nine pages end in letters from
        // A, so character 8 gives pWarnI.
        if (done == 2) {
            warningPage = TextureName(2302);
        }
    }
    ASSERT_GE(logo->GetPhase(), 2);
    // The names are written out rather than taken from the logo's getters, so a wrong choice by
    // the logo cannot also change what is expected.
    const std::vector<uint8_t> first = PackPcm(pack, "w100082k");
    const std::vector<uint8_t> second = PackPcm(pack, "w100083k");
    const std::vector<uint8_t> jingle = PackPcm(pack, "emote_logo_16b44k");
    // Without these checks, a missing pack entry and a silent channel would both be empty and
    // compare as equal.
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    ASSERT_FALSE(jingle.empty());
    EXPECT_NE(first, PackPcm(pack, "w100082a")) << "another speaker's voice of the same name";
    for (const auto& [start, pcm] : {std::pair{0, &first}, {2, &second}, {6, &jingle}}) {
        // Compared inside EXPECT_TRUE so that a failure reports the two sizes instead of dumping
        // sample bytes.
        EXPECT_TRUE(heard[start] == *pcm)
            << "step " << start << ": " << heard[start].size() << " bytes heard of " << pcm->size();
    }
    EXPECT_EQ(warningPage, "pWarnI");
    EXPECT_TRUE(harness_->MessageBoxes().empty());
}

TEST_F(FrontDoorTest, TheDemoGameReachesTheTitle) {
    HarnessOptions o;
    o.fixtureFolder = VELMORA_DEMO_FOLDER;
    harness_ = std::make_unique<Harness>(o);
    ASSERT_TRUE(harness_->Start());
    EXPECT_TRUE(RunUntil([] { return g_SysMain.GetStageIndex() == STAGE_TITLE; }, 2000));
    harness_->Run(10);
    // On into the load screen and its box: every picture they show is in the demo.
    Key('L');
    EXPECT_TRUE(RunUntil([] { return g_SysMain.GetStageIndex() == STAGE_LOAD; }, 40));
    harness_->Run(10);
    // Needed for the delete-all click to raise its box. The box is then answered with No.
    g_SysConfig.GetData().confirmDialogs = 1;
    ClickAt(1000, 20);
    EXPECT_EQ(g_SystemMessageBox.GetType(), CONFIRM_DELETE_ALL);
    ClickAt(656 + 140, 363 + 50);
    EXPECT_TRUE(harness_->MessageBoxes().empty());
}

}  // namespace
}  // namespace front_test
