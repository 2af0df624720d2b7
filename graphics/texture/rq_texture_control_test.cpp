/*
 * Loads pictures from a temporary program folder through the global g_TextureControl and checks
 * its slot table: sharing by name, reference counts, filters, refusals and what happens when no
 * slot is free. The fixture writes PNG and scrambled .gax files under "cg", and LoadTexture finds
 * them by bare name. Recorded message boxes and captured stderr stand for what the user would see,
 * so tests clear them before the step they measure. A second fixture attaches a headless dialog
 * and reads the slot list back as text.
 */
#include "graphics/texture/rq_texture_control.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/file/g_file_mem.h"
#include "base/file/g_secret.h"
#include "graphics/device/testing/graphics_test_env.h"
#include "platform/d3d/d3dx9.h"
#include "platform/win/win_control.h"
#include "platform/win/win_user.h"

namespace {

// すべてに空きはない
constexpr const char* kNoFreeSlot =
    "\x82\xb7\x82\xd7\x82\xc4\x82\xc9\x8b\xf3\x82\xab\x82\xcd\x82\xc8\x82\xa2";

class TextureTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        MakeProgramFolder();
    }

    // A w x h PNG of one colour at "cg\<name>.png".
    void WritePng(const std::string& name, uint32_t argb, uint32_t w = 4, uint32_t h = 2) {
        plat::IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(plat::D3DXCreateTexture(device_, w, h, 1, 0, plat::D3DFMT_A8R8G8B8,
                                          plat::D3DPOOL_MANAGED, &t),
                  plat::D3D_OK);
        Fill(t, [argb](uint32_t, uint32_t) { return argb; });
        const std::string path = (folder_ / "cg" / (name + ".png")).string();
        // The name may hold a subfolder: "sub/ok" needs "cg/sub" to exist before the save.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_EQ(plat::D3DXSaveTextureToFileA(path.c_str(), plat::D3DXIFF_PNG, t, nullptr),
                  plat::D3D_OK);
        // This texture was made by D3DX directly and has no slot in g_TextureControl, so it is
        // released here.
        t->Release();
    }

    // The scrambled form of a PNG, as the game ships its pictures.
    void WriteGax(const std::string& name, uint32_t argb) {
        // Goes through a temporary PNG, since Scramble works on file bytes. The PNG is deleted at
        // the end so that it does not stay behind as a loadable picture.
        WritePng("gax_source", argb);
        const auto png = folder_ / "cg" / "gax_source.png";
        GFileMem plain;
        ASSERT_EQ(plain.LoadFromFile(png.string().c_str()), FILE_OK);
        GFileMem scrambled;
        GSecretFile secret;
        ASSERT_EQ(secret.Scramble(&plain, &scrambled), FILE_OK);
        WriteBytes(name + ".gax", scrambled.GetBuffer(), scrambled.GetBufferSize());
        std::filesystem::remove(png);
    }

    // Does not create "cg" itself; the callers here have written a PNG first, which does. An
    // existing file is replaced, and that is how "cut.gax" is shortened.
    void WriteBytes(const std::string& name, const void* data, size_t size) {
        std::ofstream out(folder_ / "cg" / name, std::ios::binary);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    plat::IDirect3DTexture9* Load(const char* name, const ColorFilterParams* filter = nullptr,
                                  bool showMissing = false) {
        return g_TextureControl.LoadTexture(device_, name, showMissing, filter);
    }

    // Finds the slot by texture pointer. A texture that no slot holds gives 0, the same as a count
    // of 0.
    int RefCount(plat::IDirect3DTexture9* t) {
        for (int i = 0; i < kTextureSlotCount; ++i) {
            if (g_TextureControl.GetSlot(i).texture == t) {
                return g_TextureControl.GetSlot(i).refCount;
            }
        }
        return 0;
    }
};

