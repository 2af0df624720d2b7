/*
 * Shows a scrolling list of words with numbers and new marks, and a picture for the chosen word.
 * Step builds the widgets once on entry and then refreshes the highlights on each idle step, while
 * input handlers scroll, choose or leave. Scrollbar value, list row and word index are tied
 * together by WordAtRow, which drawing, clicking and marking share. The kept scroll value and the
 * chosen word are members, so they outlive a rebuild of the widgets.
 */
#include "screens/rq_stage_dicword.h"

#include <algorithm>

#include "graphics/anime/rq_sys_anime.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "scenario/define/rq_sce_system.h"
#include "screens/stage_sprite.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"

namespace {

// Row buttons use their row number as id, so these ids must stay above the last row.
constexpr int32_t kPageUp = 151;
constexpr int32_t kPageDown = 152;
constexpr int32_t kScroll = 153;
constexpr int32_t kBack = 154;

// An index outside the seen table counts as 0, unmet. State 1 is met but not yet looked at, and 2
// is looked at.
int32_t WordState(int32_t n) {
    return n >= 0 && n < kWordSeenCount ? g_SysConfig.GetData().wordSeen[static_cast<size_t>(n)]
                                        : 0;
}

}  // namespace

bool RQStageDicword::Step() {
    switch (state_) {
        case STATE_START:
        case STATE_BUILD:
            // Set only around this call, so BuildList can tell entering the screen from a rebuild
            // while it is open.
            entryBuild_ = true;
            BuildButtons();
            entryBuild_ = false;
            ResetIds();
            g_InputControl.ResetCursor();
            OnMouseMove();
            state_ = STATE_IDLE;
            StandardOpening("pItemList");
            break;
        case STATE_IDLE:
            Decorate();
            break;
        default:
            break;
    }
    return false;
}

void RQStageDicword::LoadEntries() {
    // Limits the count to the capacity, and a negative count becomes 0. The loop and the index
    // checks below rely on this number.
    entryCount_ = std::clamp(g_SceSystem.GetWordCount(), 0, kWordCapacity);
    const auto table = g_SceSystem.GetWordTable();
    entries_.assign(static_cast<size_t>(entryCount_), ListEntry{});
    for (int32_t i = 0; i < entryCount_; ++i) {
        ListEntry& e = entries_[static_cast<size_t>(i)];
        const WordEntry& w = table[static_cast<size_t>(i)];
        if (WordState(i) >= 1) {
            const char* word = w.word.GetText();
            const char* picture = w.explanation.GetText();
            e.text = word != nullptr ? word : "";
            e.picture = picture != nullptr ? picture : "";
        } else {
            // Unmet words get a placeholder text and keep an empty picture, so choosing one shows
            // nothing.
            e.text = kUnmetText;
        }
        e.index = i;
    }
}

int32_t RQStageDicword::GetScrollValue() const {
    return g_UserInterface.GetValue(kScroll);
}

// Maps a row to a word, or -1 for an empty row. Value 0 shows the end of the list: with 100
// entries and 20 rows, row 0 is word 80, and at value 80 it is word 0. A list shorter than the
// window fills the lowest rows.
int32_t RQStageDicword::WordAtRow(int32_t r) const {
    const int32_t n = entryCount_ - kRows - GetScrollValue() + r;
    return r >= 0 && r < kRows && n >= 0 && n < entryCount_ ? n : -1;
}

int32_t RQStageDicword::GetSelectedRow() const {
    if (chosenWord_ < 0) {
        return -1;
    }
    // The inverse of WordAtRow, without its range check: a chosen word scrolled out of view gives
    // a negative row or one past the last, so callers must test it.
    return chosenWord_ - (entryCount_ - kRows - GetScrollValue());
}

void RQStageDicword::BuildButtons() {
    g_InputControl.ClearHotSpots();
    g_UserInterface.RemoveAll();
    // Comes after RemoveAll, which drops the old scrollbar, and creates the new one that the row
    // mapping reads.
    BuildList();
    for (int32_t r = 0; r < kRows; ++r) {
        g_UserInterface.AddButton(r, 77, static_cast<float>(28 * r + 77), 326, 28, 2, 842, kSheet,
                                  -1, -1, 0, nullptr, false, 1.0, 0);
    }
    g_UserInterface.AddButton(kPageUp, 403, 76, 32, 36, 860, 249, kSheet, -1, -1, 0, nullptr, false,
                              1.0, 0);
    g_UserInterface.AddButton(kPageDown, 403, 600, 32, 36, 860, 324, kSheet, -1, -1, 0, nullptr,
                              false, 1.0, 0);
    g_UserInterface.AddButton(kBack, 61, 670, 280, 40, 2, 49, kSheet, -1, -1, 0, nullptr, false,
                              1.0, 0);
}

