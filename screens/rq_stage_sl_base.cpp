/*
 * Runs the shared part of a save and a load screen, with saveScreen_ choosing between them. Step
 * advances state_ each time it is called, building the screen first and then keeping the preview
 * in line with the hovered button. Clicks enter through ActivateButton, which acts at once or asks
 * a question first, and Answer later picks its action from state_. A write started by an overwrite
 * runs across Step calls, with pendingSlot_ carrying the target slot. List, details and saving
 * notice share one layer group, so redrawing the list wipes all three.
 */
#include "screens/rq_stage_sl_base.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/file/g_string.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "platform/core/debug_out.h"
#include "screens/rq_stage_sl_widgets.h"
#include "screens/rq_system_message_box.h"
#include "screens/stage_layers.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"

int32_t g_SaveLoadPage = 0;

using namespace sl_widgets;

namespace {

constexpr int32_t kDigitGroup = 118;
constexpr int32_t kPreviewGroup = 119;
constexpr int32_t kMarkerLayer = 5203;
// Digits take consecutive layer ids from here. With ten used rows a list needs 140 date digits and
// 30 row digits, and the details add 3, so ids up to 2792 are taken.
constexpr int32_t kDigitLayerBase = 2620;
constexpr int kClearedSlots = 101;  // the hundred user slots and the first auto-save

enum DigitSize { DIGIT_SMALL, DIGIT_MEDIUM, DIGIT_LARGE };

struct DigitCut {
    uint32_t w, h, srcY;
};
constexpr DigitCut kDigitCuts[3] = {{12, 21, 556}, {19, 26, 488}, {22, 38, 516}};

// Turns a row of the current page into a zero-based slot. With ten rows a page, row 7 on page 3 is
// slot 37.
int32_t SlotOfRow(int32_t row) {
    return CurrentPage() * RQStageSLBase::kRows + row;
}

bool IsUsed(int32_t slot) {
    return g_SysSave.GetSlotRecords()[slot].used != 0;
}

// The copy leaves out the terminator and relies on the zero fill for it, so a name must be shorter
// than 260 bytes.
void SetSheetName(std::array<char, 260>& to, const char* name) {
    to.fill('\0');
    std::memcpy(to.data(), name, std::strlen(name));
}

}  // namespace

// Slots outside the user pages, such as -1 for no save or an auto-save slot, fall back to page 0.
int32_t RQStageSLBase::PageOfSlot(int32_t slot) {
    return slot >= 0 && slot < kPages * kRows ? slot / kRows : 0;
}

// Return code 1 hides the button on both screens, while code 2 hides it on the load screen only.
bool RQStageSLBase::HasSwitchButton() const {
    return saveScreen_ ? returnCode_ != 1 : returnCode_ != 1 && returnCode_ != 2;
}

bool RQStageSLBase::HasTitleButton() const {
    return saveScreen_ || (returnCode_ != 1 && returnCode_ != 2);
}

// States not listed here, such as an open question or SL_LEAVING, do nothing, which freezes the
// preview and leaves the drawn layers alone.
bool RQStageSLBase::Step() {
    switch (state_) {
        case SL_BUILD:
            Build();
            UpdatePreview();
            break;
        case SL_IDLE:
            UpdatePreview();
            break;
        case SL_SAVING_SHOWN:
            if (saveScreen_) {
                state_ = SL_SAVING_WRITE;
            }
            break;
        case SL_SAVING_WRITE:
            if (!saveScreen_) {
                break;
            }
            if (!WriteSlot(pendingSlot_)) {
                EndSaving(false);
                break;
            }
            state_ = SL_SAVING_FINISH;
            // A finish that is already done is picked up in the same call; otherwise later calls
            // come back to this state and poll.
            [[fallthrough]];
        case SL_SAVING_FINISH:
            // A kill before the file has replaced the old one would lose the save: the notice
            // stays, with frames drawn, until the finish is done.
            if (saveScreen_ && !g_SysSave.IsWriteFinishing()) {
                EndSaving(ConfirmSlotWrite(pendingSlot_));
            }
            break;
        default:
            break;
    }
    return false;
}

