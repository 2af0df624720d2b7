// Where the program is and how it was started: the program folder, the module path, the command
// line and the headless switch. Called by the entry point (once, first) and by everything that
// builds paths from the program folder.
//
// How the game data is found. The engine reads all its data from "the program folder", which on
// Windows is the folder of the executable. Here the program folder is, in this order:
//   1. the folder set by SetProgramFolder (tests, or a launcher that knows better);
//   2. the current folder, when it holds "mira_sce.dat" or "mira_sce.txt" (matched without regard
//      to ASCII case, as game data comes from a case-insensitive file system) - so a game is played
//      by starting velmora inside its folder, and a developer build can run any game folder;
//   3. otherwise the folder of the executable (/proc/self/exe), as on Windows.
// It is decided once, at the first call of InitProgram or of any query below, and kept for the run.
//
// GetModuleFileNameA reports the program folder as a Windows-shaped path: the absolute POSIX path
// with every '/' turned into '\', converted to CP932, followed by the executable's name. The
// engine cuts it at its last backslash, giving "\home\me\game\", and the file layer maps such a
// path back to "/home/me/game/". A folder whose name cannot be expressed in CP932 cannot be used:
// GetModuleFileNameA then fails (returns 0) and the engine's program folder stays empty, so paths
// resolve against the current folder.
#pragma once

#include <string>

#include "platform/core/win_types.h"

namespace plat {

using HMODULE = void*;
using HINSTANCE = void*;

// Records the command line (the arguments after the program name). argv[0] is not needed:
// the executable is found through /proc/self/exe.
void InitProgram(int argc, const char* const* argv);

// The arguments after the program name as one CP932 string, joined by single spaces, an argument
// holding a space quoted, as WinMain receives it. Empty when there are none. Main thread only:
// the text is the program's one copy, which InitProgram rewrites.
LPSTR GetCommandLineArgs();

// Only the null module (this program) is known. Writes the path, NUL-terminated and cut to the
// buffer like the Windows call; returns the bytes written without the NUL, 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

// The program folder as an absolute POSIX path (UTF-8) ending with '/'. Main thread only: the
// string is the program's one copy, which the next query after SetProgramFolder rewrites.
const std::string& GetProgramFolder();

// Test hook: use this POSIX folder (made absolute) as the program folder from now on.
// An empty text returns to the rule above at the next query.
void SetProgramFolder(const std::string& posixFolder);

// Blocks of 128 KB and more are taken from the system and given back when freed, as the Windows
// heap does with its large blocks. glibc's own rule raises that size to the largest block freed
// so far (up to 32 MB), after which the 16 MB pictures of a screen stay in the heap when it lets
// them go, and a calloc of one from there writes all its pages; a block of its own starts as
// untouched zero pages that hold no memory until drawn into. Below a megabyte it matters for the
// blocks one thread takes and another frees, as a movie's pictures: left in the decoding thread's
// heap, their pages stay until the next trim. Called by the entry point.
void ReturnLargeBlocksToSystem();

// Gives the free pages inside the heaps back to the system. Smaller blocks freed by a screen
// that is left (its pictures' rows, a movie's packets on the decoder's threads) leave holes
// that the heap keeps for itself otherwise. Takes a few milliseconds; called at each screen
// switch, under the black cover, and by the entry point.
void ReturnFreeHeapPages();

// Zero-filled memory that holds nothing until touched, whenever it is taken: from 64 KB, a block
// is mapped for itself. calloc gives untouched zero pages only while the heap grows; once a free
// stretch of it is large enough (as after a screen or a play has let its memory go) it carves
// the block from there and writes all of it, so a mostly empty table or picture would cost its
// whole size. Smaller blocks come from calloc. Null when there is no memory.
void* AllocateZeroed(size_t bytes);
// Frees a block of AllocateZeroed with the size it was asked for.
void FreeZeroed(void* block, size_t bytes);

// Writes zeros over [begin, end), a part of the stretch [first, last) of private anonymous
// memory (a block of AllocateZeroed, of the heap): the stretch's whole pages that the part
// touches go back to the system and read as zero pages again; the bytes on the pages the
// stretch shares with other memory are zeroed in place, where they are not zero already. Memory
// that held a picture for a while so costs nothing once it holds zeros again. A page shared by
// two parts of one stretch goes back from both, so parts run apart from any other work on it.
void ZeroAndGiveBack(char* first, char* last, char* begin, char* end);
inline void ZeroAndGiveBack(char* begin, char* end) {
    ZeroAndGiveBack(begin, end, begin, end);
}

// No display, no sound card: every service picks its headless form. Decided at the first query
// from VELMORA_HEADLESS (set to a non-empty value other than "0"), unless SetHeadless (the window
// service's WinSetHeadless, or a test) decided it first; every service reads this one switch.
bool IsHeadless();
void SetHeadless(bool headless);
// Test hook: the next query decides from the environment again.
void ResetHeadlessForTests();

}  // namespace plat
