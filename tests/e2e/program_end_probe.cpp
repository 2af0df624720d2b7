// The program as main starts it, on a program folder of the test's: argv[1] is the folder, the
// rest the command line. "ready" on stdout says the close signals are handled from here on.
#include <cstdio>

#include "platform/core/program.h"
#include "system/entry/win_main.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    // The folder takes the place of the program's name, which InitProgram skips.
    plat::InitProgram(argc - 1, argv + 1);
    plat::SetProgramFolder(argv[1]);
    std::puts("ready");
    std::fflush(stdout);
    return WinMain(nullptr, nullptr, plat::GetCommandLineArgs(), plat::SW_SHOWDEFAULT);
}