TEST_F(TextureTest, PicturesAreSharedByNameAndCounted) {
    // 100 x 60 is not a power of two in either direction, so rounding up to 128 x 64 would show in
    // the size checks.
    WritePng("bg01", 0xFF112233, 100, 60);
    plat::IDirect3DTexture9* a = Load("bg01");
    ASSERT_NE(a, nullptr);
    plat::D3DSURFACE_DESC desc;
    a->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 100u) << "the picture keeps its size";
    EXPECT_EQ(desc.Height, 60u);
    EXPECT_EQ(Load("BG01"), a) << "names match without regard to case";
    EXPECT_EQ(RefCount(a), 2);
    // Two loads need two releases: the first leaves the texture alive for the other holder, the
    // second empties the slot.
    g_TextureControl.ReleaseTexture(a);
    EXPECT_EQ(RefCount(a), 1);
    g_TextureControl.ReleaseTexture(a);
    EXPECT_EQ(g_TextureControl.UsedSlotCount(), 0);
    EXPECT_EQ(Load(""), nullptr);
    EXPECT_EQ(Load(nullptr), nullptr);
}

TEST_F(TextureTest, ScrambledPictureComesBeforeThePng) {
    // The two files differ in colour, blue in the PNG and green in the .gax, so one texel tells
    // which was read.
    WritePng("ev01", 0xFF0000FF);
    WriteGax("ev01", 0xFF00FF00);
    plat::IDirect3DTexture9* t = Load("ev01");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Texel(t, 0, 0), 0xFF00FF00u);
    EXPECT_TRUE(g_TextureControl.ImageExists("ev01"));
}

TEST_F(TextureTest, MissingDamagedAndRefusedNamesLoadNothing) {
    WritePng("sub/ok", 0xFF445566);
    WritePng("ok", 0xFF445566);
    WritePng("broken", 0xFF445566);
    // The valid "broken.png" stays beside this file, yet the load must fail: a damaged .gax does
    // not fall back to the PNG. The length 31 leaves out the terminating NUL.
    WriteBytes("broken.gax", "not scrambled at all, just text", 31);
    WritePng("cut", 0xFF445566);
    WriteGax("cut", 0xFF445566);
    {
        // Keeps the first half of a real scrambled file. The temporary ifstream is closed at the
        // end of its statement, before WriteBytes truncates the same file.
        std::vector<char> bytes(std::filesystem::file_size(folder_ / "cg" / "cut.gax") / 2);
        std::ifstream(folder_ / "cg" / "cut.gax", std::ios::binary)
            .read(bytes.data(), bytes.size());
        WriteBytes("cut.gax", bytes.data(), bytes.size());
    }
    struct Case {
        const char* name;
        bool loads;
    };
    // "..\cg\ok" would lead back to the existing cg/ok.png, so its failure comes from the name
    // being refused and not from a missing file. "sub\ok" shows that a backslash into a subfolder
    // is still allowed.
    for (Case c : {Case{"sub\\ok", true}, Case{"missing", false}, Case{"broken", false},
                   Case{"cut", false}, Case{"..\\..\\x", false}, Case{"..\\cg\\ok", false},
                   Case{"C:\\x", false}, Case{"\\tmp\\x", false}}) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the one box counted below belongs to this name.
        plat::WinClearRecordedMessageBoxes();
        plat::IDirect3DTexture9* t = Load(c.name, nullptr, true);
        EXPECT_EQ(t != nullptr, c.loads);
        auto boxes = plat::WinRecordedMessageBoxes();
        if (c.loads) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].text.find(c.name), std::string::npos);
            EXPECT_EQ(boxes[0].type, plat::MB_ICONWARNING);
        }
    }
    EXPECT_FALSE(g_TextureControl.ImageExists("..\\cg\\ok"));
    EXPECT_FALSE(g_TextureControl.ImageExists(""));
    EXPECT_FALSE(Load("missing", nullptr, false));
    // The last case of the loop left its box in the record, so a count of at most one shows that
    // the silent load added none.
    EXPECT_TRUE(plat::WinRecordedMessageBoxes().size() <= 1) << "no box unless asked";
}

