/*
 * Runs the scene replay screen: page tabs, a grid of thumbnails, a counter of unlocked scenes and
 * the title of the hovered scene. BuildButtons lists the scenes, fills shown_ for the current page
 * and lays out the widgets; it runs on opening and again on each turn of the page. Cursor
 * movement, Preview and Activate all look up scenes through shown_, so it has to match what is on
 * the screen. Choosing an unlocked thumbnail resets the save record, stores the scene number in it
 * and asks for the play stage.
 */
#include "screens/rq_stage_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "graphics/effect/rq_other_effect.h"
#include "graphics/effect/rq_sys_draw_effect.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/message/rq_sys_message.h"
#include "graphics/message/rq_sys_select.h"
#include "graphics/movie/gd_show.h"
#include "platform/core/debug_out.h"
#include "scenario/define/rq_sce_system.h"
#include "scenario/rq_sce_main.h"
#include "screens/stage_sprite.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/debug/rq_sys_flag_window.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"

namespace {

// Four columns, 277 apart, and rows 165 apart: position 5 is column 1 of row 1, at x = 374 and y =
// 323.
int32_t PositionX(int32_t a) {
    return 277 * (a % 4) + 97;
}
int32_t PositionY(int32_t a) {
    return 165 * (a / 4) + 158;
}

// The position of a thumbnail or locked id, -1 for any other id.
int32_t PositionOf(int32_t id) {
    if (id >= RQStageMemory::kThumbId && id < RQStageMemory::kThumbId + 8) {
        return id - RQStageMemory::kThumbId;
    }
    if (id >= RQStageMemory::kLockedId && id < RQStageMemory::kLockedId + 8) {
        return id - RQStageMemory::kLockedId;
    }
    return -1;
}

// A negative digit selects the cell before the numerals, which DrawCounter puts between the two
// numbers. Digit 0 is cut from 38 and digit 9 from 362.
void CommitDigit(int32_t layer, int32_t digit, int32_t x) {
    const uint32_t srcX = digit < 0 ? 2u : static_cast<uint32_t>(36 * digit + 38);
    CommitStageSprite(
        {layer, GROUP_SCREEN, static_cast<float>(x), 73, 34, 54, srcX, 326, RQStageMemory::kSheet});
}

}  // namespace

bool RQStageMemory::Step() {
    switch (state_) {
        case STATE_START:
        case STATE_BUILD: {
            g_SysSelect.SetCounts(-1, -1);
            background_ = "pMemory";
            BuildButtons();
            state_ = STATE_IDLE;
            StandardOpening(background_.c_str(), 400);
            int32_t unlocked = 0;
            // Counts over all pages, not just the current one, but only scenes that CollectScenes
            // put in the list, so both numbers follow the group filter.
            for (int32_t e : listed_) {
                unlocked += Unlocked(e) ? 1 : 0;
            }
            DrawCounter(unlocked, static_cast<int32_t>(listed_.size()));
            g_SysSave.GetCurrentRecord()->movieName.fill('\0');
            g_DShow.Stop(0);
            break;
        }
        case STATE_IDLE:
            Preview();
            break;
        default:
            break;
    }
    return false;
}

void RQStageMemory::CollectScenes() {
    // Scene numbers start at 1, so index 0 has no thumbnail cell and is never listed.
    listed_.clear();
    const auto table = g_SceSystem.GetMemoryTable();
    int32_t present = 0;
    for (int32_t i = 1; i < static_cast<int32_t>(table.size()); ++i) {
        const MemoryEntry& m = table[static_cast<size_t>(i)];
        // A filter of 0 lets every group through.
        if (m.present != 1 || (groupFilter_ != 0 && m.group != groupFilter_)) {
            continue;
        }
        // Counted beyond the limit as well, so that the debug line can name the full number.
        ++present;
        if (static_cast<int32_t>(listed_.size()) < kMaxListed) {
            listed_.push_back(i);
        }
    }
    if (present > kMaxListed) {
        const std::string line = "RQStageMemory: " + std::to_string(present) +
                                 " scenes need more than thirteen pages; the scenes past " +
                                 std::to_string(kMaxListed) + " are not shown\n";
        plat::OutputDebugStringA(line.c_str());
    }
}