// The sheet names come first because the buttons and digits are cut from buttonSheet_, and the
// page is set before the buttons because one tab is built as checked. The screen opens on the page
// of the last save.
void RQStageSLBase::Build() {
    SetSheetName(backgroundSheet_, saveScreen_ ? "spSave" : "spLoad");
    SetSheetName(buttonSheet_, saveScreen_ ? "spSaveButton" : "spLoadButton");
    g_SaveLoadPage = PageOfSlot(g_SysConfig.GetData().lastSavedSlot);
    ResetIds();
    BuildButtons();
    state_ = SL_IDLE;
    StandardOpening(backgroundSheet_.data());
    DrawSlotList();
}

void RQStageSLBase::BuildButtons() {
    const char* sheet = buttonSheet_.data();
    auto add = [&](int id, float x, float y, int w, int h, int srcX, int srcY, int check,
                   int group) {
        g_UserInterface.AddButton(id, x, y, w, h, srcX, srcY, sheet, check, group, 0, nullptr,
                                  false, 1.0, 0);
    };
    g_InputControl.ClearHotSpots();
    g_InputControl.ResetCursor();
    g_UserInterface.RemoveAll();
    if (HasSwitchButton()) {
        add(SL_SWITCH, 939, 670, 280, 40, 2, 200, -1, -1);
    }
    if (HasTitleButton()) {
        add(SL_TITLE, 500, 670, 280, 40, 2, 284, -1, -1);
    }
    for (int r = 0; r < kRows; ++r) {
        add(SL_ROW_FIRST + r, 36, static_cast<float>(70 + 58 * r), 329, 58, 2, 368, -1, -1);
    }
    const int32_t page = CurrentPage();
    // Tabs and delete buttons share this loop although the delete buttons belong to rows, so
    // kPages and kRows must stay equal. A delete button lies inside its row: row 0 spans y 70 to
    // 128 and its button y 102 to 118.
    for (int p = 0; p < kPages; ++p) {
        add(SL_TAB_FIRST + p, static_cast<float>(373 + 79 * p), 71, 64, 64, 66 * p + 2, 2,
            p == page ? 1 : 0, 0);
        add(SL_DELETE_FIRST + p, 120, static_cast<float>(102 + 58 * p), 57, 16, 2, 579, -1, -1);
    }
    g_UserInterface.Update(-1);
    add(SL_BACK, 61, 670, 280, 40, 566, 200, -1, -1);
    add(SL_DELETE_ALL, 939, 5, 280, 40, 284, 200, -1, -1);
    // Rebuilding replaces every button, so the lock has to be applied again. Callers therefore set
    // state_ before they rebuild.
    if (IsQuestion(state_)) {
        g_UserInterface.LockAll();
    }
    OnMouseMove();
}

// Draws the last decimal digit of the value, so callers may pass a whole number for the ones
// place. A medium 7 is cut at x 7 * 19 + 2 = 135. Each call uses up one layer id, and DrawSlotList
// starts the count again.
void RQStageSLBase::Digit(int32_t digit, float x, float y, int size) {
    const DigitCut& cut = kDigitCuts[size];
    // A damaged record can hold any byte: every digit is cut from inside the strip.
    const uint32_t d = static_cast<uint32_t>(digit % 10);
    CommitSheetLayer(kDigitLayerBase + digitCounter_, kDigitGroup, x, y, cut.w, cut.h,
                     d * cut.w + 2, cut.srcY, buttonSheet_.data());
    ++digitCounter_;
}

