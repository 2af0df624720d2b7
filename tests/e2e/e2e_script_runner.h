// The plain-text script runner behind e2e_script: a script is read and checked whole, then played
// on a copy of a game folder through the harness, one step a line.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

struct ScriptRun {
    std::string gameFolder;   // copied; the copy is played and left as outFolder + "game/"
    std::string scriptText;   // the script's lines
    std::string commandLine;  // the program's command line
    std::string outFolder;    // shots, failed.png and game/ go here; ends with '/'
    // Plays in a window on the display in place of headless (for measurements, not tests).
    bool window = false;
    // Called after each step that held, with its line, its word ("shot", "expect-stage", ...)
    // and its file name when it has one: a measurement can be taken at a known point of a play.
    std::function<void(int line, std::string_view word, std::string_view file)> afterStep{};
};

// 0 when every expectation held and the program exited 0; 1 at the first failure; 2 for a
// malformed script, before anything runs. Failures and faults are reported on `report`.
int RunScript(const ScriptRun& run, std::ostream& report);
