/*
 * Runs the settings screen as a state machine on top of RQStage. Step finds the stored font,
 * builds the widgets and then, while idle, refreshes the help strip and the knobs. OnInputPressed
 * routes input by state_ to the sliders, the dialog keys or the normal keys, and Activate acts on
 * hoveredId_, whether the pointer or the cursor keys set it. Handlers change the shared SystemData
 * in place, and lit buttons and knob positions are derived from it again. BuildButtons locks the
 * widgets according to state_, so state_ has to be right before a rebuild.
 */
#include "screens/rq_stage_config.h"

#include <algorithm>
#include <cstring>

#include "base/file/g_string.h"
#include "graphics/device/rq_gra_system.h"
#include "graphics/font/rq_font_control.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/texture/rq_texture_control.h"
#include "platform/text/cp932.h"
#include "screens/rq_system_message_box.h"
#include "screens/stage_layers.h"
#include "system/data/rq_sys_config.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"

namespace {

constexpr const char* kButtonSheet = "spConfigButton";
constexpr const char* kHelpSheet = "spconfigMessage";
constexpr const char* kShortcutSheet = "spshortcutkey";
constexpr const char* kBackground = "spConfig";
constexpr int kSheetGroup = 113;

// One button of an on/off pair. srcX and srcY pick its picture on kButtonSheet; the size is the
// same for the whole table and is given in BuildButtons.
struct RadioDef {
    int32_t id;
    float x, y;
    int srcX, srcY;
    int group;
};
// Both buttons of a pair carry the same group number. A new pair also needs entries in
// PairPartner, in the lit test of BuildButtons, in Activate and in both cursor-move switches.
constexpr std::array<RadioDef, 16> kRadios{{
    {CFG_WINDOW, 58, 85, 2, 2, 0},
    {CFG_FULL_SCREEN, 268, 85, 198, 2, 0},
    {CFG_EFFECTS_ON, 58, 170, 394, 2, 1},
    {CFG_EFFECTS_INSTANT, 268, 170, 590, 2, 1},
    {CFG_SKIP_ALL, 58, 255, 786, 2, 2},
    {CFG_SKIP_READ, 268, 255, 2, 167, 2},
    {CFG_AFTER_CHOICE_GO, 58, 340, 198, 167, 3},
    {CFG_AFTER_CHOICE_STOP, 268, 340, 394, 167, 3},
    {CFG_MOVIES_ON, 58, 425, 590, 167, 5},
    {CFG_MOVIES_OFF, 268, 425, 786, 167, 5},
    {CFG_VOICE_STOPS, 698, 340, 590, 167, 7},
    {CFG_VOICE_PLAYS_ON, 908, 340, 786, 167, 7},
    {CFG_BACKLOG_LIST, 698, 425, 2, 332, 6},
    {CFG_BACKLOG_PAGES, 908, 425, 198, 332, 6},
    {CFG_CONFIRM_ON, 698, 510, 394, 332, 4},
    {CFG_CONFIRM_OFF, 908, 510, 590, 332, 4},
}};

// A button without an on/off state, added with group -1. It carries its own size because these
// differ, and top is handed through to AddButton.
struct PushDef {
    int32_t id;
    float x, y;
    int w, h, srcX, srcY;
    bool top;
};
// The font rows 53-56 are 30 pixels apart, the same pitch DrawFontList uses for the names, so the
// two have to be moved together. The sample box has no case in Activate, so clicking it changes
// nothing; it is here to be hovered for its help row.
constexpr std::array<PushDef, 11> kPushes{{
    {CFG_SAMPLE_BOX, 704, 92, 456, 38, 10, 746, false},
    {53, 719, 182, 426, 28, 284, 581, true},
    {54, 719, 212, 426, 28, 284, 581, true},
    {55, 719, 242, 426, 28, 284, 581, true},
    {56, 719, 272, 426, 28, 284, 581, true},
    {CFG_LIST_UP, 1166, 173, 62, 62, 848, 497, false},
    {CFG_LIST_DOWN, 1166, 247, 62, 62, 912, 497, false},
    {CFG_RESET, 939, 5, 280, 40, 2, 497, false},
    {CFG_BACK, 61, 670, 280, 40, 284, 497, false},
    {CFG_SHORTCUTS, 500, 670, 280, 40, 566, 497, false},
    {CFG_VOLUME, 939, 670, 280, 40, 2, 581, false},
}};

struct SliderDef {
    int32_t id;
    int x, y;
};
// Only the places differ between sliders. BuildButtons gives each a track 514 pixels wide, equal
// to kConfigSliderSteps, so one knob step is one pixel.
constexpr std::array<SliderDef, 3> kSliders{{
    {CFG_TEXT_SPEED, 76, 520},
    {CFG_AUTO_WAIT, 76, 605},
    {CFG_OPACITY, 716, 605},
}};

struct LabelDef {
    int32_t id;
    float x, y;
    int w;
};
// The labels are added as buttons so that hovering one yields an id for kHelpRows. Activate has no
// case for them, so a click has no effect on the settings.
constexpr std::array<LabelDef, 13> kLabels{{
    {67, 37, 55, 109},
    {68, 37, 140, 109},
    {69, 37, 225, 148},
    {70, 37, 310, 277},
    {78, 37, 395, 158},
    {71, 37, 481, 241},
    {72, 37, 567, 320},
    {73, 679, 56, 159},
    {74, 679, 141, 161},
    {79, 679, 310, 158},
    {75, 679, 395, 286},
    {76, 679, 480, 170},
    {77, 679, 566, 316},
}};

// The help rows, by hovered id: {id, row}.
constexpr std::array<std::array<int16_t, 2>, 40> kHelpRows{{
    {67, 0},  {0, 1},   {1, 2},   {68, 3},  {3, 4},   {4, 5},   {69, 6},  {5, 7},
    {6, 8},   {70, 9},  {7, 10},  {8, 11},  {79, 12}, {9, 13},  {10, 14}, {48, 15},
    {20, 16}, {71, 16}, {25, 17}, {72, 17}, {73, 18}, {74, 18}, {52, 19}, {75, 21},
    {16, 22}, {17, 23}, {76, 24}, {18, 25}, {19, 26}, {35, 27}, {77, 27}, {45, 28},
    {47, 29}, {49, 30}, {78, 31}, {11, 32}, {12, 33}, {-1, -1}, {-1, -1}, {-1, -1},
}};

// The count is held between 0 and the size of g_FontNames, so an index below it is inside the
// array even if the global count is off.
int FontCount() {
    return std::clamp(g_FontNameCount, 0, static_cast<int>(g_FontNames.size()));
}

// A list position taken into 0..n-1 from either side; n must be above 0.
int Wrap(int i, int n) {
    // In C++ the remainder keeps the sign of i, so a second step is needed: for i = -1 and n = 5,
    // -1 % 5 is -1, adding 5 gives 4, and 4 % 5 stays 4. For i = 7 the steps give 2, 7 and again
    // 2.
    return ((i % n) + n) % n;
}

// The other button of an on/off pair.
int32_t PairPartner(int32_t id) {
    constexpr std::array<std::array<int32_t, 2>, 8> kPairs{
        {{0, 1}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {16, 17}, {18, 19}}};
    for (const auto& [a, b] : kPairs) {
        if (id == a || id == b) {
            return id == a ? b : a;
        }
    }
    // An id that belongs to no pair comes back unchanged, so a cursor move based on it stays put.
    return id;
}

// There is no range check here. Callers pass an index below FontCount; the -1 that FontRowIndex
// returns for an empty list would turn into a huge size_t, which is why they test the count first.
const char* FontName(int index) {
    return g_FontNames[static_cast<size_t>(index)].GetText();
}

// Returns a reference to the shared settings, so an assignment through it takes effect at once and
// needs no separate store step.
SystemData& Data() {
    return g_SysConfig.GetData();
}

int Truncate(double v) {
    return static_cast<int>(v);
}

// Shared by the list rows and the sample. The name is used twice: parsed as the text to show, and
// passed to DrawText again beside the font size.
void DrawName(const char* name, int32_t slot, float x, float y, float size, int32_t wrapWidth,
              int32_t fontWidth, int32_t fontHeight, int32_t singleLine) {
    // Static: the code stream and glyph placements are too large for the stack of a handler.
    static std::array<uint16_t, kTextLimit> codes{};
    // These buffers are shared by all calls and refilled by each ParseMarkup, so DrawName must not
    // be entered again before it returns.
    static std::array<char, kTextLimit> plain{};
    static std::array<GlyphPlacement, kTextLimit> glyphs{};
    TextStyle style;
    RQFontControl::MakeTextStyle(style, 0xFF222222u, 0xFFFFFFFFu, 1, x, y, 500.0f, 100.0f, 0.0f,
                                 0.0f, size, size, TEXTMODE_INSTANT);
    g_FontControl.ParseMarkup(name, codes, plain, 0);
    g_FontControl.DrawText(style, codes, slot, plain, glyphs, wrapWidth, 3500, fontWidth,
                           fontHeight, name, 0, 0, 0, 0, 0, singleLine, 1);
}

}  // namespace