// A picture file one byte larger than the largest texture's is refused with its line before it
// is read (a sparse file: no disk), reported missing like any picture that does not load, and
// still counts as present; the next picture loads.
TEST_F(TextureTest, PicturesLargerThanTheLargestTextureAreRefusedUnread) {
    // Starts as a picture that would load and is then extended, so its size is what gets it
    // refused.
    WriteGax("huge", 0xFF445566);
    std::filesystem::resize_file(folder_ / "cg" / "huge.gax", uint64_t{kMaxPictureFileBytes} + 1);
    plat::WinClearRecordedMessageBoxes();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Load("huge", nullptr, true), nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string line = "cg/huge.gax is larger than a picture can be";
    EXPECT_NE(err.find(line), std::string::npos) << err;
    // The first and the last match are at the same place, so the line was written exactly once.
    EXPECT_EQ(err.find(line), err.rfind(line)) << "one line: " << err;
    EXPECT_EQ(err.find('\\'), std::string::npos) << "a / path: " << err;
    EXPECT_EQ(plat::WinRecordedMessageBoxes().size(), 1u);
    EXPECT_TRUE(g_TextureControl.ImageExists("huge"));
    WriteGax("fits", 0xFF00FF00);
    plat::IDirect3DTexture9* t = Load("fits");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Texel(t, 0, 0), 0xFF00FF00u);
}

TEST_F(TextureTest, RenderTargetsSurviveOrdinaryReleases) {
    plat::IDirect3DTexture9* target = g_TextureControl.CreateRenderTargetTexture(device_, 16, 16);
    ASSERT_NE(target, nullptr);
    // Ordinary releases do not take a render target below a count of 1, however often they come;
    // ReleaseTextureForced is what empties its slot.
    g_TextureControl.ReleaseTexture(target);
    g_TextureControl.ReleaseTexture(target);
    EXPECT_EQ(RefCount(target), 1);
    g_TextureControl.ReleaseTextureForced(target);
    EXPECT_EQ(g_TextureControl.UsedSlotCount(), 0);
    plat::IDirect3DTexture9* system =
        g_TextureControl.CreateSystemTexture(device_, 16, 16, nullptr);
    ASSERT_NE(system, nullptr);
    EXPECT_GT(system->GetLevelCount(), 1u) << "a full chain";
    // Releases leave the free index; the search after each creation starts from slot 0.
    EXPECT_EQ(g_TextureControl.GetSlot(1).texture, system);
    EXPECT_EQ(g_TextureControl.GetSlot(1).name, "") << "nameless";
    plat::IDirect3DTexture9* plain = g_TextureControl.CreateTexture(device_, 8, 8, nullptr);
    EXPECT_EQ(g_TextureControl.GetSlot(0).texture, plain);
    // A null name is stored as kFontTexName here, while CreateSystemTexture leaves the name empty.
    EXPECT_EQ(g_TextureControl.GetSlot(0).name, kFontTexName);
    EXPECT_NE(plain, nullptr);
}

TEST_F(TextureTest, AFilterIsAppliedOnceAndOnlyForItsOwnRequests) {
    WritePng("ch01", 0xFF6496C8);
    ColorFilterParams negative;
    negative.kind = FILTER_NEGATIVE;
    ColorFilterParams scale;
    scale.kind = FILTER_COLOR_SCALE;
    scale.red = 2.0;
    scale.green = 0.5;
    scale.blue = 1.0;
    ColorFilterParams otherScale = scale;
    otherScale.red = 1.0;
    ColorFilterParams none;
    none.kind = 42;

    plat::IDirect3DTexture9* neg1 = Load("ch01", &negative);
    plat::IDirect3DTexture9* neg2 = Load("ch01", &negative);
    EXPECT_EQ(neg1, neg2);
    // Each channel becomes 255 minus itself: 0x64, 0x96, 0xC8 (100, 150, 200) give 155, 105, 55,
    // which is 0x9B, 0x69, 0x37. The second load shares the texture; filtering it again would
    // bring the original colours back.
    EXPECT_EQ(Texel(neg1, 0, 0), 0xFF9B6937u) << "negated once, not undone";
    plat::IDirect3DTexture9* plain = Load("ch01");
    EXPECT_NE(plain, neg1);
    EXPECT_EQ(Texel(plain, 0, 0), 0xFF6496C8u);
    EXPECT_EQ(Load("ch01", &none), plain) << "an unknown kind is no filter";
    plat::IDirect3DTexture9* scaled = Load("ch01", &scale);
    // Red 100 * 2.0 = 200 (0xC8), green 150 * 0.5 = 75 (0x4B), and blue stays at 200.
    EXPECT_EQ(Texel(scaled, 1, 1), 0xFFC84BC8u);
    EXPECT_NE(Load("ch01", &otherScale), scaled) << "other gains, another texture";
    // The later loads of the same name, plain and scaled, must not have touched the texture
    // already handed out.
    EXPECT_EQ(Texel(neg1, 0, 0), 0xFF9B6937u);
}

