/*
 * Exercises the services of the global g_SysMain from outside: waits, text formatting, archive
 * reads, the search for the data disc and the opening movie, movie requests and save thumbnails.
 * The tests arrange files in the fixture's program and current folders, steer the clock, the
 * volume sources and the Direct3D faults through the plat layer, and then look at return values,
 * files and recorded message boxes. Much of the state is global (g_SysConfig, g_DShow,
 * g_2DLayerControl), so several tests put back what they changed before they end. The two derived
 * fixtures add a mounted disc and the thumbnail files.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file/g_file_pack.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/movie/gd_show.h"
#include "platform/fs/volume.h"
#include "system/main/testing/sys_main_test_env.h"

namespace {

using Services = SysMainTest;

// The deadline itself still counts as waiting, and one millisecond later the wait is over. With
// start 70000 and length 0 the wait therefore lasts for the tick it began on.
TEST_F(Services, WaitLastsUpToAndIncludingItsDeadlineAcrossTheWrap) {
    const struct {
        uint32_t start;
        uint32_t ms;
    } cases[] = {{5000, 100}, {0xFFFFFFF0u, 0x20}, {0xFFFFFF00u, 0xFF}, {70000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        plat::SetManualClock(c.start);
        g_SysMain.StartWait(c.ms);
        EXPECT_TRUE(g_SysMain.IsWaiting());
        // The sum is meant to wrap in 32 bits: 0xFFFFFFF0 + 0x20 gives 0x10, a deadline
        // numerically below the start. In the third case the deadline is 0xFFFFFFFF, and the
        // single step after it lands on 0.
        plat::SetManualClock(c.start + c.ms);
        EXPECT_TRUE(g_SysMain.IsWaiting());
        plat::AdvanceManualClock(1);
        EXPECT_FALSE(g_SysMain.IsWaiting());
    }
}

// Only radix 10 writes a sign; the other radices show the 32-bit pattern, so -1 in radix 16 is
// eight f's. Radix 1 and 37 lie just outside the accepted range and must give an empty string.
TEST_F(Services, FormatIntFollowsTheRadixRules) {
    const struct {
        int value;
        int radix;
        const char* text;
    } cases[] = {
        {0, 10, "0"},
        {-123, 10, "-123"},
        {255, 16, "ff"},
        {-1, 16, "ffffffff"},
        {-2, 2, "11111111111111111111111111111110"},
        {35, 36, "z"},
        {INT32_MIN, 10, "-2147483648"},
        {5, 1, ""},
        {5, 37, ""},
        {7, 8, "7"},
    };
    for (const auto& c : cases) {
        char buffer[100];
        // The filler leaves no stray zero byte in the buffer, so the comparison passes only if
        // FormatInt wrote the terminator itself, also in the cases that yield no digits.
        std::memset(buffer, 'x', sizeof(buffer));
        FormatInt(c.value, buffer, c.radix);
        EXPECT_STREQ(buffer, c.text) << c.value << " radix " << c.radix;
    }
}

TEST_F(Services, FormatTextCutsLongTextOnACharacterBoundary) {
    const std::string a = "\x82\xa0";  // "あ"
    std::string halfAndWide = "x";
    std::string wide;
    // 130 two-byte characters make 260 bytes, or 261 with the leading "x", so both strings exceed
    // the 259 bytes that fit beside the terminator.
    for (int i = 0; i < 130; ++i) {
        halfAndWide += a;
        wide += a;
    }
    const struct {
        std::string argument;
        size_t length;
    } cases[] = {
        {"short", 5},
        {halfAndWide, 259},  // 1 + 129 whole characters
        {wide, 258},         // the 130th character would need bytes 258 and 259
        {std::string(400, 'q'), 259},
    };
    for (const auto& c : cases) {
        char buffer[260];
        FormatText(buffer, "%s", c.argument.c_str());
        EXPECT_EQ(std::strlen(buffer), c.length);
        // The length alone would not show damaged text; the result must also be an exact prefix of
        // the argument, so nothing is replaced or appended at the cut.
        EXPECT_EQ(std::string(buffer), c.argument.substr(0, c.length));
    }
    char buffer[260];
    FormatText(buffer, "cg\\pSaveThumb%03d.png", 7);
    EXPECT_STREQ(buffer, "cg\\pSaveThumb007.png");
}

TEST_F(Services, ArchiveEntriesReadBackAndFailCleanly) {
    const std::string archive = folders_.Exe("cg/psbpack.dat");
    {
        // The inner scope destroys the pack and its buffer before OpenArchive is called, so the
        // services work from the file alone.
        GFilePack pack;
        ASSERT_EQ(pack.BeginBuild(2), FILE_OK);
        GFileMem data;
        ASSERT_EQ(data.Alloc(5), FILE_OK);
        std::memcpy(data.GetBuffer(), "psb!\x01", 5);
        ASSERT_EQ(pack.AddFromMemory("chr_a.psb", &data, 1), FILE_OK);
        ASSERT_EQ(pack.AddEntryRecord("empty.psb", 2, 0), FILE_OK);
        std::string path = archive;
        // The fixture gives a path with forward slashes, while the pack is written through a path
        // with backslashes, as the game forms them.
        for (char& ch : path) {
            ch = ch == '/' ? '\\' : ch;
        }
        ASSERT_EQ(pack.WriteAll(path.c_str()), FILE_OK);
    }
    g_SysMain.OpenArchive();
    GFileMem out;
    // The entry was stored as "chr_a.psb", so this also requires the lookup to ignore case.
    ASSERT_TRUE(g_SysMain.ReadArchiveEntry("CHR_A.PSB", out));
    ASSERT_EQ(out.GetBufferSize(), 5u);
    EXPECT_EQ(std::memcmp(out.GetBuffer(), "psb!\x01", 5), 0);
    // The buffer still holds the five bytes of the read before. A failed read must free them, or a
    // caller that only looks at the buffer would take old data for the new entry.
    EXPECT_FALSE(g_SysMain.ReadArchiveEntry("empty.psb", out));
    EXPECT_EQ(out.GetBuffer(), nullptr);
    EXPECT_FALSE(g_SysMain.ReadArchiveEntry("missing.psb", out));

    // Cut after the open: the table still names the entry, the read comes up short.
    ASSERT_TRUE(g_SysMain.ReadArchiveEntry("chr_a.psb", out));
    // The successful read just before fills the buffer again, which gives the null check after the
    // short read something to prove.
    std::filesystem::resize_file(archive, std::filesystem::file_size(archive) - 2);
    EXPECT_FALSE(g_SysMain.ReadArchiveEntry("chr_a.psb", out));
    EXPECT_EQ(out.GetBuffer(), nullptr);

    std::filesystem::remove(archive);
    // Opening again with the file gone must drop the entry table of the earlier open, and must not
    // create an empty archive in its place.
    g_SysMain.OpenArchive();
    EXPECT_FALSE(g_SysMain.ReadArchiveEntry("chr_a.psb", out));
    EXPECT_FALSE(FileExists(archive));
}

// The disc is a folder of the fixture, mounted as far as the fixture's mount table says.
class DiscServices : public SysMainTest {
protected:
    // Builds a small copy of what Linux offers for a mounted disc: a device file, a by-label link
    // to it and a mount table that ties the device to a folder. Call it once per label in a test,
    // since create_symlink throws when the link exists.
    void MountDisc(const std::string& label) {
        const std::string root = folders_.Cwd("../disc");
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(folders_.Cwd("../by-label"));
        WriteWholeFile(folders_.Cwd("../sr0"), "");
        // The link target is relative to the by-label folder, so "../sr0" leads to the device file
        // written one level above it.
        std::filesystem::create_symlink("../sr0", folders_.Cwd("../by-label/") + label);
        // The fields follow the order of a Linux mount table: device, mount point, file system,
        // options and two numbers. The mount point is canonical, so it can be compared with
        // DiscRoot as text.
        WriteWholeFile(folders_.Cwd("../mounts"), folders_.Cwd("../sr0") + " " +
                                                      std::filesystem::canonical(root).string() +
                                                      " udf ro 0 0\n");
        plat::FsTestSetVolumeSources(folders_.Cwd("../mounts"), folders_.Cwd("../by-label"));
    }
    // The disc folder as the services report it, with backslashes and one at the end. MountDisc
    // has to run first, because canonical throws on a path that does not exist.
    std::string DiscRoot() {
        std::string root = std::filesystem::canonical(folders_.Cwd("../disc")).string() + "/";
        for (char& c : root) {
            c = c == '/' ? '\\' : c;
        }
        return root;
    }
    std::string ExeDir() { return g_SysMain.GetExeDir(); }
};

TEST_F(DiscServices, TheDataDiscIsTheVolumeLabelledQvrt) {
    // Pointing both sources at a missing path keeps the discs of the machine that runs the test
    // out of the result. The label is lower case here and upper case in the next test, and both
    // must be found.
    plat::FsTestSetVolumeSources(folders_.Cwd("../none"), folders_.Cwd("../none"));
    EXPECT_EQ(g_SysMain.FindDataDisc(), "");
    MountDisc("qvrt");
    EXPECT_EQ(g_SysMain.FindDataDisc(), DiscRoot());
}

// The candidates are added one at a time. The program's movie folder beats the disc, and it is
// also the answer when nothing is found, so a returned folder does not prove that the file exists.
TEST_F(DiscServices, OpeningMovieFolderIsTheFirstThatHoldsOpMpg) {
    plat::FsTestSetVolumeSources(folders_.Cwd("../none"), folders_.Cwd("../none"));
    // Neither the program nor a disc: the current folder's "op.mpg" gives the empty folder.
    WriteWholeFile(folders_.Cwd("op.mpg"), "movie");
    g_SysMain.LocateOpeningMovie();
    EXPECT_STREQ(g_SysMain.GetOpeningMoviePath(), "");
    // None at all: the program's movie folder.
    std::filesystem::remove(folders_.Cwd("op.mpg"));
    g_SysMain.LocateOpeningMovie();
    EXPECT_EQ(g_SysMain.GetOpeningMoviePath(), ExeDir() + "movie\\");

    MountDisc("QVRT");
    std::filesystem::create_directories(folders_.Cwd("../disc/SETUP/MOVIE"));
    // The names on the disc are upper case while the expected folder is lower case: the file is
    // found without regard to case, and the path keeps the spelling the program formed.
    WriteWholeFile(folders_.Cwd("../disc/SETUP/MOVIE/OP.MPG"), "movie");
    g_SysMain.LocateOpeningMovie();
    EXPECT_EQ(g_SysMain.GetOpeningMoviePath(), DiscRoot() + "setup\\movie\\");

    std::filesystem::create_directories(folders_.Exe("movie"));
    WriteWholeFile(folders_.Exe("movie/OP.MPG"), "movie");
    // The disc still holds its own file here, so this result can only come from the program
    // folder's file and not from the fallback, which has the same text.
    g_SysMain.LocateOpeningMovie();
    EXPECT_EQ(g_SysMain.GetOpeningMoviePath(), ExeDir() + "movie\\");
}

// Each percent is worth 50 units below zero: 50 * 50 - 5000 gives -2500 and 1 gives -4950. A
// master of 50 halves 100 percent to the same -2500. Zero and either mute give -9999, and results
// above zero, as from 200 percent or a master of 255, are held at 0.
TEST_F(Services, MovieVolumeFollowsMasterAndMutesAndStaysAtOrBelowZero) {
    SystemData& data = g_SysConfig.GetData();
    const struct {
        int master;
        int masterMute;
        int bgmMute;
        int percent;
        int level;
    } cases[] = {
        {100, 0, 0, 0, -9999}, {100, 0, 0, 1, -4950},   {100, 0, 0, 50, -2500},
        {100, 0, 0, 100, 0},   {100, 1, 0, 100, -9999}, {100, 0, 1, 100, -9999},
        {100, 0, 0, 200, 0},   {50, 0, 0, 100, -2500},  {255, 0, 0, 100, 0},
    };
    for (const auto& c : cases) {
        data.volumes.levels[VOLUME_MASTER] = static_cast<uint8_t>(c.master);
        data.volumes.mutes[VOLUME_MASTER] = static_cast<uint8_t>(c.masterMute);
        data.volumes.mutes[VOLUME_BGM] = static_cast<uint8_t>(c.bgmMute);
        EXPECT_EQ(MovieVolumeLevel(c.percent), c.level)
            << c.master << " " << c.masterMute << " " << c.bgmMute << " " << c.percent;
    }
}

// A screen that only counts what the services ask of it.
class CountingStage : public RQStage {
public:
    void OnScreenModeChanged() override { ++modeChanges; }
    int modeChanges = 0;
};

// A stop and a play asked for in the same frame: neither acts before the frame is presented,
// and the stop goes first, so the new movie is left playing above the message window.
TEST_F(Services, MovieRequestsTakeEffectAfterTheFramesPresent) {
    plat::WNDCLASSA wc;
    wc.lpfnWndProc = plat::DefWindowProcA;
    wc.lpszClassName = "movie requests";
    plat::RegisterClassA(&wc);
    plat::HWND window = plat::CreateWindowExA(0, wc.lpszClassName, wc.lpszClassName, 0, 0, 0, 1280,
                                              720, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    g_SysMain.SetWindowHandle(window);
    std::filesystem::create_directories(folders_.Exe("movie"));
    std::filesystem::copy_file(std::string(VELMORA_MOVIE_FIXTURES) + "/bars.mpg",
                               folders_.Exe("movie/bars.mpg"));
    const std::string bars = std::string(g_SysMain.GetExeDir()) + "movie\\bars.mpg";
    CountingStage stage;
    // g_SysMain is given a pointer to a local object, so the stage is taken out again before the
    // test returns.
    g_SysMain.SetStage(STAGE_PLAY, &stage);
    g_SysMain.SetStageIndex(STAGE_PLAY);
    struct AtPresent {
        int layer;
        bool playing;
        bool operator==(const AtPresent&) const = default;
    };
    std::vector<AtPresent> atPresent;
    // The callback samples the state at the moment of presentation. Checks after RunFrame alone
    // could not tell a request handled before the present from one handled after it.
    plat::D3DSetPresentCallback([&] {
        atPresent.push_back({g_SysMain.GetMovieLayer(), g_DShow.IsInitialised()});
    });

    // Sets a known start: no movie running and the lower movie layer chosen, so the later change
    // to LAYER_MOVIE_TOP must come from the request.
    g_SysMain.PlayMovie("", 0, 0);
    ASSERT_EQ(g_SysMain.GetMovieLayer(), LAYER_MOVIE);
    g_SysMain.RequestMovieStop();
    g_SysMain.RequestMoviePlay(bars.c_str(), 1, 1);
    ASSERT_TRUE(g_SysMain.RunFrame());
    // A single entry also shows that one RunFrame presents once.
    const std::vector<AtPresent> before{{LAYER_MOVIE, false}};
    EXPECT_EQ(atPresent, before) << "neither request acts before the frame is presented";
    EXPECT_EQ(g_SysMain.GetMovieLayer(), LAYER_MOVIE_TOP);
    // Play and then stop would leave the player shut down; a running player proves the opposite
    // order.
    EXPECT_TRUE(g_DShow.IsInitialised()) << "the stop ran after the play";
    EXPECT_NE(g_2DLayerControl.GetLayer(LAYER_MOVIE_TOP)->inUse, 0);
    // The requests were cleared: the next frame changes nothing.
    ASSERT_TRUE(g_SysMain.RunFrame());
    EXPECT_TRUE(g_DShow.IsInitialised());
    // Puts the layer back to LAYER_MOVIE, so that the refused request below, which also asks for
    // the upper layer, would show if it were carried out.
    g_SysMain.PlayMovie("", 0, 0);
    ASSERT_TRUE(g_SysMain.RunFrame());
    EXPECT_EQ(g_SysMain.GetMovieLayer(), LAYER_MOVIE);

    // A name that would be cut is refused with one line and asks for nothing.
    testing::internal::CaptureStderr();
    // 260 characters need 261 bytes with the terminator, one more than a 260-byte name buffer
    // holds.
    g_SysMain.RequestMoviePlay(std::string(260, 'm').c_str(), 0, 1);
    ASSERT_TRUE(g_SysMain.RunFrame());
    EXPECT_EQ(CountLines(testing::internal::GetCapturedStderr()), 1);
    EXPECT_EQ(g_SysMain.GetMovieLayer(), LAYER_MOVIE);
    g_DShow.Stop(0);
    g_SysMain.SetStage(STAGE_PLAY, nullptr);
    g_SysMain.SetWindowHandle(nullptr);
}

TEST_F(Services, AMovieThatDidNotOpenIsNeverCopiedAboveTheMessageWindow) {
    LayerRecord movie{};
    movie.layer = LAYER_MOVIE;
    movie.group = GROUP_SCENE;
    movie.width = 1280;
    movie.height = 720;
    movie.visible = 1;
    // A picture already stands on the lower movie layer, so there is something that a careless
    // move to the upper layer could copy. It must stay in use where it is after the open fails.
    ASSERT_TRUE(g_2DLayerControl.SetLayer(movie));
    g_SysMain.PlayMovie("movie\\missing.mpg", 0, 1);
    EXPECT_EQ(g_2DLayerControl.GetLayer(LAYER_MOVIE_TOP)->inUse, 0);
    EXPECT_NE(g_2DLayerControl.GetLayer(LAYER_MOVIE)->inUse, 0);
    g_SysMain.PlayMovie("", 0, 0);
}

// ---- Thumbnails ----

class Thumbnails : public SysMainTest {
protected:
    // The path as the test's own file calls need it, with forward slashes. Slot 7 gives
    // "cg/pSaveThumb007.png".
    std::string Thumb(int slot) {
        char name[64];
        std::snprintf(name, sizeof(name), "cg/pSaveThumb%03d.png", slot);
        return folders_.Exe(name);
    }
    // A stored change file of one colour, as a display switch leaves it.
    void WriteChangeFile(uint32_t argb) {
        // The size matches that of a capture texture, so a thumbnail made from this file is 2048
        // wide, while one taken from the back buffer is 1280. The assertions leave only this
        // helper on failure, not the calling test.
        plat::IDirect3DTexture9* t = g_TextureControl.CreateTexture(device_, 2048, 2048, nullptr);
        ASSERT_NE(t, nullptr);
        Fill(t, argb);
        const std::string path = std::string(g_SysMain.GetExeDir()) + "cg\\pSaveThumbChange.png";
        ASSERT_EQ(plat::D3DXSaveTextureToFileA(path.c_str(), plat::D3DXIFF_PNG, t, nullptr),
                  plat::D3D_OK);
        g_TextureControl.ReleaseTexture(t);
    }
    int Boxes() { return static_cast<int>(plat::WinRecordedMessageBoxes().size()); }
};

TEST_F(Thumbnails, SlotFilesGoToTheProgramFoldersCgWhateverTheCurrentFolder) {
    PaintBackBuffer(0x00336699);
    // Three slots within 0 to 499, with 499 as the upper edge. The back buffer was painted with
    // alpha 0, and the files must come out opaque.
    for (int slot : {7, 105, 499}) {
        g_SysMain.SaveSlotThumbnail(slot);
        ASSERT_TRUE(FileExists(Thumb(slot))) << slot;
        const Picture p = Read(Thumb(slot));
        EXPECT_EQ(p.width, 1280u);
        EXPECT_EQ(p.height, 720u);
        EXPECT_EQ(p.topLeft, 0xFF336699u);
        EXPECT_EQ(p.pictureEnd, 0xFF336699u);
    }
    g_SysMain.SaveSlotThumbnail(-1);
    g_SysMain.SaveSlotThumbnail(500);
    EXPECT_FALSE(FileExists(Thumb(500)));
    EXPECT_FALSE(std::filesystem::exists(folders_.Cwd("cg")));
    int files = 0;
    // Counting the files catches a refused slot that wrote under an unexpected name; -1, for one,
    // would be formatted as "-01".
    for (const auto& entry : std::filesystem::directory_iterator(folders_.Exe("cg"))) {
        files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, 3);
}

TEST_F(Thumbnails, SourcesAreTheChangeFileThenTheCaptureThenTheBackBuffer) {
    // Each source gets its own colour: 112233 is captured, 445566 is painted over the back buffer
    // afterwards, and 778899 goes into the change file. The colour of each saved slot then names
    // its source.
    PaintBackBuffer(0x00112233);
    g_SysMain.CaptureBackBuffer();
    ASSERT_NE(g_SysMain.GetCapture(), nullptr);
    PaintBackBuffer(0x00445566);
    WriteChangeFile(0xFF778899);

    g_SysMain.SaveSlotThumbnail(1);
    Picture p = Read(Thumb(1));
    EXPECT_EQ(p.width, 2048u);
    EXPECT_EQ(p.topLeft, 0xFF778899u);

    // Taking away the strongest source each time lets the next one show. Once the capture is
    // released as well, the width falls to 1280, the size of the back buffer.
    std::filesystem::remove(folders_.Exe("cg/pSaveThumbChange.png"));
    g_SysMain.SaveSlotThumbnail(2);
    p = Read(Thumb(2));
    EXPECT_EQ(p.width, 2048u);
    EXPECT_EQ(p.height, 2048u);
    EXPECT_EQ(p.topLeft, 0xFF112233u);
    EXPECT_EQ(p.pictureEnd, 0xFF112233u);

    g_SysMain.ReleaseCapture();
    g_SysMain.SaveSlotThumbnail(3);
    p = Read(Thumb(3));
    EXPECT_EQ(p.width, 1280u);
    EXPECT_EQ(p.topLeft, 0xFF445566u);
    EXPECT_EQ(Boxes(), 0);
}

TEST_F(Thumbnails, TheCaptureHoldsThePictureTopLeftWithFullAlpha) {
    PaintBackBuffer(0x00ABCDEF);
    g_SysMain.CaptureBackBuffer();
    plat::IDirect3DTexture9* capture = g_SysMain.GetCapture();
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(Texel(capture, 0, 0), 0xFFABCDEFu);
    EXPECT_EQ(Texel(capture, 1279, 719), 0xFFABCDEFu);
    // These are the first texels right of and below the 1280 by 720 picture. They stay fully
    // transparent although the picture itself is given full alpha.
    EXPECT_EQ(Texel(capture, 1280, 0), 0u);
    EXPECT_EQ(Texel(capture, 0, 720), 0u);
    // A second capture reuses the texture.
    const int used = g_TextureControl.UsedSlotCount();
    PaintBackBuffer(0x00010203);
    g_SysMain.CaptureBackBuffer();
    // Both the pointer and the number of used slots must stay the same, since a new texture for
    // each capture would use up the texture slots.
    EXPECT_EQ(g_SysMain.GetCapture(), capture);
    EXPECT_EQ(g_TextureControl.UsedSlotCount(), used);
    EXPECT_EQ(Texel(capture, 5, 5), 0xFF010203u);
}

TEST_F(Thumbnails, AFailedCaptureLeavesNothingLockedAndNoCapture) {
    const std::string noBackBuffer =
        "\x83\x6f\x83\x62\x83\x4e\x83\x6f\x83\x62\x83\x74\x83\x40\x82\xaa\x8e\xe6\x93\xbe\x82\xc5"
        "\x82\xab\x82\xdc\x82\xb9\x82\xf1";
    const std::string sourceLock =
        "\x8c\xb3\x82\xf0\x83\x8d\x83\x62\x83\x4e\x82\xb7\x82\xe9\x82\xb1\x82\xc6\x82\xaa\x82\xc5"
        "\x82\xab\x82\xdc\x82\xb9\x82\xf1";
    const std::string targetLock =
        "\x90\xe6\x82\xf0\x83\x8d\x83\x62\x83\x4e\x82\xb7\x82\xe9\x82\xb1\x82\xc6\x82\xaa\x82\xc5"
        "\x82\xab\x82\xdc\x82\xb9\x82\xf1";
    plat::D3DTestFaults noBack;
    noBack.failGetBackBuffer = true;
    plat::D3DTestFaults noLock;
    noLock.failLockRect = true;
    plat::D3DTestFaults noTargetLock;
    // A separate switch from failLockRect, so the target texture can fail after the source was
    // locked. That is the path on which the source must be unlocked again.
    noTargetLock.failTextureLockRect = true;
    const struct {
        const char* name;
        plat::D3DTestFaults faults;
        std::string text;
    } cases[] = {{"back buffer", noBack, noBackBuffer},
                 {"source lock", noLock, sourceLock},
                 {"target lock", noTargetLock, targetLock}};
    const int usedBefore = g_TextureControl.UsedSlotCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::WinClearRecordedMessageBoxes();
        plat::D3DTestSetFaults(c.faults);
        g_SysMain.CaptureBackBuffer();
        // The faults end before the checks; otherwise the recovery calls below would fail for the
        // injected reason.
        plat::D3DTestResetFaults();
        EXPECT_EQ(g_SysMain.GetCapture(), nullptr);
        EXPECT_EQ(g_TextureControl.UsedSlotCount(), usedBefore);
        const auto boxes = plat::WinRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].caption, "SYSTEM");
        EXPECT_EQ(boxes[0].owner, nullptr);
        // Nothing stayed locked: the frame presents and the back buffer locks again.
        ASSERT_EQ(device_->BeginScene(), plat::D3D_OK);
        ASSERT_EQ(device_->EndScene(), plat::D3D_OK);
        EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), plat::D3D_OK);
        g_SysMain.CaptureBackBuffer();
        EXPECT_NE(g_SysMain.GetCapture(), nullptr);
        // Frees the texture, so the next case again starts without a capture and usedBefore still
        // holds.
        g_SysMain.ReleaseCapture();
    }
    // The back-buffer source of a slot thumbnail writes nothing when it fails.
    plat::WinClearRecordedMessageBoxes();
    // There is neither a change file nor a capture at this point, so the thumbnail has to go to
    // the back buffer, where the fault waits.
    plat::D3DTestSetFaults(noBack);
    g_SysMain.SaveSlotThumbnail(4);
    EXPECT_FALSE(FileExists(Thumb(4)));
    EXPECT_EQ(Boxes(), 1);
}

TEST_F(Thumbnails, FailedWritesKeepThePreviousFileAndTheCapture) {
    PaintBackBuffer(0x00203040);
    g_SysMain.SaveSlotThumbnail(9);
    const std::vector<uint8_t> before = ReadWholeFile(Thumb(9));
    ASSERT_FALSE(before.empty());
    g_SysMain.CaptureBackBuffer();
    PaintBackBuffer(0x00506070);
    {
        // While this object lives, a file cannot grow past 64 bytes, so both pictures fail
        // partway. Leaving the scope lifts the limit before the files are examined.
        FileSizeLimit fullDisk(64);
        g_SysMain.SaveSlotThumbnail(9);
        g_SysMain.StoreCapture();
    }
    EXPECT_EQ(ReadWholeFile(Thumb(9)), before);
    EXPECT_FALSE(FileExists(folders_.Exe("cg/pSaveThumbChange.png")));
    ASSERT_NE(g_SysMain.GetCapture(), nullptr);

    // Folders in the files' places make both writes fail again, each with one line (the disk
    // limit above would stop the captured lines as well).
    std::filesystem::create_directories(Thumb(10));
    std::filesystem::create_directories(folders_.Exe("cg/pSaveThumbChange.png"));
    testing::internal::CaptureStderr();
    g_SysMain.SaveSlotThumbnail(10);
    g_SysMain.StoreCapture();
    EXPECT_EQ(CountLines(testing::internal::GetCapturedStderr()), 2);
    ASSERT_NE(g_SysMain.GetCapture(), nullptr);
    // This remove deletes a folder only when it is empty and throws otherwise, so it also confirms
    // that nothing was left inside.
    std::filesystem::remove(Thumb(10));
    std::filesystem::remove(folders_.Exe("cg/pSaveThumbChange.png"));

    g_SysMain.StoreCapture();
    EXPECT_EQ(g_SysMain.GetCapture(), nullptr);
    // The stored colour is that of the capture and not the 506070 painted later, so the failed
    // attempts neither lost nor replaced the captured picture.
    EXPECT_EQ(Read(folders_.Exe("cg/pSaveThumbChange.png")).topLeft, 0xFF203040u);
}

// The index names the auto-save slot to be used next, so the save just made is the one before it,
// counted in a ring of ten: 3 gives slot 102, 1 gives 100 and 0 wraps to 109. An index outside the
// ring, such as 12 or -1, writes nothing.
TEST_F(Thumbnails, TheDeferredThumbnailGoesToTheAutoSaveJustMade) {
    PaintBackBuffer(0x00102030);
    const struct {
        int index;
        int slot;  // -1: nothing written
    } cases[] = {{0, 109}, {3, 102}, {1, 100}, {12, -1}, {-1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        for (int s = 100; s < 110; ++s) {
            std::filesystem::remove(Thumb(s));
        }
        g_SysConfig.GetData().autoSaveNext = c.index;
        g_SysMain.SaveDeferredThumbnail();  // no request yet: nothing
        EXPECT_FALSE(FileExists(Thumb(c.slot < 0 ? 100 : c.slot)));
        g_SysMain.RequestAutoSaveThumbnail();
        g_SysMain.SaveDeferredThumbnail();
        int written = 0;
        // All ten slots are counted, so a picture in a wrong auto-save slot fails the test as
        // well.
        for (int s = 100; s < 110; ++s) {
            written += FileExists(Thumb(s)) ? 1 : 0;
        }
        EXPECT_EQ(written, c.slot < 0 ? 0 : 1);
        if (c.slot >= 0) {
            EXPECT_TRUE(FileExists(Thumb(c.slot)));
        }
        // The file is deleted so that a second write, from a request that was not cleared, would
        // show by bringing it back.
        std::filesystem::remove(Thumb(c.slot < 0 ? 100 : c.slot));
        g_SysMain.SaveDeferredThumbnail();  // the request was used up
        EXPECT_FALSE(FileExists(Thumb(c.slot < 0 ? 100 : c.slot)));
    }
}

}  // namespace