// Must run before ShowDetails, which continues the digit count from here; called the other way
// round, this would remove the details.
void RQStageSLBase::DrawSlotList() {
    g_2DLayerControl.RemoveGroup(kDigitGroup);
    digitCounter_ = 0;
    const int32_t page = CurrentPage();
    for (int r = 0; r < kRows; ++r) {
        g_FontControl.ClearText(r + 10);
        const SaveRecord& rec = g_SysSave.GetSlotRecords()[SlotOfRow(r)];
        if (rec.used == 0) {
            continue;
        }
        const float y = static_cast<float>(58 * r + 80);
        // The century is always drawn as 20 and the year adds its last two digits: both 25 and 125
        // give 2025. For minute 47, 47 / 10 draws the 4 and Digit reduces 47 itself to 7.
        const int32_t parts[6] = {rec.year, rec.month, rec.day, rec.hour, rec.minute, rec.second};
        Digit(2, 120, y, DIGIT_SMALL);
        Digit(0, 132, y, DIGIT_SMALL);
        const float xs[6] = {144, 180, 216, 252, 288, 324};
        for (int i = 0; i < 6; ++i) {
            Digit(parts[i] / 10, xs[i], y, DIGIT_SMALL);
            Digit(parts[i], xs[i] + 12, y, DIGIT_SMALL);
        }
    }
    for (int r = 0; r < kRows; ++r) {
        const int32_t n = page * kRows + r + 1;
        const float y = static_cast<float>(58 * r + 80);
        Digit(n / 100, 49, y, DIGIT_LARGE);
        Digit((n % 100) / 10, 71, y, DIGIT_LARGE);
        Digit(n % 10, 93, y, DIGIT_LARGE);
    }
    // The marker appears only on the page holding the last save. With ten rows a page, slot 37
    // puts it on page 3, row 7, at y 58 * 7 + 102 = 508.
    const int32_t last = g_SysConfig.GetData().lastSavedSlot;
    if (last >= 0 && last < kPages * kRows && last / kRows == page) {
        CommitSheetLayer(kMarkerLayer, kDigitGroup, 208,
                         static_cast<float>(58 * (last % kRows) + 102), 142, 16, 2, 615,
                         buttonSheet_.data());
    }
}

// A row and its delete button preview the same slot. Anything else under the cursor clears the
// preview and sets previousCursorId_ to -1, so the next row hovered is drawn afresh.
void RQStageSLBase::UpdatePreview() {
    if (!g_UserInterface.IsActive(hoveredId_)) {
        g_2DLayerControl.RemoveGroup(kPreviewGroup);
        DrawSlotList();
        previousCursorId_ = -1;
        return;
    }
    if (IsRow(hoveredId_) || IsDeleteButton(hoveredId_)) {
        const int32_t slot =
            SlotOfRow(IsRow(hoveredId_) ? hoveredId_ - SL_ROW_FIRST : hoveredId_ - SL_DELETE_FIRST);
        // Thumbnail and text are loaded only when the hovered id changes, not on every call. Code
        // that alters what is shown under a resting cursor must reset previousCursorId_ to force a
        // redraw.
        if (previousCursorId_ != hoveredId_) {
            DrawSlotList();
            if (IsUsed(slot)) {
                ShowThumbnail(slot);
                ShowDetails(slot);
            } else {
                g_2DLayerControl.RemoveGroup(kPreviewGroup);
            }
            previousCursorId_ = hoveredId_;
        }
        return;
    }
    g_2DLayerControl.RemoveGroup(kPreviewGroup);
    DrawSlotList();
    previousCursorId_ = -1;
}

