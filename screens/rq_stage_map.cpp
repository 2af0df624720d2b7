/*
 * Runs the destination map on top of the current save record, whose local flags decide what is
 * shown. Step builds the screen once, then only keeps the hover marker up to date while the stage
 * is idle. Input goes through OnInputPressed to Activate or straight to one of the Open methods. A
 * pick is written to local flag 70 before the stage leaves for play. Each way out goes through
 * LeaveFor with STATE_LEAVING, after which further input is ignored.
 */
#include "screens/rq_stage_map.h"

#include <algorithm>
#include <array>

#include "graphics/anime/rq_sys_anime.h"
#include "graphics/device/rq_gra_system.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/message/rq_sys_select.h"
#include "graphics/texture/rq_texture_control.h"
#include "screens/stage_layers.h"
#include "screens/stage_sprite.h"
#include "system/data/rq_sys_save.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"
#include "system/ui/rq_user_interface.h"

namespace {

constexpr const char* kSheet = "pMAP_Button";
constexpr int kMarkerSlot = 95;
constexpr int kIconCount = 7;

// Place on the screen and top left corner of the picture in the button sheet. The index in the
// table below is also the button id and the value stored in local flag 70, so reordering the table
// changes what the scenario reads.
struct Destination {
    int x, y, srcX, srcY;
};
constexpr std::array<Destination, 8> kDestinations{{{275, 380, 2, 64},
                                                    {473, 293, 172, 64},
                                                    {528, 504, 342, 64},
                                                    {870, 488, 512, 64},
                                                    {719, 281, 682, 64},
                                                    {539, 97, 852, 64},
                                                    {1008, 269, 2, 408},
                                                    {848, 95, 172, 408}}};

// The index is not checked; callers in here pass 10, 71 to 78 and 81 to 87.
int32_t LocalFlag(int n) {
    return g_SysSave.GetCurrentRecord()->localFlags[static_cast<size_t>(n)];
}

// The sheet's height as loaded, 0 when it is missing.
uint32_t SheetHeight(plat::IDirect3DTexture9* t) {
    plat::D3DSURFACE_DESC desc{};
    return t != nullptr && t->GetLevelDesc(0, &desc) == plat::D3D_OK ? desc.Height : 0;
}

}  // namespace

int32_t RQStageMap::IconRow(int32_t flagValue, uint32_t sheetHeight) {
    // A value from a damaged save must not cut the icon from below the sheet.
    const int32_t vmax = sheetHeight > 848 ? static_cast<int32_t>((sheetHeight - 848) / 50) : 0;
    return std::clamp(flagValue, 0, vmax);
}

int32_t RQStageMap::CounterValue(int32_t f10) {
    // Worked out in 64 bits, since 100 minus the smallest 32-bit value does not fit in 32.
    const int64_t v = 100 - static_cast<int64_t>(f10);
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 999));
}

bool RQStageMap::Step() {
    switch (state_) {
        case STATE_BUILD_AFTER_LOAD:
            if (RQStage* play = g_SysMain.GetStage(STAGE_PLAY)) {
                play->SetPlayState(PLAYSTATE_FROM_MAP);
            }
            [[fallthrough]];
        case STATE_BUILD:
            g_SysSelect.SetCounts(-1, -1);
            // The buttons come first, then the ids are cleared, then the pointer is handled as if
            // it had just moved. A pointer already resting on a button can so be noticed before
            // UpdateMarker runs in this same frame.
            BuildButtons();
            ResetIds();
            OnMouseMove();
            state_ = STATE_IDLE;
            CommitStageSprite({2301, GROUP_SCREEN, 0, 0, 1280, 720, 0, 0, "pMap"});
            // The three pictures sit where BuildButtons puts buttons 101 to 103, at heights 91,
            // 128 and 165. Move both together.
            CommitStageSprite({2302, GROUP_SCREEN, 65, 91, 104, 30, 2, 2, kSheet});
            CommitStageSprite({2303, GROUP_SCREEN, 65, 128, 104, 30, 108, 2, kSheet});
            CommitStageSprite({2304, GROUP_SCREEN, 65, 165, 104, 30, 214, 2, kSheet});
            DrawStatus();
            CommitFadingCover(300, false);
            UpdateMarker();
            break;
        case STATE_IDLE:
            UpdateMarker();
            break;
        default:
            break;
    }
    return false;
}

void RQStageMap::BuildButtons() {
    // Old spots and buttons go first, so a rebuild on coming back leaves no duplicates.
    g_InputControl.ClearHotSpots();
    g_UserInterface.RemoveAll();
    for (int i = 0; i < 3; ++i) {
        g_UserInterface.AddButton(101 + i, 65.0f, static_cast<float>(91 + 37 * i), 104, 30, 445,
                                  596, kSheet, -1, -1, 0, nullptr, false, 1.0, 0);
    }
    for (int k = 0; k < 8; ++k) {
        // Only the value 1 opens a destination; 0, 2 or a negative value keeps it off the map.
        if (LocalFlag(71 + k) != 1) {
            continue;
        }
        const Destination& d = kDestinations[static_cast<size_t>(k)];
        g_UserInterface.AddButton(k, static_cast<float>(d.x), static_cast<float>(d.y), 168, 170,
                                  d.srcX, d.srcY, kSheet, -1, -1, 0, nullptr, false, 1.0, 0);
    }
}

