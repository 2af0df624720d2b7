// scenario_compile <program folder>: compiles the folder's mira_define.txt and mira_sce.txt
// headless into the current folder (mira_define.dat, mira_sce.dat, rqdebug.bin, compile.log), the
// define data first, as start-up does, so the scenario's checks see it. Exits 0 when the scenario
// compile succeeded, else 1.
#include <cstdio>
#include <string>

#include "platform/core/program.h"
#include "platform/fs/file_api.h"
#include "platform/win/win_control.h"
#include "scenario/define/rq_sce_system.h"
#include "scenario/rq_sce_main.h"
#include "system/main/launch_mode.h"
#include "system/main/rq_sys_main.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: scenario_compile <program folder>\n");
        return 1;
    }
    plat::WinSetHeadless(true);
    std::string folder = argv[1];
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    plat::SetProgramFolder(folder);
    g_SysMain.OpenArchive();
    g_SceSystem.LoadOrCompile("mira_define", LAUNCH_COMPILE_AND_QUIT);

    plat::DeleteFileA("compile.log");
    const std::string source = std::string(g_SysMain.GetExeDir()) + "mira_sce.txt";
    if (g_SceMain.GetSourceReader().Load(source.c_str()) != FILE_OK) {
        std::fprintf(stderr, "scenario_compile: cannot read %s\n", source.c_str());
        return 1;
    }
    return g_SceMain.Compile("mira_sce") == 1 ? 0 : 1;
}
