// The executable: hands the command line to WinMain as Windows would.
#include "platform/core/program.h"
#include "system/data/rq_sys_save.h"
#include "system/entry/win_main.h"

int main(int argc, char** argv) {
    plat::InitProgram(argc, argv);
    const int showDefault = plat::SW_SHOWDEFAULT;
    // A save's flush and rename go to a thread of their own, off the frame. Tests that read the
    // file behind the program's back keep the plain form.
    g_SysSave.SetBackgroundWrites(true);
    return WinMain(nullptr, nullptr, plat::GetCommandLineArgs(), showDefault);
}