// The range check also covers the -1 of an empty position, which so counts as locked. Only the
// value 1 unlocks.
bool RQStageMemory::Unlocked(int32_t scene) const {
    return scene >= 0 && scene < kSceneUnlockCount &&
           g_SysConfig.GetData().sceneUnlock[static_cast<size_t>(scene)] == 1;
}

// Relies on BuildButtons, which fills positions from the front and leaves -1 in the rest; the
// first negative entry is therefore the end of the page.
int32_t RQStageMemory::FilledPositions() const {
    int32_t k = 0;
    while (k < kPerPage && shown_[static_cast<size_t>(k)] >= 0) {
        ++k;
    }
    return k;
}

// A position has one id when its scene is unlocked and another when it is locked, so ids must be
// made here and not by adding to kThumbId. The position must lie within the page; an empty one
// would give a locked id.
int32_t RQStageMemory::PositionId(int32_t position) const {
    return Unlocked(shown_[static_cast<size_t>(position)]) ? kThumbId + position
                                                           : kLockedId + position;
}

void RQStageMemory::DrawCounter(int32_t unlocked, int32_t total) {
    // Cleared first, because a number with fewer digits would otherwise leave the old tens
    // standing.
    for (int32_t n = 2698; n <= 2703; ++n) {
        g_2DLayerControl.RemoveLayer(n);
    }
    // There is room for two digits, so a number outside 0 to 99 is not drawn. 42 puts 4 at 1113
    // and 2 at 1147; 7 puts only the 7 at 1147.
    if (total >= 0 && total < 100) {
        if (total >= 10) {
            CommitDigit(2698, total / 10, 1113);
        }
        CommitDigit(2699, total % 10, 1147);
    }
    if (unlocked >= 0 && unlocked < 100) {
        if (unlocked >= 10) {
            CommitDigit(2701, unlocked / 10, 1011);
        }
        CommitDigit(2702, unlocked % 10, 1045);
    }
    CommitDigit(2703, -1, 1079);
}

