#include "screens/rq_stage_load.h"

#include "system/data/rq_sys_save.h"
#include "system/main/rq_sys_main.h"

void RQStageLoad::ActivateRow(int32_t slot) {
    // An empty slot has nothing to load.
    if (g_SysSave.GetSlotRecords()[slot].used != 0) {
        // A save whose file failed even when written again is in memory only: the player hears
        // of it here, and the load that follows takes it from memory.
        if (!g_SysSave.FinishWrite()) {
            ShowWriteFailure();
            return;
        }
        g_SysMain.SetSlotToLoad(slot);
        GoBack();
    }
}