// The scale is reversed: 0 sits at the right end (514) and 200 at the left end (0). A value of 50
// gives 0.75 * 514 = 385.5, cut to 385.
int TextSpeedToKnob(int32_t value) {
    return Truncate((1.0 - std::clamp(value, 0, 200) / 200.0) * kConfigSliderSteps);
}
// One pixel is worth less than one unit here, so the fraction lost in the knob position does not
// lower the value: knob 385 gives about 50.2, which is cut back to 50.
int32_t KnobToTextSpeed(int knob) {
    return Truncate((1.0 - knob / static_cast<double>(kConfigSliderSteps)) * 200.0);
}
int AutoWaitToKnob(int32_t value) {
    return Truncate((1.0 - std::clamp(value, 0, 50) / 50.0) * kConfigSliderSteps);
}
// One unit covers about ten pixels, so neighbouring knob positions share a value. Knob 300 gives
// about 20.8 and stores 20, and the next PlaceKnobs then moves the knob to 308, the place for 20.
int32_t KnobToAutoWait(int knob) {
    return Truncate((1.0 - knob / static_cast<double>(kConfigSliderSteps)) * 50.0);
}
// Unlike the other two sliders this one is not reversed: 0 is at the left end and 255 at the
// right.
int OpacityToKnob(int32_t value) {
    return Truncate(std::clamp(value, 0, 255) / 255.0 * kConfigSliderSteps);
}
// Both directions round down, so a round trip can lose one: 128 becomes knob 258, and 258 / 514 *
// 255 is about 127.996, which is cut to 127. Do not read a knob back unless the player moved it.
int32_t KnobToOpacity(int knob) {
    return Truncate(knob / static_cast<double>(kConfigSliderSteps) * 255.0);
}

