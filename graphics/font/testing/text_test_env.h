// Test fixture of the text services: the graphics fixture (headless device, manual clock, empty
// layer and texture tables) plus the fixed-metrics face as message font, default system data, an
// empty backlog and ruby table, and a play screen whose mode and state the test chooses.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/device/testing/graphics_test_env.h"
#include "graphics/font/rq_font_control.h"
#include "graphics/message/rq_sys_message.h"
#include "platform/d3d/d3dx9.h"
#include "platform/gdi/testing/gdi_test_face.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"

// Tests set the two fields through the fixture's stage_, and code that asks the current stage sees
// them at once. Both start at -1 in each test, since every test gets a new fixture.
class FakeStage : public RQStage {
public:
    int32_t GetPlayMode() override { return mode; }
    int32_t GetPlayState() override { return state; }
    int32_t mode = -1;
    int32_t state = -1;
};

// Defaults for the arguments of Draw, so a test sets only the field it is about.
struct DrawOptions {
    int32_t slot = 0;
    int32_t wrap = 898;
    int32_t fontWidth = 15;
    int32_t fontHeight = 30;
    const char* face = plat::kFixedTestFace;
    int32_t showCursor = 0;
    int32_t maxLines = 0;
    int32_t clipTop = 0;
    int32_t delayOverride = 0;
    int32_t noLineCount = 0;
    int32_t singleLine = 0;
    int32_t hang = 1;
    // Goes to ParseMarkup, where it sets the ruby width per base character; DrawText does not
    // receive it.
    int32_t rubyWidth = 30;
};

class TextTest : public GraphicsTest {
protected:
    // The base fixture comes first because the calls below work on its device and tables. The face
    // and the text speed are written after the reset so that they stand over the defaults.
    void SetUp() override {
        GraphicsTest::SetUp();
        ASSERT_TRUE(plat::InstallFixedTestFace(std::filesystem::temp_directory_path().string()));
        g_SysConfig.ResetToFirstStart();
        SetMessageFace(plat::kFixedTestFace);
        g_SysConfig.GetData().textSpeed = 30;
        *g_SysSave.GetCurrentRecord() = SaveRecord{};
        g_SysMessage.SetMeasuring(false);
        g_SysMessage.ClearBacklog();
        g_FontControl.ClearText(0);
        g_InputControl.ClearHotSpots();
        g_UserInterface.RemoveAll();
        // The global table now holds a pointer to a fixture member, so TearDown has to take it out
        // again.
        g_SysMain.SetStage(STAGE_PLAY, &stage_);
        g_SysMain.SetStageIndex(STAGE_PLAY);
    }

    // Clears the globals that the next test would otherwise inherit. The base goes last, so
    // widgets and text are removed while its device and layer table still exist.
    void TearDown() override {
        g_UserInterface.RemoveAll();
        g_InputControl.ClearHotSpots();
        // Must happen before the fixture is destroyed, or the global would keep a dangling
        // pointer.
        g_SysMain.SetStage(STAGE_PLAY, nullptr);
        g_SysMain.SetStageIndex(0);
        g_SysMessage.SetMeasuring(false);
        g_SysMessage.ClearBacklog();
        g_FontControl.ClearText(0);
        g_SysConfig.ResetToFirstStart();
        GraphicsTest::TearDown();
    }

    // The field is zeroed and at most size - 1 bytes are copied, so it stays terminated and a
    // longer name is cut.
    static void SetMessageFace(const char* face) {
        auto& field = g_SysConfig.GetData().fontName;
        field.fill('\0');
        std::strncpy(field.data(), face, field.size() - 1);
    }

    // A w x h PNG of one colour at "cg\<name>.png" in a fresh program folder.
    void WritePng(const std::string& name, uint32_t argb, uint32_t w = 8, uint32_t h = 8) {
        // Only the first picture of a test makes the folder; later ones join it there.
        if (folder_.empty()) {
            MakeProgramFolder();
        }
        plat::IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(plat::D3DXCreateTexture(device_, w, h, 1, 0, plat::D3DFMT_A8R8G8B8,
                                          plat::D3DPOOL_MANAGED, &t),
                  plat::D3D_OK);
        Fill(t, [argb](uint32_t, uint32_t) { return argb; });
        const std::string path = (folder_ / "cg" / (name + ".png")).string();
        ASSERT_EQ(plat::D3DXSaveTextureToFileA(path.c_str(), plat::D3DXIFF_PNG, t, nullptr),
                  plat::D3D_OK);
        t->Release();
    }