void RQStageDicword::BuildList() {
    LoadEntries();
    const int32_t steps = GetSteps();
    const int record = g_UserInterface.AddScrollbar(kScroll, 402, 130, 32, 460, 757, 277, steps,
                                                    kSheet, 460, 0.0f, -10);
    g_UserInterface.SetScrollArrows(record, 32, 10, 860, 227);
    // The choice may date from an earlier visit, so it is dropped if the list no longer reaches
    // it.
    if (chosenWord_ >= entryCount_) {
        chosenWord_ = -1;
    }
    if (!entryBuild_) {
        // A display switch keeps what the player scrolled to and chose, and the picture.
        g_UserInterface.SetValue(kScroll, std::clamp(keptValue_, 0, steps - 1));
    } else if (steps == 1) {
        // A short list keeps its choice from the last visit; the leave took the picture away.
        g_UserInterface.SetValue(kScroll, 0);
        if (chosenWord_ >= 0) {
            ShowWord(chosenWord_);
        }
    } else {
        // The word the story registered last, kept inside the list whatever the record holds.
        const int32_t w = std::clamp(g_SysSave.GetCurrentRecord()->lastWord, 0, entryCount_ - 1);
        // Scrolls so the word is in the top row where possible. With 100 entries, 20 rows and 81
        // steps, word 30 gives 50, which puts it in row 0; word 95 gives 0, the end of the list,
        // where it is in row 15.
        const int32_t value = w <= 0 ? steps - 1 : std::max(steps - w, 1) - 1;
        g_UserInterface.SetValue(kScroll, value);
        chosenWord_ = w;
        ShowWord(w);
    }
    // Has to come last, because it draws from the scroll value set above and stores it as the kept
    // one.
    DrawRows();
}

void RQStageDicword::DrawRows() {
    keptValue_ = GetScrollValue();
    g_2DLayerControl.RemoveGroup(122);
    g_2DLayerControl.RemoveGroup(118);
    // Clears all text slots and not just those about to be filled, since fewer rows may have words
    // this time.
    for (int32_t slot = kFirstTextSlot; slot <= 94; ++slot) {
        g_FontControl.ClearText(slot);
    }
    int32_t digit = 0;
    int32_t slot = kFirstTextSlot;
    for (int32_t r = 0; r < kRows; ++r) {
        const int32_t n = WordAtRow(r);
        if (n < 0) {
            continue;
        }
        const int32_t number = n + 1;
        // Numbers start at 1 and keep three digits: word 6 is shown as 007. From 1000 on only the
        // last three digits would appear.
        const std::array<int32_t, 3> digits = {number / 100 % 10, number / 10 % 10, number % 10};
        for (size_t k = 0; k < digits.size(); ++k) {
            CommitStageSprite({kDigitLayer + digit++, 118, static_cast<float>(76 + 13 * k),
                               static_cast<float>(28 * r + 83), 13, 17,
                               static_cast<uint32_t>(15 * digits[k] + 2), 2, kSheet});
        }
        TextStyle style;
        RQFontControl::MakeTextStyle(style, 0xFFFFFFFFu, 0xFF83535Fu, 1, 118.0f,
                                     static_cast<float>(28 * r + 102), 960.0f, 100.0f, 0.0f, 16.0f,
                                     20.0f, 20.0f, TEXTMODE_INSTANT);
        // Fills the shared code and plain-text buffers that DrawText reads next, so the two calls
        // must stay paired within each row.
        g_FontControl.ParseMarkup(entries_[static_cast<size_t>(n)].text.c_str(), codes_, plain_,
                                  20);
        g_FontControl.DrawText(style, codes_, slot++, plain_, glyphs_, 960, LAYER_TEXT_BASE, 10, 20,
                               "", 0, 0, 0, 0, 0, 0, 1);
    }
}

void RQStageDicword::ShowWord(int32_t n) {
    // The old picture goes before any check, so an invalid or unmet word leaves the pane empty.
    g_2DLayerControl.RemoveGroup(kPictureGroup);
    if (n < 0 || n >= entryCount_) {
        return;
    }
    const ListEntry& e = entries_[static_cast<size_t>(n)];
    // Returning here also leaves the seen state alone: a word without a picture is not marked as
    // looked at.
    if (e.picture.empty()) {
        return;
    }
    CommitStageSprite({kPictureLayer, kPictureGroup, 454, 81, 753, 569, 0, 0, e.picture.c_str()});
    // Looked at: the "new" mark goes; the next system-data write keeps it.
    if (WordState(n) == 1) {
        // WordState returned 1, which it does only for an index inside the table, so the write
        // needs no check of its own.
        g_SysConfig.GetData().wordSeen[static_cast<size_t>(n)] = 2;
    }
}