void RQStageSLBase::ShowThumbnail(int32_t slot) {
    // Removing the group first drops the texture, so a picture just rewritten is read anew.
    g_2DLayerControl.RemoveGroup(kPreviewGroup);
    char name[32];
    // The file number is the zero-based slot, one less than the number on screen: slot 7 reads
    // pSaveThumb007 but is listed as 008.
    std::snprintf(name, sizeof(name), "pSaveThumb%03d", static_cast<int>(slot));
    LayerRecord r = ScreenLayer(2302, kPreviewGroup, 376, 156, 864, 486, 0, 0, 1280, 720);
    r.texture = g_TextureControl.LoadTexture(g_GraSystem.GetDevice(), name, false, nullptr);
    if (r.texture == nullptr) {
        r.texture =
            g_TextureControl.LoadTexture(g_GraSystem.GetDevice(), "pSaveThumbDef", true, nullptr);
    }
    g_2DLayerControl.SetLayer(r);
}

void RQStageSLBase::ShowDetails(int32_t slot) {
    const int32_t n = slot + 1;
    Digit(n / 100, 271, 12, DIGIT_MEDIUM);
    Digit((n % 100) / 10, 290, 12, DIGIT_MEDIUM);
    Digit(n % 10, 309, 12, DIGIT_MEDIUM);

    // A record in memory need not end its comment: only the comment's own 100 bytes are text,
    // and a lead byte cut off at the end would pull the next byte into its character.
    const auto& comment = g_SysSave.GetSlotRecords()[slot].comment;
    std::array<char, sizeof(comment) + 1> text{};
    size_t length = 0;
    while (length < comment.size() && comment[length] != '\0') {
        ++length;
    }
    // Walks whole characters and stops before a lead byte that has no partner. With 100 bytes used
    // and a lead byte at index 99, end stays 99 and that byte is dropped; the zeroed extra byte of
    // text ends the string.
    size_t end = 0;
    while (end < length) {
        if (GString::IsLeadByte(static_cast<uint8_t>(comment[end]))) {
            if (end + 1 >= length) {
                break;
            }
            end += 2;
        } else {
            ++end;
        }
    }
    // An empty comment, or one holding just a cut-off lead byte, leaves only the slot number on
    // show.
    if (end == 0) {
        return;
    }
    std::memcpy(text.data(), comment.data(), end);
    TextStyle style;
    RQFontControl::MakeTextStyle(style, 0xFFFFFFFF, 0xFF000000, 1, 272, 101, 700, 100, 0, 0, 24, 24,
                                 TEXTMODE_INSTANT);
    g_FontControl.ParseMarkup(text.data(), codes_, plain_, 24);
    g_FontControl.DrawText(style, codes_, kDigitGroup, plain_, glyphs_, 740, LAYER_TEXT_BASE, 12,
                           24, kDefaultFontName, 0, 0, 0, 0, 0, 0, 1);
}

// SL_LEAVING makes Step idle, so nothing is redrawn while the stage change is pending.
void RQStageSLBase::GoBack() {
    g_SysMain.RequestStage(returnCode_, LeaveCode(), false);
    state_ = SL_LEAVING;
    g_InputControl.ResetCursor();
    g_InputControl.ReleaseCode();
}

bool RQStageSLBase::WriteSlot(int32_t /*slot*/) {
    return false;  // only the save screen writes
}

bool RQStageSLBase::ConfirmSlotWrite(int32_t /*slot*/) {
    return false;
}

// Redrawing the list also removes the saving notice, which lies in the digit group. The failure
// notice comes last because it sets its own state, which SL_IDLE would otherwise overwrite.
void RQStageSLBase::EndSaving(bool saved) {
    pendingSlot_ = -1;
    OnMouseMove();
    DrawSlotList();
    state_ = SL_IDLE;
    if (!saved) {
        ShowWriteFailure();
    }
}

