// e2e_shot <game folder> <frames> <png> [command line]: starts the program headless on a copy
// of the game folder, runs the frames, writes the back buffer as PNG and shuts down.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/harness/harness.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: e2e_shot <game folder> <frames> <png> [command line]\n");
        return 2;
    }
    HarnessOptions options;
    options.fixtureFolder = argv[1];
    options.commandLine = argc > 4 ? argv[4] : "";
    const int frames = std::atoi(argv[2]);
    const std::string png = argv[3];
    int code = 0;
    bool saved = false;
    {
        Harness harness(options);
        if (harness.Start()) {
            harness.Run(frames);
            saved = harness.SavePng(png);
            code = harness.Finish();
        } else {
            code = harness.ExitCode();
        }
    }
    if (!saved) {
        std::fprintf(stderr, "e2e_shot: no picture written (exit code %d)\n", code);
        return code != 0 ? code : 1;
    }
    return code;
}