void RQStageDicword::Decorate() {
    g_2DLayerControl.RemoveGroup(123);
    g_2DLayerControl.RemoveGroup(121);
    if (hoveredId_ != lastHoveredId_) {
        // The running marker belongs to the row just left. Stopping it lets the next check start
        // one at the new row.
        g_SysAnime.StopAnime(kMarkerSlot);
        lastHoveredId_ = hoveredId_;
    }
    if (hoveredId_ >= 0 && hoveredId_ < kRows && !g_SysAnime.IsActive(kMarkerSlot)) {
        g_SysAnime.StartAnime("TipsTargetAnime", 45, 28 * hoveredId_ + 77, 32, 28, kMarkerSlot,
                              false, 1.0);
    }
    const int32_t row = GetSelectedRow();
    // The bar is drawn only while the chosen word is in view.
    if (row >= 0 && row < kRows) {
        CommitStageSprite(
            {kBarLayer, 123, 65, static_cast<float>(28 * row + 82), 341, 28, 2, 167, kSheet});
    }
    CommitStageSprite({kFrameLayer, 123, 454, 81, 754, 570, 2, 227, kSheet});
    for (int32_t r = 0; r < kRows; ++r) {
        const int32_t n = WordAtRow(r);
        if (n >= 0 && WordState(n) == 1) {
            // Layers count down from the first row, so an upper mark has a higher layer number
            // than the one below it.
            CommitStageSprite({kNewMarkLayer + (kRows - 1 - r), 121, 353,
                               static_cast<float>(28 * r + 78), 47, 26, 2, 21, kSheet});
        }
    }
}

void RQStageDicword::ScrollBy(bool up) {
    const int32_t before = GetScrollValue();
    if (up) {
        g_UserInterface.ScrollUp(kScroll);
    } else {
        g_UserInterface.ScrollDown(kScroll);
    }
    // At either end the value does not change and the redraw is skipped. After a real move another
    // word lies under the pointer, so the hover is worked out again.
    if (GetScrollValue() != before) {
        DrawRows();
        Rehover();
    }
    g_InputControl.ReleaseCode();
}

void RQStageDicword::Activate() {
    if (!g_UserInterface.Click(hoveredId_)) {
        return;
    }
    g_UserInterface.Update(-1);
    const int32_t id = hoveredId_;
    if (id >= 0 && id < kRows) {
        // A click on an empty row gives -1 and keeps both the picture and the choice.
        const int32_t n = WordAtRow(id);
        if (n >= 0) {
            ShowWord(n);
            chosenWord_ = n;
        }
        g_InputControl.ReleaseCode();
    } else if (id == kPageUp || id == kPageDown) {
        ScrollBy(id == kPageUp);
    } else if (id == kScroll) {
        DrawRows();
    } else if (id == kBack) {
        GoBack();
    }
}

void RQStageDicword::GoBack() {
    // Any return stage other than the title leaves with the play code.
    const int32_t code =
        returnCode_ == STAGE_TITLE ? LEAVE_DICWORD_FROM_TITLE : LEAVE_DICWORD_FROM_PLAY;
    g_SysMain.RequestStage(returnCode_, code, false);
    state_ = STATE_LEAVING;
    g_InputControl.ResetCursor();
    g_InputControl.ReleaseCode();
}

void RQStageDicword::OnMouseMove() {
    // A drag of the scrollbar leaves even the highlight alone: the drag redraws the rows.
    if (dragFlag_ == 0) {
        StandardPointerMove(STATE_LEAVING);
    }
}

void RQStageDicword::OnInputReleased() {
    EndDrag(dragFlag_);
}

void RQStageDicword::OnInputPressed(int32_t code) {
    if (state_ == STATE_LEAVING) {
        return;
    }
    const int32_t c = GateInput(code);
    switch (c) {
        case INPUT_DRAG:
            // Cleared first, so a drag that is not on the scrollbar does not keep the flag of an
            // earlier one.
            dragFlag_ = 0;
            if (hoveredId_ == kScroll) {
                // The knob follows the pointer through the widget update of a drag.
                g_UserInterface.Update(kScroll);
                // Follows the update, because the rows are drawn from the value that it has just
                // set.
                DrawRows();
                dragFlag_ = 1;
            }
            break;
        case INPUT_LEFT_CLICK:
        case plat::VK_RETURN:
            Activate();
            break;
        case INPUT_RIGHT_CLICK:
        case plat::VK_ESCAPE:
            GoBack();
            break;
        case plat::VK_UP:
        case INPUT_WHEEL_UP:
            ScrollBy(true);
            break;
        case plat::VK_DOWN:
        case INPUT_WHEEL_DOWN:
            ScrollBy(false);
            break;
        case 'F':
        case 'W':
            SwitchDisplayForKey(c, true);
            break;
        default:
            HoverFromPointer();
            break;
    }
}