void RQStageSLBase::ActivateButton() {
    const int32_t id = hoveredId_;
    if (!g_UserInterface.Click(id)) {
        return;
    }
    // The range runs from the first delete button to the last row, so it depends on the delete ids
    // coming before the row ids.
    if (!(id >= SL_DELETE_FIRST && id < SL_ROW_FIRST + kRows) && id != DIALOG_YES) {
        g_UserInterface.Update(-1);
    }
    if (IsTab(id)) {
        // The tab id is stored directly as the page number, which holds only while tab ids start
        // at 0.
        if (id != g_SaveLoadPage) {
            g_SaveLoadPage = id;
            DrawSlotList();
        }
    } else if (IsDeleteButton(id)) {
        const int32_t slot = SlotOfRow(id - SL_DELETE_FIRST);
        if (IsUsed(slot)) {
            // Set before asking, because a false return from AskConfirm means no dialog click will
            // follow and Answer runs at once, reading this slot.
            pendingSlot_ = slot;
            if (!AskConfirm(CONFIRM_DELETE_SLOT, SL_ASK_DELETE_SLOT)) {
                Answer();
            }
        }
    } else if (IsRow(id)) {
        ActivateRow(SlotOfRow(id - SL_ROW_FIRST));
    } else if (id == SL_DELETE_ALL) {
        if (!AskConfirm(CONFIRM_DELETE_ALL, SL_ASK_DELETE_ALL)) {
            Answer();
        }
    } else if (id == SL_SWITCH) {
        SwitchScreen();
    } else if (id == SL_BACK) {
        GoBack();
    } else if (id == SL_TITLE) {
        if (!AskConfirm(CONFIRM_TO_TITLE, SL_ASK_TITLE)) {
            Answer();
        }
    } else if (id == DIALOG_YES) {
        g_SystemMessageBox.Close();
        Answer();
    } else if (id == DIALOG_NO) {
        AnswerNo();
    }
}

void RQStageSLBase::AnswerNo() {
    // Read before state_ is overwritten. After a notice, the reset cursor id makes the next
    // preview update draw again.
    const bool notice = state_ == SL_NOTICE_OPEN;
    g_SystemMessageBox.Close();
    state_ = SL_IDLE;
    RebuildUi();
    if (notice) {
        previousCursorId_ = -1;
    }
}

// Carries out the question that state_ names, so that state must still be in place when this is
// called. Successful deletions fall out to the shared return to idle; the failure paths return
// early to keep the notice state.
void RQStageSLBase::Answer() {
    switch (state_) {
        case SL_ASK_DELETE_ALL:
            if (!DeleteAll()) {
                ShowWriteFailure();
                return;
            }
            break;
        case SL_ASK_OVERWRITE:
            // Only the notice is put up here. The write waits for a later Step, which finds the
            // slot in pendingSlot_.
            CommitSheetLayer(2304, kDigitGroup, 371, 378, 490, 50, 2, 770, "spSave");
            state_ = SL_SAVING_WRITE;
            RebuildUi();
            return;
        case SL_ASK_DELETE_SLOT:
            if (!DeleteSlot()) {
                ShowWriteFailure();
                return;
            }
            break;
        case SL_ASK_TITLE: {
            int32_t code = 0;
            if (returnCode_ == STAGE_PLAY) {
                code = saveScreen_ ? LEAVE_SAVE_FROM_PLAY : LEAVE_LOAD_FROM_PLAY;
            } else {
                code = saveScreen_ ? LEAVE_SAVE_FROM_MAP : LEAVE_LOAD_FROM_MAP;
            }
            g_SysMain.RequestStage(STAGE_TITLE, code, false);
            state_ = SL_LEAVING;
            g_UserInterface.LockAll();
            ResetIds();
            return;
        }
        case SL_NOTICE_OPEN:
            // The notice only closes.
            previousCursorId_ = -1;
            break;
        default:
            break;
    }
    state_ = SL_IDLE;
    RebuildUi();
}