TEST_F(TextureTest, WholeTextureIsFilteredWhateverItsSize) {
    // The texels checked include the first and the last, (1399, 799), so a filter that stopped at
    // some smaller fixed size would leave the old colour there.
    plat::IDirect3DTexture9* big = SolidTexture(1400, 800, 0xFF6496C8, "big");
    ColorFilterParams grey;
    grey.kind = FILTER_GREY;
    g_TextureControl.ApplyColorFilter(big, &grey);
    EXPECT_EQ(Texel(big, 0, 0), 0xFF8A8A8Au);
    EXPECT_EQ(Texel(big, 1399, 799), 0xFF8A8A8Au);
    EXPECT_EQ(Texel(big, 1300, 100), 0xFF8A8A8Au);
}

TEST_F(TextureTest, FullTableNeverGivesUpALiveSlot) {
    const auto previous = std::filesystem::current_path();
    // LOC_OVER_LIST.txt is looked for in folder_, so the working directory is moved there and put
    // back at the end of the test.
    std::filesystem::current_path(folder_);
    WritePng("late", 0xFF000000);
    std::vector<plat::IDirect3DTexture9*> made;
    // Names follow the index, t0 in slot 0 up to t99 in slot 99, which the dump and the slot
    // checks below rely on.
    for (int i = 0; i < kTextureSlotCount; ++i) {
        std::string name = "t";
        name += std::to_string(i);
        made.push_back(g_TextureControl.CreateTexture(device_, 4, 4, name.c_str()));
        ASSERT_NE(made.back(), nullptr);
    }
    auto boxes = plat::WinRecordedMessageBoxes();
    // The 100th creation still succeeds; the box only says that no slot is left after it.
    ASSERT_EQ(boxes.size(), 1u) << "the 100th fills the table";
    EXPECT_EQ(boxes[0].text, kNoFreeSlot);
    EXPECT_EQ(boxes[0].caption, "SYSTEM");

    plat::WinClearRecordedMessageBoxes();
    // One creation too many returns null, shows a different box and dumps the table to a file.
    EXPECT_EQ(g_TextureControl.CreateTexture(device_, 4, 4, "extra"), nullptr);
    boxes = plat::WinRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "LOC_OVER");
    std::ifstream dump(folder_ / "LOC_OVER_LIST.txt");
    std::string text((std::istreambuf_iterator<char>(dump)), std::istreambuf_iterator<char>());
    // rfind from position 0 tests for a prefix. The free index stays at 99, the last slot, and the
    // entries follow as slot:name with CR LF line ends.
    EXPECT_EQ(text.rfind("Index:99\r\n0:t0\r\n1:t1\r\n", 0), 0u) << text.substr(0, 40);
    EXPECT_NE(text.find("99:t99\r\n"), std::string::npos);

    plat::WinClearRecordedMessageBoxes();
    // A picture load on a full table also returns null, but with the box for no free slot and not
    // LOC_OVER.
    EXPECT_EQ(Load("late"), nullptr);
    boxes = plat::WinRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kNoFreeSlot);
    for (int i = 0; i < kTextureSlotCount; ++i) {
        EXPECT_EQ(g_TextureControl.GetSlot(i).texture, made[i]);
    }

    // Slot 42 is the only free one now, so the load has to search the table to find it.
    g_TextureControl.ReleaseTexture(made[42]);
    EXPECT_NE(Load("late"), nullptr) << "a freed slot is found again";
    EXPECT_EQ(g_TextureControl.GetSlot(42).name, "late");

    // A creation after the table was full takes a slot freed since, without a report.
    g_TextureControl.ReleaseTexture(made[7]);
    plat::WinClearRecordedMessageBoxes();
    plat::IDirect3DTexture9* again = g_TextureControl.CreateTexture(device_, 4, 4, "again");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(g_TextureControl.GetSlot(7).texture, again);
    EXPECT_EQ(g_TextureControl.GetSlot(42).name, "late") << "the live slot stays";
    boxes = plat::WinRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u) << "no LOC_OVER, only the box of the table filled again";
    EXPECT_EQ(boxes[0].text, kNoFreeSlot);
    std::filesystem::current_path(previous);
}

}  // namespace

