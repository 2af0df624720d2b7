/*
 * Runs the music listening screen: Step sets it up once, and after that input drives it.
 * OnInputPressed sends gated codes to Activate, to GoBack or through NextCursor. BuildButtons
 * draws the selected states from playingTrack_ and repeat_, so both must be updated before it is
 * called.
 */
#include "screens/rq_stage_music.h"

#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"

bool RQStageMusic::Step() {
    if (state_ == STATE_START || state_ == STATE_BUILD) {
        // Reset before BuildButtons, which reads both.
        repeat_ = 0;
        playingTrack_ = -1;
        BuildButtons();
        ResetIds();
        g_InputControl.ResetCursor();
        OnMouseMove();
        StandardOpening("pMusic");
        // Drops any ids the pointer pass above has set, so the screen opens with nothing hovered.
        ResetIds();
        state_ = STATE_IDLE;
        g_SysMain.ClearQueuedBgm();
        g_SysMain.StopBgm(1);
    }
    return false;
}

void RQStageMusic::BuildButtons() {
    g_InputControl.ClearHotSpots();
    g_UserInterface.RemoveAll();
    for (int32_t i = 0; i < kTrackCount; ++i) {
        // Two columns of six, with pictures three to a row on the sheet. Track id 7 goes to x 664,
        // y 176 and takes its picture from 516, 548.
        const float x = i < 6 ? 104.0f : 664.0f;
        const float y = static_cast<float>(86 + 90 * (i % 6));
        g_UserInterface.AddButton(i, x, y, 512, 89, 514 * (i % 3) + 2, 273 * (i / 3) + 2, kSheet,
                                  i == playingTrack_ ? 1 : 0, 0, 0, nullptr, false, 1.0, 0);
    }
    g_UserInterface.AddButton(ID_STOP, 500, 5, 280, 40, 284, 1094, kSheet, -1, -1, 0, nullptr,
                              false, 1.0, 0);
    // A toggle whose check state is the setting, so that it shows selected while repeat is on.
    g_UserInterface.AddButton(ID_REPEAT, 939, 5, 280, 40, 566, 1094, kSheet, repeat_, -1, 0,
                              nullptr, false, 1.0, 0);
    g_UserInterface.AddButton(ID_BACK, 61, 670, 280, 40, 2, 1094, kSheet, -1, -1, 0, nullptr, false,
                              1.0, 0);
    g_UserInterface.Update(-1);
}

void RQStageMusic::Activate() {
    if (!g_UserInterface.Click(hoveredId_)) {
        return;
    }
    const int32_t id = hoveredId_;
    if (id >= 0 && id < kTrackCount) {
        // Track ids start at 0 but music numbers at 1, so id 0 plays number 1.
        g_SysMain.PlayBgm(id + 1, repeat_, 0);
        playingTrack_ = id;
        g_UserInterface.Update(id);
    } else if (id == ID_STOP) {
        // Cleared before the rebuild, or the stopped track would still be drawn as selected.
        playingTrack_ = -1;
        g_SysMain.StopBgm(0);
        BuildButtons();
    } else if (id == ID_REPEAT) {
        repeat_ = (repeat_ + 1) % 2;
        if (playingTrack_ >= 0) {
            // The new loop setting takes effect from the track's beginning.
            g_SysMain.StopBgm(0);
            g_SysMain.PlayBgm(playingTrack_ + 1, repeat_, 0);
            BuildButtons();
            // Goes to the interface directly and not through Activate, so the track is not started
            // a second time.
            g_UserInterface.Click(playingTrack_);
            g_UserInterface.Update(-1);
        } else {
            BuildButtons();
        }
    } else if (id == ID_BACK) {
        GoBack();
    }
}

void RQStageMusic::GoBack() {
    LeaveFor(STAGE_TITLE, STAGE_MUSIC, STATE_LEAVING);
}

// Works from the id and key alone and changes nothing; the caller moves the cursor.
int32_t RQStageMusic::NextCursor(int32_t id, int32_t key) {
    const bool track = id >= 0 && id < kTrackCount;
    switch (key) {
        case plat::VK_LEFT:
        case plat::VK_RIGHT:
            if (track) {
                // Same row, other column: 2 and 8 lead to each other.
                return id < 6 ? id + 6 : id - 6;
            }
            return id == ID_STOP ? ID_REPEAT : id == ID_REPEAT ? ID_STOP : id;
        case plat::VK_UP:
            if (id == 0) {
                return ID_STOP;
            }
            if (id == 6) {
                return ID_REPEAT;
            }
            if (track) {
                return id - 1;
            }
            // Up from the back button enters the left column at its bottom; stop, repeat or no
            // cursor lead to the back button.
            return id == ID_BACK ? 5 : ID_BACK;
        case plat::VK_DOWN:
            if (id == 5 || id == 11) {
                return ID_BACK;
            }
            if (track) {
                return id + 1;
            }
            // Repeat sits above the right column and enters it at 6. Stop, or no cursor, goes to
            // 0.
            return id == ID_BACK ? ID_STOP : id == ID_REPEAT ? 6 : 0;
        default:
            return id;
    }
}

void RQStageMusic::OnInputPressed(int32_t code) {
    // Once leaving, further input is dropped, so a second press cannot request another stage.
    if (state_ == STATE_LEAVING) {
        return;
    }
    const int32_t c = GateInput(code);
    switch (c) {
        case INPUT_LEFT_CLICK:
        case plat::VK_RETURN:
            Activate();
            break;
        case INPUT_RIGHT_CLICK:
        case plat::VK_ESCAPE:
            GoBack();
            break;
        case plat::VK_LEFT:
        case plat::VK_UP:
        case plat::VK_RIGHT:
        case plat::VK_DOWN:
            MoveCursorTo(NextCursor(cursorId_, c));
            break;
        case 'F':
        case 'W':
            SwitchDisplayForKey(c, false);
            break;
        default:
            HoverFromPointer();
            break;
    }
}
