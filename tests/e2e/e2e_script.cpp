// e2e_script <game folder> <script file> [command line]: plays a copy of the game folder headless
// through the harness, following the script's steps (see tests/e2e/demo/README.md). Shots,
// failed.png and the played copy, game/, are written into the current folder.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tests/e2e/e2e_script_runner.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: e2e_script <game folder> <script file> [command line]\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "e2e_script: cannot read the script %s\n", argv[2]);
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    ScriptRun run;
    run.gameFolder = argv[1];
    run.scriptText = text.str();
    run.commandLine = argc > 3 ? argv[3] : "";
    run.outFolder = "./";
    std::ostringstream report;
    const int result = RunScript(run, report);
    if (!report.str().empty()) {
        std::cerr << argv[2] << ": " << report.str();
    }
    return result;
}