namespace {

// The least dialog that the list needs. The ids 108 and 1003 must match the ones given to
// CreateDialogParamA and WinDialogListLines below.
constexpr std::array<plat::DialogControlTemplate, 1> kListControls = {
    {{plat::DialogControlKind::ListBox, 1003, plat::RECT{0, 0, 300, 300}, "", false}}};
constexpr std::array<plat::DialogTemplate, 1> kListTemplate = {
    {{108, "TextureList", 300, 300, 0, 0, kListControls}}};

plat::INT_PTR QuietProc(plat::HWND, plat::UINT, plat::WPARAM, plat::LPARAM) {
    return plat::TRUE;
}

// Adds a live dialog to the picture fixture. Headless mode is switched on before the dialog is
// created, and TearDown undoes the steps in reverse.
class TextureListTest : public TextureTest {
protected:
    void SetUp() override {
        TextureTest::SetUp();
        plat::RegisterDialogTemplates(kListTemplate);
        plat::WinSetHeadlessDialogs(true);
        dialog_ =
            plat::CreateDialogParamA(nullptr, plat::MAKEINTRESOURCEA(108), nullptr, QuietProc, 0);
        ASSERT_NE(dialog_, nullptr);
        g_TextureControl.SetDebugDialog(dialog_);
    }
    void TearDown() override {
        // Detached before the window goes, because g_TextureControl is global and would keep the
        // handle after this test.
        g_TextureControl.SetDebugDialog(nullptr);
        plat::DestroyWindow(dialog_);
        plat::WinSetHeadlessDialogs(false);
        TextureTest::TearDown();
    }
    // Refreshes first, since the list box holds the lines of the last refresh and not the current
    // table.
    std::vector<std::string> Lines() const {
        g_TextureControl.RefreshDebugList();
        return plat::WinDialogListLines(dialog_, 1003);
    }
    plat::HWND dialog_ = nullptr;
};

TEST_F(TextureListTest, OneLinePerHeldSlot) {
    WritePng("name", 0xFF112233);
    plat::IDirect3DTexture9* a = Load("name");
    Load("name");
    plat::IDirect3DTexture9* system =
        g_TextureControl.CreateSystemTexture(device_, 16, 16, nullptr);
    ASSERT_NE(system, nullptr);
    // The second load of "name" raised the count of slot 0 and added no line. The nameless system
    // texture ends in an empty name. Numbers are padded to three columns.
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"No.  0 : Count.  2 : name", "No.  1 : Count.  1 : "}));
    g_TextureControl.ReleaseTexture(a);
    g_TextureControl.ReleaseTexture(a);
    // An empty slot gives no line, and the remaining one keeps its slot number instead of moving
    // up.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"No.  1 : Count.  1 : "}));
    // A destroyed dialog is a dead handle: refreshing it does nothing.
    plat::DestroyWindow(dialog_);
    g_TextureControl.RefreshDebugList();
    EXPECT_TRUE(plat::WinDialogListLines(dialog_, 1003).empty());
}

}  // namespace