// Ids from 53 to 59 share one row and are answered before the table is searched, so they need no
// entries there.
int ConfigHelpRow(int32_t id) {
    if (id >= CFG_FONT_ROW_FIRST && id <= 59) {
        return 20;
    }
    for (const auto& [key, row] : kHelpRows) {
        // The table ends in filler entries with key -1. The test for key >= 0 keeps an id of -1,
        // meaning nothing hovered, from matching them.
        if (key == id && key >= 0) {
            return row;
        }
    }
    return -1;
}

// The whole buffer is cleared first, so the rest after the name is zero and a null name leaves an
// empty string. For the same reason name must not point into dest.
void CopyFaceName(std::span<char> dest, const char* name) {
    if (dest.empty()) {
        return;
    }
    std::fill(dest.begin(), dest.end(), '\0');
    if (name == nullptr) {
        return;
    }
    const size_t cap = dest.size() - 1;
    size_t at = 0;
    while (name[at] != '\0') {
        const bool lead = GString::IsLeadByte(static_cast<uint8_t>(name[at]));
        // A lead byte followed by the terminator counts as one byte; taking two would step over
        // the terminator and read past the end of name.
        const size_t len = lead && name[at + 1] != '\0' ? 2 : 1;
        // Stops before a character that does not fit whole. With a 4-byte dest, cap is 3: the
        // first two-byte character is copied, the second would need 4 bytes, so the result is 2
        // bytes and zeros.
        if (at + len > cap) {
            break;
        }
        std::memcpy(dest.data() + at, name + at, len);
        at += len;
    }
}

RQStageConfig::RQStageConfig() {
    CopyFaceName(backgroundName_, kBackground);
}

// The list is a ring, so with fewer fonts than rows the names repeat: with 2 fonts and listTop_ at
// 1, rows 0-3 give 1, 0, 1, 0.
int RQStageConfig::FontRowIndex(int row) const {
    const int n = FontCount();
    return n == 0 ? -1 : Wrap(listTop_ + row, n);
}

// The first call of an entry does lookup and build together through the fallthrough; later calls
// in the idle state only refresh the help. In the other states a step does nothing.
bool RQStageConfig::Step() {
    switch (state_) {
        case CONFIG_LOOKUP:
            FindFontIndex();
            chosenFace_.fill('\0');
            state_ = CONFIG_BUILD;
            [[fallthrough]];
        case CONFIG_BUILD: {
            CopyFaceName(backgroundName_, kBackground);
            BuildButtons();
            // The old reference is given back before the sheet is loaded again, so a repeated
            // build holds one reference and not two.
            ReleaseHelpSheet();
            helpSheet_ =
                g_TextureControl.LoadTexture(g_GraSystem.GetDevice(), kHelpSheet, true, nullptr);
            ResetIds();
            g_InputControl.ResetCursor();
            OnMouseMove();
            state_ = CONFIG_IDLE;
            StandardOpening(backgroundName_.data());
            // The stored name is rewritten in the list's own spelling, so the file keeps it as
            // the font enumeration reports it.
            listTop_ = 0;
            // The comparison ignores case. When no installed face matches, the stored name is left
            // as it is and the list starts at its first entry.
            const int n = FontCount();
            for (int i = 0; i < n; ++i) {
                if (plat::lstrcmpiA(FontName(i), Data().fontName.data()) == 0) {
                    CopyFaceName(Data().fontName, FontName(i));
                    listTop_ = i;
                    break;
                }
            }
            DrawFontList();
            DrawFontSample(listTop_);
            break;
        }
        case CONFIG_IDLE:
            ShowHelp();
            break;
        default:
            break;
    }
    return false;
}