    // The sheets of the message window, its bar and the backlog list.
    void WriteSheets() {
        for (const char* sheet :
             {"spMessageWindow", "spMessageWindowButton", "spBackLog", "spBackLogButton"}) {
            WritePng(sheet, 0xFF202020u);
        }
    }

    // The widget ids in use (not the parts of a widget), in table order.
    static std::vector<int> WidgetIds() {
        std::vector<int> ids;
        for (int i = 0; i < g_UserInterface.GetCount(); ++i) {
            const WidgetRecord& r = g_UserInterface.GetRecord(i);
            // The table also holds slots out of use, and a widget's parts have records of their
            // own, so both are filtered out.
            if (r.used != 0 && r.part == 0) {
                ids.push_back(r.id);
            }
        }
        return ids;
    }

    // Returns the first match in table order, or nullptr when no widget in use has the id, so
    // callers check before reading.
    static const WidgetRecord* Widget(int id) {
        for (int i = 0; i < g_UserInterface.GetCount(); ++i) {
            const WidgetRecord& r = g_UserInterface.GetRecord(i);
            if (r.used != 0 && r.part == 0 && r.id == id) {
                return &r;
            }
        }
        return nullptr;
    }

    static TextStyle Style(float x = 100.0f, float y = 100.0f, int32_t mode = TEXTMODE_INSTANT,
                           uint8_t shadow = 0) {
        TextStyle s;
        // Opaque white text over an opaque black shadow colour. The shadow argument is 0 unless
        // the test passes another value.
        RQFontControl::MakeTextStyle(s, 0xFFFFFFFFu, 0xFF000000u, shadow, x, y, 500.0f, 100.0f,
                                     0.0f, 16.0f, 30.0f, 30.0f, mode);
        return s;
    }

    // Parsing has to come first, since DrawText reads the codes and plain text it leaves in the
    // fixture. The next Draw reuses all three arrays, so a test looks at codes_, plain_ and
    // glyphs_ before drawing again.
    int32_t Draw(const std::string& text, const TextStyle& style, const DrawOptions& o = {}) {
        g_FontControl.ParseMarkup(text.c_str(), codes_, plain_, o.rubyWidth);
        return g_FontControl.DrawText(style, codes_, o.slot, plain_, glyphs_, o.wrap,
                                      LAYER_TEXT_BASE, o.fontWidth, o.fontHeight, o.face,
                                      o.showCursor, o.maxLines, o.clipTop, o.delayOverride,
                                      o.noLineCount, o.singleLine, o.hang);
    }

    // The layers in use of a group, by number.
    static std::vector<const LayerRecord*> Group(int32_t group) {
        std::vector<const LayerRecord*> out;
        // Numbers are scanned in ascending order, so the result is also in drawing order, bottom
        // first.
        for (int32_t n = 0; n < LAYER_COUNT; ++n) {
            const LayerRecord* r = g_2DLayerControl.GetLayer(n);
            // The group alone is not enough, because a record out of use may still carry one.
            if (r->inUse != 0 && r->group == group) {
                out.push_back(r);
            }
        }
        return out;
    }

    // Gives the record whether or not the layer is in use, so a test checks inUse where that
    // matters.
    static const LayerRecord& Layer(int32_t n) { return *g_2DLayerControl.GetLayer(n); }

    FakeStage stage_;
    std::array<uint16_t, kTextLimit> codes_{};
    std::array<char, kTextLimit> plain_{};
    std::array<GlyphPlacement, kTextLimit> glyphs_{};
};

// Shift-JIS bytes of the characters the text tests use.
#define SJ_KAN "\x8a\xbf"                      // 漢
#define SJ_JI "\x8e\x9a"                       // 字
#define SJ_KA "\x82\xa9"                       // か
#define SJ_N "\x82\xf1"                        // ん
#define SJ_JI2 "\x82\xb6"                      // じ
#define SJ_MARU "\x81\x42"                     // 。
#define SJ_OPEN "\x81\x75"                     // 「
#define SJ_CLOSE "\x81\x76"                    // 」
// The trail byte is 0x40, the same as "@", so a scan that ignores lead bytes would take it for the
// start of markup.
#define SJ_SPACE "\x81\x40"                    // 　
// One literal of three double-byte characters, six bytes in all.
#define SJ_SENTAKU "\x91\x49\x91\xf0\x81\x46"  // 選択：
