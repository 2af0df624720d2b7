// The message window: its sprites, the current line, the bar buttons and the choice texts.
#include "graphics/message/rq_sys_message.h"

#include <cstring>

#include "base/file/g_string.h"
#include "graphics/device/rq_gra_system.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/message/rq_sys_select.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"

// One translation unit, so the font control is constructed before the window that uses it.
RQFontControl g_FontControl;
RQSysMessage g_SysMessage;

namespace {

// "　", the full-width space in front of a speaker's name.
constexpr std::string_view kFullWidthSpace = "\x81\x40";
constexpr const char* kWindowSheet = "spMessageWindow";
constexpr const char* kButtonSheet = "spMessageWindowButton";
// With the default origin, a line without a speaker starts at 200 instead of 172.
constexpr float kNoSpeakerIndent = 28.0f;

struct WindowPiece {
    int32_t layer;
    float x;
    uint32_t width;
    uint32_t srcX;
    uint32_t srcY;
};
// The pieces join without a gap across 1280 pixels: 0 to 130, 130 to 1150 and 1150 to 1280. The
// middle piece has to stay on LAYER_MESSAGE_WINDOW, because ShowWindow and IsWindowVisible judge
// the whole window by that layer.
constexpr std::array<WindowPiece, 3> kWindowPieces{{
    {LAYER_MESSAGE_WINDOW, 130.0f, 1020, 2, 2},
    {LAYER_MESSAGE_WINDOW + 1, 0.0f, 130, 2, 205},
    {LAYER_MESSAGE_WINDOW + 2, 1150.0f, 130, 134, 205},
}};
constexpr float kWindowY = 509.0f;
constexpr uint32_t kWindowHeight = 201;

struct BarButton {
    int32_t id;
    float x;
    int32_t srcX;
    int32_t srcY;
    int32_t width;
    bool inReplay;
};
// Positions are fixed, 62 pixels apart, so a button left out in a replay leaves a gap and the
// others don't move. On the sheet the cells lie 64 pixels apart in two rows.
constexpr std::array<BarButton, 12> kBarButtons{{
    {BAR_SAVE, 451, 2, 2, 62, false},
    {BAR_LOAD, 513, 66, 2, 62, false},
    {BAR_CONFIG, 575, 130, 2, 62, true},
    {BAR_SOUND, 637, 194, 2, 62, true},
    {BAR_SKIP, 699, 258, 2, 62, true},
    {BAR_AUTO, 761, 322, 2, 62, true},
    {BAR_VOICE, 823, 386, 2, 62, true},
    {BAR_LOG, 885, 2, 104, 62, true},
    {BAR_FLOW, 947, 66, 104, 62, false},
    {BAR_DICWORD, 1009, 130, 104, 62, false},
    {BAR_TITLE, 1071, 194, 104, 62, true},
    {BAR_HIDE, 1133, 258, 104, 32, true},
}};
constexpr float kBarY = 520.0f;
constexpr int32_t kBarHeight = 32;

RQStage* CurrentStage() {
    const int index = g_SysMain.GetStageIndex();
    if (index < 0 || index >= STAGE_COUNT) {
        return nullptr;
    }
    return g_SysMain.GetStage(index);
}

int32_t CurrentPlayMode() {
    RQStage* stage = CurrentStage();
    return stage != nullptr ? stage->GetPlayMode() : -1;
}

// -1 stands for no stage. It can't equal kPlayStateLogPage, which is 16, so CreateButtons still
// builds the bar then.
int32_t CurrentPlayState() {
    RQStage* stage = CurrentStage();
    return stage != nullptr ? stage->GetPlayState() : -1;
}

// A string_view must not be built from a null pointer, so null becomes an empty view here.
std::string_view View(const char* s) {
    return s != nullptr ? std::string_view(s) : std::string_view();
}

LayerColor WindowColor() {
    return {255.0f, 255.0f, 255.0f, static_cast<float>(g_SysConfig.GetData().windowOpacity)};
}

}  // namespace

// Counts whole characters until the next one would pass 999 bytes or a NUL turns up. With n at 998
// a two-byte character would need 1000 bytes, so the copy ends there and the terminator takes its
// place; half a character would garble the end of the line.
void CutText(std::string_view text, std::span<char, kTextLimit> out) {
    size_t n = 0;
    while (n < text.size()) {
        const auto b = static_cast<uint8_t>(text[n]);
        if (b == 0) {
            break;
        }
        // A lead byte that ends the text has no partner and counts as one byte, which keeps the
        // copy inside the view.
        const size_t length = GString::IsLeadByte(b) && n + 1 < text.size() ? 2 : 1;
        if (n + length > kTextLimit - 1) {
            break;
        }
        n += length;
    }
    std::memcpy(out.data(), text.data(), n);
    out[n] = '\0';
}

