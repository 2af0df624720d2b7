#include <string>

#include "platform/core/debug_out.h"
#include "scenario/rq_sce_main.h"
#include "system/data/rq_sys_save.h"

void RQSysSave::RestoreSlot(int slot) {
    // PENDING: clearing the choice menu, the backlog, the scene layers and effects comes first.
    LoadSlot(slot);  // a slot that cannot be loaded leaves the current record to rebuild from
    // PENDING: music, ambient sounds, background, characters, animations, movie, flag window,
    // positions and effects are rebuilt here from the record.
    const int32_t target =
        current_.returnOffset != 0 ? current_.returnOffset : current_.resumeOffset;
    if (!g_SceMain.SeekCode(target)) {
        // A damaged or never-used slot: hold at the end of the stream rather than run anywhere.
        std::string line = "mira_save.dat: slot " + std::to_string(slot) +
                           " resumes outside the scenario at " + std::to_string(target) + "\n";
        plat::OutputDebugStringA(line.c_str());
        g_SceMain.HoldAtStreamEnd();
    }
    g_SceMain.RunUntilYield(0, 0);
    // PENDING: window messages that arrived during the load are discarded here.
}
