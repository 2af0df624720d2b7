// define_compile <program folder> [--load]
//
// Compiles the program folder's mira_define.txt into mira_define.dat in the current folder, as
// launch mode 4 does, headless. Exits 0 when the compile ran and succeeded, 1 otherwise (no
// source, a failed write; a block without its end exits 1 from inside the compile). With
// --load, the file just written is then loaded as a start would load it, so that load-time
// warnings show on stderr too.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/core/program.h"
#include "platform/win/win_control.h"
#include "scenario/define/rq_sce_system.h"
#include "system/main/launch_mode.h"

int main(int argc, char** argv) {
    const bool load = argc == 3 && std::strcmp(argv[2], "--load") == 0;
    if (argc != 2 && !load) {
        std::fprintf(stderr, "usage: define_compile <program folder> [--load]\n");
        return 1;
    }
    plat::WinSetHeadless(true);
    plat::SetProgramFolder(argv[1]);
    g_SceSystem.LoadOrCompile("mira_define", LAUNCH_COMPILE_DEFINE);
    if (!g_SceSystem.CompileRan() || g_SceSystem.CompileFailed()) {
        return 1;
    }
    if (load) {
        plat::SetProgramFolder(std::filesystem::current_path().string());
        g_SceSystem.LoadOrCompile("mira_define", LAUNCH_NORMAL);
    }
    return 0;
}