// Throws away the hot spots and widgets and makes them again from SystemData, so it can also be
// used to correct buttons that no longer match the settings. Knobs, labels and the locks of the
// current state are restored too.
void RQStageConfig::BuildButtons() {
    g_InputControl.ClearHotSpots();
    g_UserInterface.RemoveAll();
    const SystemData& d = Data();
    // Tells whether a button starts lit. Apart from the screen pair, the two tests of a pair are
    // exact opposites, so whatever value is stored lights exactly one of them.
    auto on = [&](int32_t id) {
        switch (id) {
            case CFG_WINDOW:
                return d.screenMode == 0;
            case CFG_FULL_SCREEN:
                return d.screenMode == 1;
            case CFG_EFFECTS_ON:
                return d.effectSetting == 0;
            case CFG_EFFECTS_INSTANT:
                return d.effectSetting != 0;
            case CFG_SKIP_ALL:
                return d.skipUnread != 0;
            case CFG_SKIP_READ:
                return d.skipUnread == 0;
            case CFG_AFTER_CHOICE_GO:
                return d.skipAfterChoice == 1;
            case CFG_AFTER_CHOICE_STOP:
                return d.skipAfterChoice != 1;
            case CFG_MOVIES_ON:
                return d.movieSetting == 1;
            case CFG_MOVIES_OFF:
                return d.movieSetting != 1;
            case CFG_VOICE_STOPS:
                return d.keepVoice == 0;
            case CFG_VOICE_PLAYS_ON:
                return d.keepVoice != 0;
            case CFG_BACKLOG_LIST:
                return d.backlogView == 0;
            case CFG_BACKLOG_PAGES:
                return d.backlogView != 0;
            case CFG_CONFIRM_ON:
                return d.confirmDialogs == 1;
            case CFG_CONFIRM_OFF:
                return d.confirmDialogs != 1;
            default:
                return false;
        }
    };
    for (const RadioDef& r : kRadios) {
        g_UserInterface.AddButton(r.id, r.x, r.y, 194, 53, r.srcX, r.srcY, kButtonSheet,
                                  on(r.id) ? 1 : 0, r.group, 0, nullptr, false, 1.0, 0);
    }
    for (const PushDef& p : kPushes) {
        g_UserInterface.AddButton(p.id, p.x, p.y, p.w, p.h, p.srcX, p.srcY, kButtonSheet, -1, -1, 0,
                                  nullptr, p.top, 1.0, 0);
    }
    for (const SliderDef& s : kSliders) {
        g_UserInterface.AddSlider(s.id, s.x, s.y, 514, 32, 452, 817, kConfigSliderSteps,
                                  kButtonSheet, 19, 32, 976, 497);
    }
    PlaceKnobs();
    for (const LabelDef& l : kLabels) {
        g_UserInterface.AddButton(l.id, l.x, l.y, l.w, 29, 452, 817, kButtonSheet, -1, -1, 0,
                                  nullptr, false, 1.0, 0);
    }
    g_UserInterface.Update(-1);
    // A rebuild has just removed the sheet's own button, so it is locked and added here again in
    // the way ShowShortcutSheet does it.
    if (state_ == CONFIG_SHEET) {
        g_UserInterface.LockAll();
        g_UserInterface.AddButton(DIALOG_YES, 61, 670, 280, 40, 2, 722, kShortcutSheet, -1, -1, 0,
                                  nullptr, true, 1.0, 0);
    } else if (state_ == CONFIG_RESET_ASKED) {
        g_UserInterface.LockAll();
    }
}

// Moves the knobs to match the stored values. ShowHelp calls it on each idle step, so a change
// made by key, drag or reset shows without extra work at the place that made it.
void RQStageConfig::PlaceKnobs() {
    const SystemData& d = Data();
    g_UserInterface.SetValue(CFG_TEXT_SPEED, TextSpeedToKnob(d.textSpeed));
    g_UserInterface.SetValue(CFG_AUTO_WAIT, AutoWaitToKnob(d.autoSpeed));
    g_UserInterface.SetValue(CFG_OPACITY, OpacityToKnob(d.windowOpacity));
}

// When no face matches, listTop_ keeps its former value; DrawFontList brings it into range before
// using it.
void RQStageConfig::FindFontIndex() {
    const int n = FontCount();
    for (int i = 0; i < n; ++i) {
        if (plat::lstrcmpiA(FontName(i), Data().fontName.data()) == 0) {
            listTop_ = i;
            return;
        }
    }
}

void RQStageConfig::DrawFontList() {
    for (int g = 70; g <= 75; ++g) {
        g_2DLayerControl.RemoveGroup(g);
    }
    const int n = FontCount();
    if (n == 0) {
        listTop_ = 0;
        return;
    }
    // StepList may leave listTop_ below 0 or past the end, and this is where it comes back into
    // 0..n-1. The count must be known to be above 0 by now, since Wrap divides by it.
    listTop_ = Wrap(listTop_, n);
    for (int k = 0; k < kConfigFontRows; ++k) {
        DrawName(FontName(FontRowIndex(k)), kConfigFontRowSlot + k, 719.0f,
                 210.0f + 30.0f * static_cast<float>(k), 28.0f, 360, 14, 28, 1);
    }
}

