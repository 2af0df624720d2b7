#include "screens/rq_stage_save.h"

#include <memory>
#include <string>

#include "platform/core/debug_out.h"
#include "screens/rq_system_message_box.h"
#include "screens/stage_layers.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/input/rq_input_control.h"
#include "system/main/rq_sys_main.h"

void RQStageSave::ActivateRow(int32_t slot) {
    pendingSlot_ = slot;
    if (g_SysSave.GetSlotRecords()[slot].used == 0) {
        // The notice is presented for one frame; the write follows on the next.
        CommitSheetLayer(2304, 118, 559, 371, 498, 56, 2, 633, "spSaveButton");
        state_ = SL_SAVING_SHOWN;
        return;
    }
    if (!AskConfirm(CONFIRM_OVERWRITE, SL_ASK_OVERWRITE)) {
        Answer();
    }
}

bool RQStageSave::WriteSlot(int32_t slot) {
    if (slot < 0 || slot >= kPages * kRows) {
        return false;
    }
    SaveRecord& stored = g_SysSave.GetSlotRecords()[slot];
    previous_ = std::make_unique<SaveRecord>(stored);
    const bool begun = g_SysSave.SaveToSlot(slot);
    if (!begun) {
        PutBack(slot, "could not be written to");
    }
    // Only input goes: the music stream's ticks and a close request stay queued.
    g_InputControl.DiscardWaitingInput();
    return begun;
}

bool RQStageSave::ConfirmSlotWrite(int32_t slot) {
    if (slot < 0 || slot >= kPages * kRows) {
        return false;
    }
    if (!g_SysSave.FinishWrite()) {
        PutBack(slot, "could not be finished in");
        g_InputControl.DiscardWaitingInput();
        return false;
    }
    previous_.reset();
    // Written only now: a last-saved slot must never name a save that is not on the disk yet.
    g_SysConfig.GetData().lastSavedSlot = slot;
    if (!g_SysConfig.WriteFile()) {
        // The save itself stands; only the marker of the last save may be older next run.
        plat::OutputDebugStringA(
            "WriteSlot: mira_system.dat could not be written; the save itself is kept\n");
    }
    g_SysMain.SaveSlotThumbnail(slot);
    ShowThumbnail(slot);
    // What was clicked or pressed while the notice was up goes too.
    g_InputControl.DiscardWaitingInput();
    return true;
}

void RQStageSave::PutBack(int32_t slot, const char* why) {
    if (previous_ != nullptr) {
        g_SysSave.GetSlotRecords()[slot] = *previous_;
        previous_.reset();
    }
    const std::string line = "WriteSlot: slot " + std::to_string(slot) + " " + why +
                             " mira_save.dat; the old save is kept."
                             " Check the free space and the rights of the program folder\n";
    plat::OutputDebugStringA(line.c_str());
}