const char* MessageFaceName() {
    const auto& field = g_SysConfig.GetData().fontName;
    if (field[0] == '\0' || std::memchr(field.data(), '\0', field.size()) == nullptr) {
        return nullptr;
    }
    return field.data();
}

RQSysMessage::~RQSysMessage() {
    ClearBacklog();
}

void RQSysMessage::Init() {
    ClearBacklog();
    g_FontNameCount = 0;
    plat::HDC dc = plat::GetDC(nullptr);
    // With no family name given, the enumeration reports one font of each installed family to the
    // callback. It needs a device context, which has to be released afterwards.
    plat::EnumFontFamiliesA(dc, nullptr, CollectFontFamily, 0);
    plat::ReleaseDC(nullptr, dc);
}

// Records the line first, then builds the screen string apart from it, so the backlog keeps the
// text uncut and without the marks added here. A speaker A gives the space, "A@m" and the text; no
// speaker gives the space, "@n" and the text. currentText_ and hadSpeaker_ keep the result for
// RedrawMessage.
void RQSysMessage::ShowMessage(const char* voice, const char* name, const char* text) {
    const std::string_view nameView = View(name);
    const std::string_view textView = View(text);
    const bool speaker = !nameView.empty();
    Push(View(voice), speaker ? std::string(kFullWidthSpace) + std::string(nameView) : "",
         textView);

    std::string composed(kFullWidthSpace);
    if (speaker) {
        composed.append(nameView).append("@m");
    } else {
        composed.append("@n");
    }
    composed.append(textView);
    CutText(composed, currentText_);
    hadSpeaker_ = speaker;

    // A text block shows all its lines within one step, before the play screen gets to clear
    // anything: without this each line would be drawn over the one before, ruby included.
    g_FontControl.ClearText(GROUP_MESSAGE_TEXT);
    g_FontControl.ClearText(kRubySlot);

    const int32_t playMode = CurrentPlayMode();
    const int32_t mode = playMode == PLAYMODE_SKIP || g_SysConfig.GetData().textSpeed == 1
                             ? TEXTMODE_INSTANT
                             : TEXTMODE_TYPING;
    const int32_t cursor = playMode == PLAYMODE_AUTO || playMode == PLAYMODE_SKIP ? 0 : 1;
    DrawCurrentText(mode, cursor);
}

// Needs currentText_ and hadSpeaker_ to be set already. ParseMarkup has to run first, because it
// fills codes_ and plain_ for DrawText. Choice and backlog texts use the same member buffers, so
// their contents don't outlast the next text.
void RQSysMessage::DrawCurrentText(int32_t mode, int32_t showCursor) {
    TextStyle style;
    RQFontControl::MakeTextStyle(style, 0xFFFFFFFFu, 0xFF000000u, 1,
                                 hadSpeaker_ ? originX_ : originX_ + kNoSpeakerIndent, originY_,
                                 500.0f, 100.0f, 0.0f, 16.0f, 30.0f, 30.0f, mode);
    g_FontControl.ParseMarkup(currentText_.data(), codes_, plain_, 30);
    g_FontControl.DrawText(style, codes_, GROUP_MESSAGE_TEXT, plain_, glyphs_, wrapWidth_,
                           LAYER_TEXT_BASE, 15, 30, MessageFaceName(), showCursor, 0, 0, 0, 0, 0,
                           1);
}

// While choices are shown the text slots are left alone and only the bar is rebuilt, which puts
// the choices up again. With no current line, as after ClearBacklog, the text is cleared and the
// bar stays as it is.
void RQSysMessage::RedrawMessage() {
    if (g_SysSelect.GetShownCount() <= 0) {
        g_FontControl.ClearText(GROUP_MESSAGE_TEXT);
        g_FontControl.ClearText(kRubySlot);
        if (currentText_[0] == '\0') {
            return;
        }
        // Where the line stands comes from how it was shown, not from searching its text for
        // "@m", which a speakerless line may hold itself.
        DrawCurrentText(TEXTMODE_INSTANT, 1);
    }
    CreateButtons(0);
}