// The old sample is cleared before the count is tested, so an empty font list leaves the box blank
// instead of showing a stale name.
void RQStageConfig::DrawFontSample(int index) {
    g_FontControl.ClearText(kConfigFontSampleSlot);
    const int n = FontCount();
    if (n == 0) {
        return;
    }
    DrawName(FontName(Wrap(index, n)), kConfigFontSampleSlot, 715.0f, 126.0f, 30.0f, 620, 15, 30,
             0);
}

// The old strip is removed on each call, so it disappears when nothing with a help row is hovered.
// The knobs are placed before the early return because they must follow the settings whether or
// not there is help to show.
void RQStageConfig::ShowHelp() {
    g_2DLayerControl.RemoveGroup(kConfigHelpGroup);
    PlaceKnobs();
    const int row = ConfigHelpRow(hoveredId_);
    if (row < 0) {
        return;
    }
    // Rows on the help sheet are 26 pixels apart, 24 of them shown, starting at 2: row 20 is taken
    // from y = 20 * 26 + 2 = 522.
    CommitSheetLayer(kConfigHelpLayer, kConfigHelpGroup, 260, 15, 500, 24, 2,
                     static_cast<uint32_t>(row * 26 + 2), kHelpSheet);
}

void RQStageConfig::Activate() {
    // A copy is taken because the work below can reset hoveredId_, while the switch and the Update
    // calls still need the id that was activated.
    const int32_t id = hoveredId_;
    const bool slider = id == CFG_TEXT_SPEED || id == CFG_AUTO_WAIT || id == CFG_OPACITY;
    // Enter on a slider picked with the arrows must not take the value from wherever the mouse
    // happens to rest: only a click on the slider itself moves its knob.
    if (slider && !ClickedInsideHotSpot(id)) {
        return;
    }
    if (!g_UserInterface.Click(id)) {
        return;
    }
    g_UserInterface.Update(-1);
    SystemData& d = Data();
    const int list = FontCount();
    switch (id) {
        case CFG_WINDOW:
        case CFG_FULL_SCREEN:
            if (id == CFG_WINDOW) {
                g_SysMain.SetWindowed(true);
            } else {
                g_SysMain.SetFullScreen(true);
            }
            // A switch that did not happen leaves the pair showing the mode still in effect.
            if (d.screenMode != id) {
                BuildButtons();
            }
            break;
        case CFG_EFFECTS_ON:
            d.effectSetting = 0;
            break;
        case CFG_EFFECTS_INSTANT:
            d.effectSetting = 2;
            break;
        case CFG_SKIP_ALL:
            d.skipUnread = 1;
            break;
        case CFG_SKIP_READ:
            d.skipUnread = 0;
            break;
        case CFG_AFTER_CHOICE_GO:
            d.skipAfterChoice = 1;
            break;
        case CFG_AFTER_CHOICE_STOP:
            d.skipAfterChoice = 0;
            break;
        case CFG_VOICE_STOPS:
            d.keepVoice = 0;
            break;
        case CFG_VOICE_PLAYS_ON:
            d.keepVoice = 1;
            break;
        case CFG_MOVIES_ON:
            d.movieSetting = 1;
            break;
        case CFG_MOVIES_OFF:
            d.movieSetting = 0;
            break;
        case CFG_BACKLOG_LIST:
            d.backlogView = 0;
            break;
        case CFG_BACKLOG_PAGES:
            d.backlogView = 1;
            break;
        case CFG_CONFIRM_ON:
            d.confirmDialogs = 1;
            break;
        case CFG_CONFIRM_OFF:
            d.confirmDialogs = 0;
            break;
        case CFG_TEXT_SPEED:
            d.textSpeed = KnobToTextSpeed(g_UserInterface.GetValue(id));
            break;
        case CFG_AUTO_WAIT:
            d.autoSpeed = KnobToAutoWait(g_UserInterface.GetValue(id));
            break;
        case CFG_OPACITY:
            d.windowOpacity = static_cast<uint8_t>(KnobToOpacity(g_UserInterface.GetValue(id)));
            break;
        case CFG_RESET:
            // When AskConfirm returns false the reset runs straight away. Otherwise the answer
            // arrives later as DIALOG_YES or DIALOG_NO, handled further down.
            if (!AskConfirm(CONFIRM_RESET_SETTINGS, CONFIG_RESET_ASKED)) {
                PerformReset();
            }
            break;
        case CFG_BACK:
            GoBack();
            break;
        case CFG_SHORTCUTS:
            ShowShortcutSheet();
            break;
        case CFG_VOLUME:
            OpenVolume();
            break;
        case 53:
        case 54:
        case 55:
        case 56:
            // With no fonts FontRowIndex returns -1, which must not reach FontName.
            if (list > 0) {
                const int index = FontRowIndex(id - CFG_FONT_ROW_FIRST);
                CopyFaceName(chosenFace_, FontName(index));
                CopyFaceName(d.fontName, FontName(index));
                DrawFontSample(index);
                g_UserInterface.Update(id);
            }
            break;
        case CFG_LIST_UP:
        case CFG_LIST_DOWN:
            if (list > 0) {
                StepList(id == CFG_LIST_UP ? -1 : 1);
                g_UserInterface.Update(id);
            }
            break;
        case DIALOG_YES:
            // The same id closes the shortcut sheet and confirms the reset, so state_ decides
            // which is meant. It is set to idle before RebuildUi, because BuildButtons would
            // otherwise lock the widgets and put the sheet's button back.
            if (state_ == CONFIG_SHEET) {
                state_ = CONFIG_IDLE;
                RebuildUi();
            } else {
                g_SystemMessageBox.Close();
                PerformReset();
            }
            ResetIds();
            break;
        case DIALOG_NO:
            AnswerBoxNo(CONFIG_IDLE);
            break;
        default:
            break;
    }
}

