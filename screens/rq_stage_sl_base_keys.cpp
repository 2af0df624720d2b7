// The save and load screens' keys: the question keys, the arrow table, the wheel and the
// switch keys.
#include "screens/rq_stage_sl_base.h"

#include "screens/rq_stage_sl_widgets.h"
#include "screens/rq_system_message_box.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"

using namespace sl_widgets;

bool RQStageSLBase::IsScreenWidget(int32_t id) const {
    return IsTab(id) || IsRow(id) || id == SL_DELETE_ALL || id == SL_BACK ||
           (id == SL_SWITCH && HasSwitchButton()) || (id == SL_TITLE && HasTitleButton());
}

int32_t RQStageSLBase::ArrowTarget(int32_t key) const {
    enum { LEFT = 37, UP = 38, RIGHT = 39, DOWN = 40 };
    const int32_t c = cursorId_;
    const int32_t pageTab = CurrentPage();
    const int32_t upFromDeleteAll = HasSwitchButton() ? SL_SWITCH : SL_BACK;
    if (!IsScreenWidget(c)) {
        return key == UP ? SL_BACK : key == DOWN ? pageTab : SL_TAB_FIRST;
    }
    if (IsTab(c)) {
        switch (key) {
            case LEFT:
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
                return c == SL_ROW_FIRST + kRows - 1 ? SL_BACK : c + 1;
        }
    }
    switch (c) {
        case SL_DELETE_ALL:
            switch (key) {
                case LEFT:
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
    previousId_ = cursorId_;
    cursorId_ = target;
    hoveredId_ = cursorId_;
    g_UserInterface.Update(hoveredId_);
}

void RQStageSLBase::HoverFromPointer() {
    if (cursorId_ < 0) {
        hoveredId_ = g_InputControl.HitTest(g_SysMain.GetWindowHandle());
        cursorId_ = hoveredId_;
    }
}

void RQStageSLBase::ChangePage(int32_t page) {
    g_SaveLoadPage = (page + kPages) % kPages;
    g_UserInterface.Click(g_SaveLoadPage);
    DrawSlotList();
    g_UserInterface.Update(-1);
    g_InputControl.ReleaseCode();
    previousId_ = -1;
    UpdatePreview();
}

void RQStageSLBase::OnInputPressed(int32_t code) {
    // While the saving notice is up the write is already decided: no key may leave or change
    // the slot before it has happened.
    if (state_ == SL_LEAVING || state_ == SL_SAVING_SHOWN || state_ == SL_SAVING_WRITE ||
        state_ == SL_SAVING_FINISH) {
        return;
    }
    g_InputControl.SetCode(code);
    g_InputControl.UpdateRepeat();
    const int32_t gated = g_InputControl.GetCode();
    if (gated == INPUT_NONE) {
        return;
    }
    if (IsQuestion(state_)) {
        switch (gated) {
            case INPUT_LEFT_CLICK:
            case 13:
                ActivateButton();
                break;
            case INPUT_RIGHT_CLICK:
            case 27:
                AnswerNo();
                break;
            case 37:
            case 39:
                // The notice has Yes only.
                previousId_ = cursorId_;
                cursorId_ =
                    state_ == SL_NOTICE_OPEN || cursorId_ != DIALOG_YES ? DIALOG_YES : DIALOG_NO;
                hoveredId_ = cursorId_;
                g_UserInterface.Update(hoveredId_);
                break;
            case 70:
            case 87:
                SwitchDisplayForKey(gated, true);
                break;
            default:
                HoverFromPointer();
                break;
        }
        return;
    }
    switch (gated) {
        case INPUT_LEFT_CLICK:
        case 13:
            ActivateButton();
            break;
        case INPUT_RIGHT_CLICK:
        case 27:
            GoBack();
            break;
        case 37:
        case 38:
        case 39:
        case 40:
            MoveCursor(gated);
            break;
        case INPUT_WHEEL_UP:
            ChangePage(CurrentPage() - 1);
            break;
        case INPUT_WHEEL_DOWN:
            ChangePage(CurrentPage() + 1);
            break;
        case 83:
            if (!saveScreen_ && returnCode_ != 1 && returnCode_ != 2) {
                SwitchScreen();
            }
            break;
        case 76:
            if (saveScreen_) {
                SwitchScreen();
            }
            break;
        case 70:
        case 87:
            SwitchDisplayForKey(gated, true);
            break;
        default:
            HoverFromPointer();
            break;
    }
}
