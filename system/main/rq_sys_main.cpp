/*
 * Defines the global system main and serves the program folder and the screen table. Lookups go
 * through stages_, while ownedStages_ decides what gets destroyed, so an entry set by SetStage is
 * not deleted here.
 */
#include "system/main/rq_sys_main.h"

#include "base/sound/g_d_sound.h"
#include "platform/core/clock.h"
#include "platform/core/program.h"
#include "platform/text/cp932.h"

RQSysMain g_SysMain;

RQSysMain::~RQSysMain() {
    DeleteStages();
}

const char* RQSysMain::GetExeDir() {
    // Asked again on every call: the program folder is the platform's to decide, and tests move it.
    char path[4096] = {};
    plat::DWORD n = plat::GetModuleFileNameA(nullptr, path, sizeof(path));
    exeDir_.clear();
    // A result as large as the buffer means a truncated path, so the folder stays empty.
    if (n > 0 && n < sizeof(path)) {
        if (const char* slash = plat::FindLastBackslash(path)) {
            exeDir_.assign(static_cast<const char*>(path), slash + 1);
        }
    }
    return exeDir_.c_str();
}

RQStage* RQSysMain::GetStage(int index) {
    if (index < 0 || index >= STAGE_COUNT) {
        return nullptr;
    }
    return stages_[index];
}

void RQSysMain::SetStage(int index, RQStage* stage) {
    if (index >= 0 && index < STAGE_COUNT) {
        stages_[index] = stage;
    }
}

void RQSysMain::DeleteStages() {
    // Emptied first, so a screen's destructor that calls GetStage gets null.
    stages_.fill(nullptr);
    for (auto& owned : ownedStages_) {
        owned.reset();
    }
    commandLine_.reset();
    lipCurve_.reset();
    lipCount_ = 0;
    lipLayers_.fill(-1);
}