void RQSysMessage::CreateWindowSprites() {
    g_2DLayerControl.RemoveGroup(GROUP_MESSAGE_WINDOW);
    for (const WindowPiece& piece : kWindowPieces) {
        LayerRecord r;
        r.layer = piece.layer;
        r.group = GROUP_MESSAGE_WINDOW;
        r.x = piece.x;
        r.y = kWindowY;
        r.width = piece.width;
        r.height = kWindowHeight;
        r.srcX = piece.srcX;
        r.srcY = piece.srcY;
        r.srcWidth = piece.width;
        r.srcHeight = kWindowHeight;
        r.color = WindowColor();
        r.alpha = 1.0f;
        r.visible = 1;
        r.texture =
            g_TextureControl.LoadTexture(g_GraSystem.GetDevice(), kWindowSheet, true, nullptr);
        g_2DLayerControl.SetLayer(r);
    }
}

// Only 1 creates missing sprites and rebuilds the bar. Any other nonzero value merely makes
// existing pieces visible, and 0 hides them without touching the buttons.
void RQSysMessage::ShowWindow(int32_t show) {
    const LayerRecord* main = g_2DLayerControl.GetLayer(LAYER_MESSAGE_WINDOW);
    if (main->texture == nullptr && show == 1) {
        CreateWindowSprites();
        CreateButtons(0);
        return;
    }
    for (const WindowPiece& piece : kWindowPieces) {
        LayerRecord* r = g_2DLayerControl.GetLayer(piece.layer);
        if (r->inUse == 0) {
            continue;
        }
        r->visible = show != 0 ? 1 : 0;
        r->color = WindowColor();
        g_2DLayerControl.SetLayer(*r);
    }
    if (show == 1) {
        CreateButtons(0);
    }
}

bool RQSysMessage::IsWindowVisible() const {
    return g_2DLayerControl.GetLayer(LAYER_MESSAGE_WINDOW)->visible != 0;
}

// Rebuilds the controls from nothing. wordListOn reaches BAR_DICWORD alone; the other buttons are
// given -1 in its place.
void RQSysMessage::CreateButtons(int32_t wordListOn) {
    // Leaves before anything is cleared, so the one-entry backlog view keeps its controls.
    if (CurrentPlayState() == kPlayStateLogPage) {
        return;
    }
    g_InputControl.ClearHotSpots();
    g_UserInterface.RemoveAll();
    const SaveRecord* record = g_SysSave.GetCurrentRecord();
    const bool replay = record->replayScene > 0 || record->endingListNo > 0;
    for (const BarButton& b : kBarButtons) {
        if (replay && !b.inReplay) {
            continue;
        }
        const bool radio = b.id == BAR_DICWORD;
        g_UserInterface.AddButton(b.id, b.x, kBarY, b.width, kBarHeight, b.srcX, b.srcY,
                                  kButtonSheet, radio ? wordListOn : -1, radio ? 0 : -1, 0, nullptr,
                                  false, 1.0, 0);
    }
    g_UserInterface.Update(-1);
    // The hot spots and controls of the whole screen were cleared above, so choices that are on
    // show have to be set up again.
    if (g_SysSelect.GetShownCount() > 0) {
        g_SysSelect.ShowChoices();
    }
}

// Empty text returns before drawing and doesn't clear what the slot holds. currentText_ isn't
// touched, so the story line can still be redrawn afterwards.
void RQSysMessage::DrawChoiceText(int32_t mark, const char* text, int32_t x, int32_t y) {
    if (text == nullptr || text[0] == '\0') {
        return;
    }
    // The chosen colour is the ARGB value as stored: a light blue-violet.
    TextStyle style;
    RQFontControl::MakeTextStyle(style, mark < 0 ? 0xFFFFFFFFu : 0xFF8888FFu, 0xFF000000u, 1,
                                 static_cast<float>(x), static_cast<float>(y), 512.0f, 40.0f, 0.0f,
                                 3.0f, 30.0f, 30.0f, TEXTMODE_INSTANT);
    g_FontControl.ParseMarkup(text, codes_, plain_, 0);
    g_FontControl.DrawText(style, codes_, GROUP_CHOICE_TEXT, plain_, glyphs_, 898, LAYER_TEXT_BASE,
                           15, 30, nullptr, 0, 0, 0, 0, 0, 0, 1);
}