void RQStageMap::DrawStatus() {
    for (int i = 0; i < kIconCount; ++i) {
        DrawIcon(i);
    }
    const int32_t v = CounterValue(LocalFlag(10));
    // Leading zeros are drawn: 63 shows as 0, 6, 3.
    DrawCounterDigit(0, v / 100);
    DrawCounterDigit(1, (v % 100) / 10);
    DrawCounterDigit(2, v % 10);
}

void RQStageMap::DrawIcon(int i) {
    if (i < 0 || i >= kIconCount) {
        return;
    }
    // Held across the commit, which shares it, so the sheet is read from disk once.
    plat::IDirect3DTexture9* sheet =
        g_TextureControl.LoadTexture(g_GraSystem.GetDevice(), kSheet, false, nullptr);
    const int32_t row = IconRow(LocalFlag(81 + i), SheetHeight(sheet));
    // Three icons to a row, 54 apart. Icon 4 goes to x = 96, y = 381 and is cut from column 202 of
    // the sheet. The flag picks the row of the sheet, the icon number its column.
    CommitStageSprite({2625 + i, GROUP_SCREEN, static_cast<float>(42 + 54 * (i % 3)),
                       static_cast<float>(327 + 54 * (i / 3)), 48, 48,
                       static_cast<uint32_t>(2 + 50 * i), static_cast<uint32_t>(800 + 50 * row),
                       kSheet});
    if (sheet != nullptr) {
        g_TextureControl.ReleaseTexture(sheet);
    }
}

void RQStageMap::DrawCounterDigit(int position, int digit) {
    if (position < 0 || position > 2 || digit < 0 || digit > 9) {
        return;
    }
    CommitStageSprite({2632 + position, GROUP_SCREEN, static_cast<float>(199 + 28 * position), 619,
                       28, 46, static_cast<uint32_t>(2 + 30 * digit), 752, kSheet});
}

void RQStageMap::UpdateMarker() {
    // A change of hover stops the marker wherever it was. While the hover stays the same, it is
    // started only when the slot is idle, so it is not reset in every frame.
    if (hoveredId_ != lastHoveredId_) {
        g_SysAnime.StopAnime(kMarkerSlot);
        lastHoveredId_ = hoveredId_;
    }
    if (hoveredId_ >= 101 && hoveredId_ <= 103 && !g_SysAnime.IsActive(kMarkerSlot)) {
        // The height follows the id: 101 gives 92, 102 gives 129 and 103 gives 166, each one pixel
        // below the top of its button.
        g_SysAnime.StartAnime("MapTargetAnime", 35, 37 * hoveredId_ - 3645, 32, 28, kMarkerSlot,
                              false, 1.0);
    }
}

void RQStageMap::Activate() {
    if (!g_UserInterface.Click(hoveredId_)) {
        return;
    }
    g_UserInterface.Update(-1);
    if (hoveredId_ >= 0 && hoveredId_ <= 7) {
        // Stored before leaving, so that the choice is in the record by the time play runs again.
        g_SysSave.GetCurrentRecord()->localFlags[70] = hoveredId_;
        ReturnToPlay();
    } else if (hoveredId_ == 101) {
        OpenSave();
    } else if (hoveredId_ == 102) {
        OpenLoad();
    } else if (hoveredId_ == 103) {
        OpenFlowchart();
    }
}

void RQStageMap::ReturnToPlay() {
    // A hover and a click in one message batch would otherwise leave the marker running on
    // the play screen: the switch back to play does not stop slot 95.
    g_SysAnime.StopAnime(kMarkerSlot);
    lastHoveredId_ = -1;
    LeaveFor(STAGE_PLAY, STAGE_MAP, STATE_LEAVING);
}

// Stops the marker for the same reason as ReturnToPlay, and names the map as the stage left.
void RQStageMap::OpenTarget(int target) {
    lastHoveredId_ = -1;
    g_SysAnime.StopAnime(kMarkerSlot);
    LeaveFor(target, STAGE_MAP, STATE_LEAVING);
}

void RQStageMap::OpenSave() {
    OpenTarget(STAGE_SAVE);
}
void RQStageMap::OpenLoad() {
    OpenTarget(STAGE_LOAD);
}
void RQStageMap::OpenFlowchart() {
    OpenTarget(STAGE_FLOW);
}

void RQStageMap::OnMouseMove() {
    StandardPointerMove(STATE_LEAVING);
}

void RQStageMap::OnInputPressed(int32_t code) {
    if (state_ == STATE_LEAVING) {
        return;
    }
    GateInput(code);
    // Checked after GateInput, so a code that arrives before the screen is built goes no further.
    if (state_ != STATE_IDLE) {
        return;
    }
    switch (g_InputControl.GetCode()) {
        case INPUT_LEFT_CLICK:
        case plat::VK_RETURN:
            Activate();
            break;
        case plat::VK_UP:
            previousCursorId_ = cursorId_;
            hoveredId_ = cursorId_;
            g_UserInterface.Update(hoveredId_);
            break;
        // F restarts the record's movie after the switch; W leaves it stopped.
        case 'F':
            g_SysMain.SetFullScreen(false);
            break;
        case 'W':
            g_SysMain.SetWindowed(true);
            break;
        case 'L':
            OpenLoad();
            break;
        case 'S':
            OpenSave();
            break;
        case 'Y':
            OpenFlowchart();
            break;
        // Escape and the right button end up here too, so neither leaves the map.
        default:
            HoverFromPointer();
            break;
    }
}
