// RQStageMap, the destination map: the scenario's LorinSelect sends the game here; the player
// picks one of up to eight destinations (stored in local flag 70 for the scenario to branch on)
// or goes to the save, load or flowchart screen, which come back here. There is no other way
// back to play than a pick.
#pragma once

#include <cstdint>

#include "system/main/stage.h"

class RQStageMap : public RQStage {
public:
    // 1 builds after a load of a game saved on the map: the play screen is told so first.
    enum State : int32_t {
        STATE_BUILD = 0,
        STATE_BUILD_AFTER_LOAD = 1,
        STATE_IDLE = 2,
        STATE_LEAVING = 5,
    };

    void Init() override { state_ = STATE_BUILD; }
    bool Step() override;
    void SetMode(int32_t mode) override { state_ = mode; }
    void BuildButtons() override;
    void OnMouseMove() override;
    void OnInputPressed(int32_t code) override;

    void DrawStatus();
    void DrawIcon(int i);
    void DrawCounterDigit(int position, int digit);
    void UpdateMarker();
    void Activate();
    void ReturnToPlay();
    void OpenSave();
    void OpenLoad();
    void OpenFlowchart();

    // The icon row a flag value picks, kept inside a sheet of that height.
    static int32_t IconRow(int32_t flagValue, uint32_t sheetHeight);
    // 100 - f10, kept to three digits.
    static int32_t CounterValue(int32_t f10);

private:
    void OpenTarget(int target);

    int32_t lastHoveredId_ = -1;
};