// Scrolls the names only; the stored font and the sample stay as they are until a row is
// activated. Steps larger than the list are fine: from 0 with 2 fonts, -3 wraps to 1.
void RQStageConfig::StepList(int delta) {
    if (FontCount() == 0) {
        return;
    }
    listTop_ += delta;
    DrawFontList();
}

void RQStageConfig::DragSlider() {
    // Under the question or the sheet the knobs are locked; re-reading them would only shift
    // the stored value through the truncating round trip.
    if (state_ == CONFIG_SHEET || state_ == CONFIG_RESET_ASKED) {
        return;
    }
    // Cleared first and set again only at the end, so dragging_ is 1 just when this call took a
    // value from a slider. OnMouseMove passes that on to PointerMove.
    dragging_ = 0;
    const int32_t code = g_InputControl.GetCode();
    if (code != INPUT_LEFT_CLICK && code != INPUT_DRAG) {
        return;
    }
    SystemData& d = Data();
    switch (hoveredId_) {
        case CFG_TEXT_SPEED:
            d.textSpeed = KnobToTextSpeed(g_UserInterface.GetValue(hoveredId_));
            break;
        case CFG_AUTO_WAIT:
            d.autoSpeed = KnobToAutoWait(g_UserInterface.GetValue(hoveredId_));
            break;
        case CFG_OPACITY:
            d.windowOpacity =
                static_cast<uint8_t>(KnobToOpacity(g_UserInterface.GetValue(hoveredId_)));
            break;
        default:
            return;
    }
    dragging_ = 1;
}

void RQStageConfig::ShowShortcutSheet() {
    g_UserInterface.LockAll();
    LayerRecord r{};
    r.layer = kConfigSheetLayer;
    r.group = kSheetGroup;
    r.width = 1280;
    r.height = 720;
    r.srcWidth = 1280;
    r.srcHeight = 720;
    r.color = {255.0f, 255.0f, 255.0f, 0.0f};
    // The layer starts fully transparent and is registered before FadeInLayer is asked to bring it
    // in by its layer number.
    r.alpha = 0.0f;
    r.visible = 1;
    r.texture =
        g_TextureControl.LoadTexture(g_GraSystem.GetDevice(), kShortcutSheet, true, nullptr);
    g_2DLayerControl.SetLayer(r);
    g_2DLayerControl.FadeInLayer(kConfigSheetLayer, 1);
    // From here on input goes to HandleDialogKey, and Step no longer refreshes the help strip.
    state_ = CONFIG_SHEET;
    g_UserInterface.AddButton(DIALOG_YES, 61, 670, 280, 40, 2, 722, kShortcutSheet, -1, -1, 0,
                              nullptr, true, 1.0, 0);
}

void RQStageConfig::PerformReset() {
    SystemData& d = Data();
    d.keepVoice = 0;
    g_SysMain.SetWindowed(false);
    g_SysConfig.SetDefaults();
    g_SysConfig.CheckFontName();
    // The lookup follows the calls that work on the stored settings, so it searches for the name
    // now in effect. Both drawing calls then depend on the listTop_ it sets.
    FindFontIndex();
    DrawFontList();
    DrawFontSample(listTop_);
    // Must come before the rebuild: BuildButtons locks the widgets while state_ is
    // CONFIG_RESET_ASKED.
    state_ = CONFIG_IDLE;
    RebuildUi();
    // Written at once, as every writer of the system data does, so a crash cannot bring back
    // half of the old settings.
    g_SysConfig.WriteFile();
}