void RQStageMemory::BuildButtons() {
    g_InputControl.ClearHotSpots();
    g_UserInterface.RemoveAll();
    g_2DLayerControl.RemoveGroup(kFrameGroup);
    // Emptied before the new page is filled, since a short last page sets only its first
    // positions.
    shown_.fill(-1);
    CollectScenes();
    const auto count = static_cast<int32_t>(listed_.size());
    // Rounded up, so a remainder gets a page of its own; no scenes give no pages.
    pageCount_ = count / kPerPage + (count % kPerPage != 0 ? 1 : 0);
    // The list may have become shorter since page_ was set. The inner max keeps the upper bound
    // from falling to -1 with no pages, as std::clamp needs bounds in order.
    page_ = std::clamp(page_, 0, std::max(0, pageCount_ - 1));
    // The tab's id is its page number, which Activate uses directly.
    for (int32_t p = 0; p < pageCount_; ++p) {
        g_UserInterface.AddButton(p, static_cast<float>(85 + 79 * p), 71, 64, 64, 66 * p + 2, 2,
                                  kSheet, p == page_ ? 1 : 0, 0, 0, nullptr, false, 1.0, 0);
    }
    g_UserInterface.Update(-1);
    g_UserInterface.AddButton(kBackId, 61, 670, 280, 40, 2, 200, kSheet, -1, -1, 0, nullptr, false,
                              1.0, 0);
    for (int32_t a = 0; a < kPerPage; ++a) {
        const int32_t k = page_ * kPerPage + a;
        if (k >= count) {
            break;
        }
        const int32_t e = listed_[static_cast<size_t>(k)];
        shown_[static_cast<size_t>(a)] = e;
        const int32_t x = PositionX(a);
        const int32_t y = PositionY(a);
        // Reaches 9 pixels beyond the 256 by 144 thumbnail on each side, and is drawn for locked
        // scenes too.
        CommitStageSprite({kFrameLayer + a, kFrameGroup, static_cast<float>(x - 9),
                           static_cast<float>(y - 9), 274, 162, 2, 409, kSheet});
        if (Unlocked(e)) {
            char sheet[16];
            // Each thumbnail sheet holds eight scenes in two rows of four, counted from scene 1.
            // Scene 13 is on p_metn02 with g = 4, so it is cut from 2, 294.
            std::snprintf(sheet, sizeof sheet, "p_metn%02d", (e - 1) / 8 + 1);
            const int32_t g = (e - 1) % 8;
            g_UserInterface.AddButton(kThumbId + a, static_cast<float>(x), static_cast<float>(y),
                                      256, 144, (g % 4) * 258 + 2, (g / 4) * 292 + 2, sheet, -1, -1,
                                      0, nullptr, true, 1.0, 150);
        } else {
            // A locked scene gets a hot spot but no button: it can be hovered, but Activate has no
            // branch for its id.
            g_InputControl.SetHotSpot(kLockedId + a, x - 9, y - 9, 280, 164);
        }
    }
    // The title on screen names a scene of the page just left; it goes with that page, or it
    // would stay under thumbnails it does not belong to.
    ClearTitle();
    // Last, because it reads shown_ and the unlock state of the new page.
    FixIdsAfterPageChange();
}

// Keeps hover and cursor on the same position after a page change, although the id there may
// switch between thumbnail and locked. With three scenes on the new page, position 2 stays and
// position 6 becomes -1. Tabs and the back button are left alone.
void RQStageMemory::FixIdsAfterPageChange() {
    const int32_t k = FilledPositions();
    for (int32_t* id : {&hoveredId_, &cursorId_}) {
        const int32_t a = PositionOf(*id);
        if (a >= 0) {
            *id = a < k ? PositionId(a) : -1;
        }
    }
}

// Finds the neighbour in the direction of the key first, as if the page were full, and then
// corrects for positions without a scene. A key other than left, up and right counts as down.
void RQStageMemory::MoveCursor(int32_t key) {
    const bool left = key == plat::VK_LEFT, up = key == plat::VK_UP, right = key == plat::VK_RIGHT;
    const int32_t c = cursorId_;
    const int32_t last = std::max(0, pageCount_ - 1);
    const int32_t tab = page_;
    // The target: a tab (0-12), a position as 13 + a, or back.
    int32_t target = c;
    const int32_t a = PositionOf(c);
    if (c >= 0 && c < kThumbId) {
        // Left and right go round the tabs, up goes to the back button and down to the first
        // thumbnail.
        target = left    ? (c == 0 ? last : c - 1)
                 : right ? (c + 1 > last ? 0 : c + 1)
                 : up    ? kBackId
                         : kThumbId;
    } else if (a >= 0) {
        const int32_t col = a % 4;
        const int32_t row = a / 4;
        int32_t t = a;
        if (left) {
            // Left and right stay in their row and wrap: left from position 4 gives 7. Moving off
            // the grid is marked by -1 for the current tab above and -2 for the back button below.
            t = col == 0 ? a + 3 : a - 1;
        } else if (right) {
            t = col == 3 ? a - 3 : a + 1;
        } else if (up) {
            t = row == 0 ? -1 : a - 4;
        } else {
            t = row == 0 ? a + 4 : -2;
        }
        target = t == -1 ? tab : t == -2 ? kBackId : kThumbId + t;
    } else if (c == kBackId) {
        // The back button has no neighbour to the side, so left and right leave the cursor there.
        target = up ? kThumbId + 4 : key == plat::VK_DOWN ? tab : c;
    } else {
        target = left || right ? kThumbId : up ? kBackId : tab;
    }
    // Positions the page does not fill are never landed on.
    const int32_t k = FilledPositions();
    // Without scenes there are neither tabs nor thumbnails, and the back button is the only place
    // left.
    if (listed_.empty()) {
        target = kBackId;
    } else if (target >= kThumbId && target < kThumbId + kPerPage) {
        int32_t t = target - kThumbId;
        // With six scenes, left from 4 aims at 7 and lands on 5, right from 5 aims at 6 and wraps
        // to 4, and down from 3 aims at 7 and lands on 5. With three scenes the lower row is
        // empty, so down from 1 goes to the back button.
        if (t >= k) {
            const int32_t rowStart = t / 4 * 4;
            if (right) {
                t = rowStart;
            } else if (left) {
                t = std::min(k, rowStart + 4) - 1;
            } else if (up) {
                t = 0;  // from back, with the lower row empty
            } else {
                t = k > 4 ? k - 1 : -1;
            }
        }
        // The target so far assumed a thumbnail id; PositionId changes it to the locked one where
        // needed.
        target = t < 0 ? kBackId : PositionId(t);
    }
    MoveCursorTo(target);
}