// Clears the records in memory, then writes the file. If that fails, the records and the three
// config values are put back, so memory again matches what was there before the call.
bool RQStageSLBase::DeleteAll() {
    SystemData& data = g_SysConfig.GetData();
    auto slots = g_SysSave.GetSlotRecords();
    const std::vector<SaveRecord> kept(slots.begin(), slots.begin() + kClearedSlots);
    const int32_t lastSaved = data.lastSavedSlot;
    const int32_t lastAuto = data.lastAutoSaveSlot;
    const int32_t autoNext = data.autoSaveNext;
    for (int s = 0; s < kClearedSlots; ++s) {
        g_SysSave.ClearSlot(s);
    }
    if (!g_SysSave.WriteFile()) {
        std::copy(kept.begin(), kept.end(), slots.begin());
        data.lastSavedSlot = lastSaved;
        data.lastAutoSaveSlot = lastAuto;
        data.autoSaveNext = autoNext;
        plat::OutputDebugStringA(
            "Delete all: mira_save.dat could not be written; the saves are kept. Check the free "
            "space and the rights of the program folder\n");
        return false;
    }
    // The config is written only after the save file has succeeded, so a failed deletion never
    // stores a config that has forgotten the saves.
    data.lastSavedSlot = -1;
    data.lastAutoSaveSlot = -1;
    data.autoSaveNext = 0;
    g_SysConfig.WriteFile();
    DrawSlotList();
    return true;
}

// Returns false only when the save file could not be written. pendingSlot_ is used up whatever the
// result, so a repeated call deletes nothing.
bool RQStageSLBase::DeleteSlot() {
    SystemData& data = g_SysConfig.GetData();
    const int32_t slot = pendingSlot_;
    pendingSlot_ = -1;
    if (slot < 0 || slot >= kPages * kRows) {
        return true;  // nothing to delete
    }
    SaveRecord& stored = g_SysSave.GetSlotRecords()[slot];
    // The copy is taken before clearing because stored refers to the live record. It is held on
    // the heap, which keeps a whole record off the stack.
    const auto kept = std::make_unique<SaveRecord>(stored);
    const int32_t lastSaved = data.lastSavedSlot;
    const int32_t lastAuto = data.lastAutoSaveSlot;
    const int32_t autoNext = data.autoSaveNext;
    if (data.lastSavedSlot == slot) {
        data.lastSavedSlot = -1;
    }
    if (data.lastAutoSaveSlot == slot) {
        data.lastAutoSaveSlot = -1;
    }
    g_SysSave.ClearSlot(slot);
    if (!g_SysSave.WriteFile()) {
        stored = *kept;
        data.lastSavedSlot = lastSaved;
        data.lastAutoSaveSlot = lastAuto;
        data.autoSaveNext = autoNext;
        plat::OutputDebugStringA(
            "Delete: mira_save.dat could not be written; the save is kept. Check the free space "
            "and the rights of the program folder\n");
        return false;
    }
    g_SysConfig.WriteFile();
    DrawSlotList();
    return true;
}

// The state is set before the rebuild, which reads it, and the message box opens last over the
// finished buttons.
void RQStageSLBase::ShowWriteFailure() {
    state_ = SL_NOTICE_OPEN;
    RebuildUi();
    g_SystemMessageBox.Open(CONFIRM_SAVE_FAILED);
}

// The leave code records both the screen being left and the stage it will return to, with any
// return code other than play or map counted as card select.
void RQStageSLBase::SwitchScreen() {
    int32_t code = 0;
    if (returnCode_ == STAGE_PLAY) {
        code = saveScreen_ ? LEAVE_SAVE_FROM_PLAY : LEAVE_LOAD_FROM_PLAY;
    } else if (returnCode_ == STAGE_MAP) {
        code = saveScreen_ ? LEAVE_SAVE_FROM_MAP : LEAVE_LOAD_FROM_MAP;
    } else {
        code = saveScreen_ ? LEAVE_SAVE_FROM_CARD_SELECT : LEAVE_LOAD_FROM_CARD_SELECT;
    }
    g_SysMain.RequestStage(saveScreen_ ? STAGE_LOAD : STAGE_SAVE, code, false);
    state_ = SL_LEAVING;
    g_InputControl.ResetCursor();
    g_InputControl.ReleaseCode();
}