// Setting the pointer to null makes a second call harmless, so both the build step and Leave can
// call this without checking first.
void RQStageConfig::ReleaseHelpSheet() {
    if (helpSheet_ != nullptr) {
        g_TextureControl.ReleaseTexture(helpSheet_);
        helpSheet_ = nullptr;
    }
}

// The common way out for GoBack and OpenVolume. The help sheet is given back here, and the build
// step of the next entry loads it again.
void RQStageConfig::Leave(int target, int code) {
    ReleaseHelpSheet();
    LeaveFor(target, code, CONFIG_LEAVING);
}

void RQStageConfig::GoBack() {
    g_SysConfig.WriteFile();
    Leave(returnCode_, LEAVE_CONFIG);
}

// The leave code records which screen the settings were opened from. A return target other than
// the title or the map counts as play.
void RQStageConfig::OpenVolume() {
    const int code = returnCode_ == STAGE_TITLE ? LEAVE_CONFIG_FROM_TITLE
                     : returnCode_ == STAGE_MAP ? LEAVE_CONFIG_FROM_MAP
                                                : LEAVE_CONFIG_FROM_PLAY;
    Leave(STAGE_SOUND, code);
}

void RQStageConfig::OnMouseMove() {
    PointerMove(CONFIG_LEAVING, dragging_ == 1);
}

// Input is ignored once the screen is leaving. A drag is passed on before the state tests because
// DragSlider checks for the sheet and the question itself; keys are handled only in the dialog and
// idle states.
void RQStageConfig::OnInputPressed(int32_t code) {
    if (state_ == CONFIG_LEAVING) {
        return;
    }
    const int32_t gated = GateInput(code);
    if (gated == INPUT_NONE) {
        return;
    }
    if (gated == INPUT_DRAG) {
        DragSlider();
    } else if (state_ == CONFIG_SHEET || state_ == CONFIG_RESET_ASKED) {
        HandleDialogKey();
    } else if (state_ == CONFIG_IDLE) {
        HandleKey();
    }
}

void RQStageConfig::OnInputReleased() {
    EndDrag(dragging_);
}

void RQStageConfig::HandleKey() {
    const int32_t code = g_InputControl.GetCode();
    switch (code) {
        case INPUT_LEFT_CLICK:
        case plat::VK_RETURN:
            Activate();
            break;
        case INPUT_RIGHT_CLICK:
        case plat::VK_ESCAPE:
            GoBack();
            break;
        case plat::VK_PRIOR:
        case plat::VK_NEXT:
            // A page is three of the four rows, so one name stays in view: in a list of ten, a
            // page down from rows 0-3 shows 3-6.
            StepList(code == plat::VK_PRIOR ? -3 : 3);
            g_InputControl.ReleaseCode();
            break;
        case INPUT_WHEEL_UP:
        case INPUT_WHEEL_DOWN:
            StepList(code == INPUT_WHEEL_UP ? -1 : 1);
            g_InputControl.ReleaseCode();
            break;
        case plat::VK_LEFT:
        case plat::VK_RIGHT:
            MoveLeftRight(code == plat::VK_RIGHT);
            break;
        case plat::VK_UP:
        case plat::VK_DOWN:
            MoveUpDown(code == plat::VK_DOWN);
            break;
        case 'F':
        case 'W':
            SwitchDisplayForKey(code, true);
            break;
        case 'V':
            OpenVolume();
            break;
        default:
            HoverFromPointer();
            break;
    }
}

void RQStageConfig::HandleDialogKey() {
    switch (DialogKey(g_InputControl.GetCode(), false)) {
        case BoxKey::Activate:
            Activate();
            break;
        case BoxKey::AnswerNo:
            AnswerBoxNo(CONFIG_IDLE);
            break;
        case BoxKey::Other:
            break;
    }
}

// With no cursor yet, the first press only places it on the first button. On a pair it moves to
// the other button without changing the setting, which takes Enter; on a slider it changes the
// stored value by one and the cursor stays.
void RQStageConfig::MoveLeftRight(bool right) {
    if (cursorId_ < 0) {
        cursorId_ = 0;
        hoveredId_ = 0;
        g_UserInterface.Update(0);
        return;
    }
    SystemData& d = Data();
    const int32_t old = cursorId_;
    int32_t next = old;
    switch (old) {
        case 0:
        case 1:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 16:
        case 17:
        case 18:
        case 19:
            next = PairPartner(old);
            break;
        // The three bottom buttons form a ring: right goes from back to shortcuts to volume and
        // round to back, and left goes the other way.
        case CFG_BACK:
            next = right ? CFG_SHORTCUTS : CFG_VOLUME;
            break;
        case CFG_SHORTCUTS:
            next = right ? CFG_VOLUME : CFG_BACK;
            break;
        case CFG_VOLUME:
            next = right ? CFG_BACK : CFG_SHORTCUTS;
            break;
        case CFG_TEXT_SPEED:
            // The fastest text is at the right end of the track.
            if (right && d.textSpeed > 0) {
                --d.textSpeed;
            } else if (!right && d.textSpeed < 200) {
                ++d.textSpeed;
            }
            break;
        case CFG_AUTO_WAIT:
            if (right && d.autoSpeed > 0) {
                --d.autoSpeed;
            } else if (!right && d.autoSpeed < 50) {
                ++d.autoSpeed;
            }
            break;
        case CFG_OPACITY:
            if (right && d.windowOpacity < 255) {
                ++d.windowOpacity;
            } else if (!right && d.windowOpacity > 0) {
                --d.windowOpacity;
            }
            break;
        default:
            break;
    }
    // Done after the switch so that a slider step shows at once.
    PlaceKnobs();
    cursorId_ = next;
    previousCursorId_ = old;
    hoveredId_ = cursorId_;
    g_UserInterface.Update(cursorId_);
}

