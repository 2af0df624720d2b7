// The save and load screens' keys: the question keys, the arrow table, the wheel and the
// switch keys.
#include "screens/rq_stage_sl_base.h"

#include "screens/rq_stage_sl_widgets.h"
#include "screens/rq_system_message_box.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"

using namespace sl_widgets;

// The delete buttons beside the rows (14-23) are left out, so ArrowTarget treats a cursor on one
// of them as a cursor outside its table. The switch and title ids count only while the screen has
// those buttons.
bool RQStageSLBase::IsScreenWidget(int32_t id) const {
    return IsTab(id) || IsRow(id) || id == SL_DELETE_ALL || id == SL_BACK ||
           (id == SL_SWITCH && HasSwitchButton()) || (id == SL_TITLE && HasTitleButton());
}

// Looks up where an arrow leads from cursorId_ and changes nothing; MoveCursor does the move.
// OnInputPressed passes just the four arrows, so the default of each inner switch stands for down.
int32_t RQStageSLBase::ArrowTarget(int32_t key) const {
    enum { LEFT = plat::VK_LEFT, UP = plat::VK_UP, RIGHT = plat::VK_RIGHT, DOWN = plat::VK_DOWN };
    const int32_t c = cursorId_;
    const int32_t pageTab = CurrentPage();
    const int32_t upFromDeleteAll = HasSwitchButton() ? SL_SWITCH : SL_BACK;
    if (!IsScreenWidget(c)) {
        // With the cursor off the table, up enters at the back button, down at the tab of the page
        // being shown, and left or right at the first tab.
        return key == UP ? SL_BACK : key == DOWN ? pageTab : SL_TAB_FIRST;
    }
    if (IsTab(c)) {
        switch (key) {
            case LEFT:
                // Both ends of the tab line, 0 and 9, lead into the first row (24) instead of
                // wrapping to the other end.
                return c == 0 ? SL_ROW_FIRST : c - 1;
            case RIGHT:
                return c == kPages - 1 ? SL_ROW_FIRST : c + 1;
            case UP:
                return SL_DELETE_ALL;
            default:
                return SL_BACK;
        }
    }
    if (IsRow(c)) {
        switch (key) {
            case LEFT:
                return kPages - 1;
            case RIGHT:
                return SL_TAB_FIRST;
            case UP:
                return c == SL_ROW_FIRST ? SL_DELETE_ALL : c - 1;
            default:
                // The last row is 24 + 10 - 1 = 33; below it comes the back button, while up from
                // row 24 goes to delete-all.
                return c == SL_ROW_FIRST + kRows - 1 ? SL_BACK : c + 1;
        }
    }
    switch (c) {
        case SL_DELETE_ALL:
            switch (key) {
                case LEFT:
                    // On the load screen left keeps the cursor on delete-all; the save screen
                    // sends it to the first tab.
                    return saveScreen_ ? SL_TAB_FIRST : c;
                case RIGHT:
                    return c;
                case UP:
                    return upFromDeleteAll;
                default:
                    return SL_ROW_FIRST;
            }
        case SL_SWITCH:
            switch (key) {
                case LEFT:
                    return HasTitleButton() ? SL_TITLE : SL_BACK;
                case RIGHT:
                    return SL_BACK;
                case UP:
                    return SL_ROW_FIRST + kRows - 1;
                default:
                    return SL_DELETE_ALL;
            }
        case SL_BACK:
            switch (key) {
                case LEFT:
                    return HasSwitchButton() ? SL_SWITCH : c;
                case RIGHT:
                    return HasTitleButton() ? SL_TITLE : c;
                case UP:
                    return SL_ROW_FIRST + kRows - 1;
                default:
                    return SL_DELETE_ALL;
            }
        default:  // the title button
            switch (key) {
                case LEFT:
                    return SL_BACK;
                case RIGHT:
                    return HasSwitchButton() ? SL_SWITCH : SL_BACK;
                case UP:
                    return SL_ROW_FIRST + kRows - 1;
                default:
                    return saveScreen_ ? SL_DELETE_ALL : pageTab;
            }
    }
}

void RQStageSLBase::MoveCursor(int32_t key) {
    const int32_t target = ArrowTarget(key);
    MoveCursorTo(target);
}

void RQStageSLBase::ChangePage(int32_t page) {
    // Adding kPages before the remainder keeps the result from going negative: wheel up on page 0
    // passes -1 and gives 9, wheel down on page 9 passes 10 and gives 0.
    g_SaveLoadPage = (page + kPages) % kPages;
    // Tab ids start at 0, so the page number is also the id of its tab.
    g_UserInterface.Click(g_SaveLoadPage);
    DrawSlotList();
    // The same row now stands for another slot, so hover and preview are taken again after the new
    // list is drawn, even if the pointer has not moved.
    Rehover();
    g_InputControl.ReleaseCode();
    previousCursorId_ = -1;
    UpdatePreview();
}

void RQStageSLBase::OnInputPressed(int32_t code) {
    // While the saving notice is up the write is already decided: no key may leave or change
    // the slot before it has happened.
    if (state_ == SL_LEAVING || state_ == SL_SAVING_SHOWN || state_ == SL_SAVING_WRITE ||
        state_ == SL_SAVING_FINISH) {
        return;
    }
    const int32_t gated = GateInput(code);
    if (gated == INPUT_NONE) {
        return;
    }
    // A question or notice takes the input here and returns, so the wheel, arrows and letter keys
    // below cannot change the page or screen behind it.
    if (IsQuestion(state_)) {
        // The notice has Yes only.
        switch (DialogKey(gated, true, state_ == SL_NOTICE_OPEN)) {
            case BoxKey::Activate:
                ActivateButton();
                break;
            case BoxKey::AnswerNo:
                AnswerNo();
                break;
            case BoxKey::Other:
                break;
        }
        return;
    }
    switch (gated) {
        case INPUT_LEFT_CLICK:
        case plat::VK_RETURN:
            ActivateButton();
            break;
        case INPUT_RIGHT_CLICK:
        case plat::VK_ESCAPE:
            GoBack();
            break;
        case plat::VK_LEFT:
        case plat::VK_UP:
        case plat::VK_RIGHT:
        case plat::VK_DOWN:
            MoveCursor(gated);
            break;
        case INPUT_WHEEL_UP:
            ChangePage(CurrentPage() - 1);
            break;
        case INPUT_WHEEL_DOWN:
            ChangePage(CurrentPage() + 1);
            break;
        case 'S':
            // S works from the load screen alone, and not while returnCode_ is 1 or 2; L is its
            // counterpart on the save screen and has no such condition.
            if (!saveScreen_ && returnCode_ != 1 && returnCode_ != 2) {
                SwitchScreen();
            }
            break;
        case 'L':
            if (saveScreen_) {
                SwitchScreen();
            }
            break;
        case 'F':
        case 'W':
            SwitchDisplayForKey(gated, true);
            break;
        default:
            HoverFromPointer();
            break;
    }
}
