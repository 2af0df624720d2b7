// SIGINT and SIGTERM as a close of the main window: the program ends through its normal end
// (settings written, everything released) instead of being cut off.
#pragma once

namespace plat {

// Installs the handlers; InitProgram does it first thing. A signal only records the request;
// the same signal a second time ends the process as before.
void InstallCloseSignals();
// Whether a signal asked for a close since the last call; the window service posts the close.
bool TakeCloseRequest();

}  // namespace plat