// The moves form one ring down the left side, through back and reset, the font rows and list
// arrows, then voice, backlog, confirm, opacity and volume, and back to the top. A pair is entered
// at its selected button, so these targets are worked out from the settings first. The shortcuts
// button is reached only sideways.
void RQStageConfig::MoveUpDown(bool down) {
    const SystemData& d = Data();
    const int32_t screen = d.screenMode == 1 ? CFG_FULL_SCREEN : CFG_WINDOW;
    const int32_t effects = d.effectSetting == 0 ? CFG_EFFECTS_ON : CFG_EFFECTS_INSTANT;
    const int32_t skipping = d.skipUnread != 0 ? CFG_SKIP_ALL : CFG_SKIP_READ;
    const int32_t afterChoice =
        d.skipAfterChoice == 1 ? CFG_AFTER_CHOICE_GO : CFG_AFTER_CHOICE_STOP;
    const int32_t voice = d.keepVoice == 0 ? CFG_VOICE_STOPS : CFG_VOICE_PLAYS_ON;
    const int32_t backlog = d.backlogView == 0 ? CFG_BACKLOG_LIST : CFG_BACKLOG_PAGES;
    const int32_t confirm = d.confirmDialogs == 1 ? CFG_CONFIRM_ON : CFG_CONFIRM_OFF;
    const int32_t old = cursorId_;
    // The movies pair has no selected button for a byte other than 0 or 1: the cursor stays.
    const int32_t movies = d.movieSetting == 1   ? CFG_MOVIES_ON
                           : d.movieSetting == 0 ? CFG_MOVIES_OFF
                                                 : old;
    int32_t next = old;
    if (old < 0) {
        next = down ? screen : CFG_VOLUME;
    } else {
        switch (old) {
            case 0:
            case 1:
            case 2:
                next = down ? effects : CFG_VOLUME;
                break;
            case 3:
            case 4:
                next = down ? skipping : screen;
                break;
            case 5:
            case 6:
                next = down ? afterChoice : effects;
                break;
            case 7:
            case 8:
                next = down ? movies : skipping;
                break;
            case 11:
            case 12:
                next = down ? CFG_TEXT_SPEED : afterChoice;
                break;
            case CFG_TEXT_SPEED:
                next = down ? CFG_AUTO_WAIT : movies;
                break;
            case CFG_AUTO_WAIT:
                next = down ? CFG_BACK : CFG_TEXT_SPEED;
                break;
            case CFG_BACK:
            case CFG_SHORTCUTS:
                next = down ? CFG_RESET : CFG_AUTO_WAIT;
                break;
            case CFG_RESET:
                next = down ? 53 : CFG_BACK;
                break;
            case 53:
                next = down ? 54 : CFG_RESET;
                break;
            case 54:
            case 55:
                // Relies on the font row ids being consecutive: 54 goes to 55 or 53.
                next = down ? old + 1 : old - 1;
                break;
            case 56:
                next = down ? CFG_LIST_UP : 55;
                break;
            case CFG_LIST_UP:
                next = down ? CFG_LIST_DOWN : 56;
                break;
            case CFG_LIST_DOWN:
                next = down ? voice : CFG_LIST_UP;
                break;
            case 9:
            case 10:
                next = down ? backlog : CFG_LIST_DOWN;
                break;
            case 16:
            case 17:
                next = down ? confirm : voice;
                break;
            case 18:
            case 19:
                next = down ? CFG_OPACITY : backlog;
                break;
            case CFG_OPACITY:
                next = down ? CFG_VOLUME : confirm;
                break;
            case CFG_VOLUME:
                next = down ? screen : CFG_OPACITY;
                break;
            default:
                break;
        }
    }
    cursorId_ = next;
    previousCursorId_ = old;
    // hoveredId_ follows the cursor so that Enter and the help strip act on the control just
    // reached, as if the pointer were on it.
    hoveredId_ = cursorId_;
    g_UserInterface.Update(cursorId_);
}
