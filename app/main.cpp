// The executable: hands the command line to WinMain as Windows would.
#include "platform/core/program.h"
#include "system/entry/win_main.h"

int main(int argc, char** argv) {
    plat::InitProgram(argc, argv);
    const int showDefault = plat::SW_SHOWDEFAULT;
    return WinMain(nullptr, nullptr, plat::GetCommandLineArgs(), showDefault);
}