void RQStageMemory::Preview() {
    int32_t id = hoveredId_;
    // Locked positions are mapped onto the thumbnail range, so they get the same highlight.
    if (id >= kLockedId && id < kLockedId + kPerPage) {
        id -= kLockedId - kThumbId;
    }
    const int32_t a = id >= kThumbId && id < kThumbId + kPerPage ? id - kThumbId : -1;
    const int32_t scene = a >= 0 ? shown_[static_cast<size_t>(a)] : -1;
    if (scene >= 0) {
        // Removing the group also takes away a highlight that is still fading from the last hover,
        // before the new one is placed on the same layer.
        g_2DLayerControl.RemoveGroup(kHighlightGroup);
        CommitStageSprite({kHighlightLayer, kHighlightGroup, static_cast<float>(277 * (a % 4) + 88),
                           static_cast<float>(165 * (a / 4) + 149), 274, 162, 278, 409, kSheet});
        highlightShown_ = true;
    } else if (highlightShown_) {
        // Restarted every frame, the fade would never end.
        g_2DLayerControl.FadeOutLayer(kHighlightLayer, 100, true);
        highlightShown_ = false;
    }
    // A locked scene is highlighted but its title stays hidden.
    const int32_t title = scene >= 0 && Unlocked(scene) ? scene : -1;
    if (title != titleShown_) {
        // The glyphs are laid out again only when the hovered scene changes.
        ClearTitle();
        titleShown_ = title;
        if (title >= 0) {
            DrawTitle(title);
        }
    }
}

void RQStageMemory::ClearTitle() {
    g_FontControl.ClearText(10);
    g_FontControl.ClearText(kTitleSlot);
    g_FontControl.ClearText(1);
    // Tells Preview that nothing is shown, so a hover that lasts through a page change gets its
    // title drawn afresh.
    titleShown_ = -1;
}

void RQStageMemory::DrawTitle(int32_t scene) {
    const MemoryEntry& m = g_SceSystem.GetMemoryTable()[static_cast<size_t>(scene)];
    // The length is bounded because a title that fills its array has no terminator. The font name
    // below is read in the same way.
    const std::string text(m.title.data(), strnlen(m.title.data(), m.title.size()));
    if (text.empty()) {
        // Preview has already noted the scene in titleShown_, so an empty title is not tried again
        // in each frame.
        return;
    }
    const auto& face = g_SysConfig.GetData().fontName;
    const std::string faceName(face.data(), strnlen(face.data(), face.size()));
    TextStyle style;
    RQFontControl::MakeTextStyle(style, 0xFFFFFFFFu, 0xFF83535Fu, 1, 262.0f, 578.0f, 750.0f, 160.0f,
                                 0.0f, 5.0f, 30.0f, 30.0f, TEXTMODE_INSTANT);
    g_FontControl.ParseMarkup(text.c_str(), codes_, plain_, 30);
    g_FontControl.DrawText(style, codes_, kTitleSlot, plain_, glyphs_, 750, LAYER_TEXT_BASE, 15, 30,
                           faceName.c_str(), 0, 0, 0, 0, 0, 0, 1);
}

