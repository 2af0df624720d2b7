// The plain-text script runner behind e2e_script: a script is read and checked whole, then played
// on a copy of a game folder through the harness, one step a line.
#pragma once

#include <iosfwd>
#include <string>

struct ScriptRun {
    std::string gameFolder;   // copied; the copy is played and left as outFolder + "game/"
    std::string scriptText;   // the script's lines
    std::string commandLine;  // the program's command line
    std::string outFolder;    // shots, failed.png and game/ go here; ends with '/'
};

// 0 when every expectation held and the program exited 0; 1 at the first failure; 2 for a
// malformed script, before anything runs. Failures and faults are reported on `report`.
int RunScript(const ScriptRun& run, std::ostream& report);