void RQStageMemory::Activate() {
    if (!g_UserInterface.Click(hoveredId_)) {
        return;
    }
    g_UserInterface.Update(-1);
    const int32_t id = hoveredId_;
    if (id >= 0 && id < pageCount_ && id < kThumbId) {
        // BuildButtons reads page_, so it has to be set first.
        page_ = id;
        BuildButtons();
    } else if (id >= kThumbId && id < kThumbId + kPerPage) {
        const int32_t scene = shown_[static_cast<size_t>(id - kThumbId)];
        if (scene >= 0) {
            StartReplay(scene);
        }
    } else if (id == kBackId) {
        GoBack();
    }
}

void RQStageMemory::StartReplay(int32_t scene) {
    // Text, music, layers and effects of the current scene are cleared, and the scenario is
    // rewound, before the play stage is asked for.
    g_SysMessage.ClearBacklog();
    g_SysMain.ClearQueuedBgm();
    g_SysMain.StopBgm(1);
    for (int32_t group : {101, 100, 110, 102, 103, 104, 112, 116}) {
        g_2DLayerControl.RemoveGroup(group);
    }
    g_SysDrawEffect.ClearScene();
    g_OtherEffect.StopAll();
    g_SceMain.Rewind();
    // From here on OnInputPressed ignores input, so a second click cannot start another replay
    // before the stage changes.
    state_ = STATE_LEAVING;
    g_SysMain.RequestStage(STAGE_PLAY, STAGE_MEMORY, false);
    if (RQStage* play = g_SysMain.GetStage(STAGE_PLAY)) {
        play->SetPlayState(PLAYSTATE_START);
    }
    // The reset comes first: the number must survive into the replay.
    g_SysSave.ResetCurrent();
    g_SysFlagWindow.ClearStatusLines();
    g_SysSave.GetCurrentRecord()->replayScene = scene;
    ResetIds();
    // The click or key that chose the scene is used up here, so that it is not read again after
    // the switch.
    g_InputControl.ReleaseCode();
    g_InputControl.ResetCursor();
}

void RQStageMemory::GoBack() {
    LeaveFor(STAGE_TITLE, STAGE_MEMORY, STATE_LEAVING);
}

void RQStageMemory::OnInputPressed(int32_t code) {
    if (state_ == STATE_LEAVING) {
        return;
    }
    GateInput(code);
    // Input that arrives before the first build is dropped here, since no page exists yet to act
    // on.
    if (state_ != STATE_IDLE) {
        return;
    }
    const int32_t c = g_InputControl.GetCode();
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
            MoveCursor(c);
            break;
        case INPUT_WHEEL_UP:
        case INPUT_WHEEL_DOWN:
            // With no scene there is no page to turn to.
            if (pageCount_ > 0) {
                // The wheel goes round at both ends: with three pages, up from page 0 gives 2 and
                // down from page 2 gives 0.
                page_ = c == INPUT_WHEEL_UP ? (page_ == 0 ? pageCount_ - 1 : page_ - 1)
                                            : (page_ + 1 >= pageCount_ ? 0 : page_ + 1);
                BuildButtons();
                // The pointer has not moved, but different scenes now lie under it, so the hover
                // is worked out again on the new page.
                Rehover();
            }
            // Released even when there was no page to turn, so one notch of the wheel is not
            // handled twice.
            g_InputControl.ReleaseCode();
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
