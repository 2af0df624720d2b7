/*
 * Keeps what the process knows about itself: its command line, its folder and name, and whether it
 * runs without a display. It also holds helpers for zeroed memory that hand pages back to the
 * system. InitProgram builds the command line and settles the folder at start; later queries go
 * through DecideFolder, which reuses the stored result unless an override is set. One mutex guards
 * these strings, while the display switch is a separate atomic.
 */
#include "platform/core/program.h"

#include <dirent.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/core/close_request.h"
#include "platform/text/cp932.h"

namespace plat {
namespace {

std::mutex g_lock;
std::string g_commandLine;  // CP932
std::string g_folder;       // POSIX, ends with '/'; empty until decided
std::string g_override;     // POSIX, ends with '/'
// Stands until DecideFolder reads the real name from the executable's path.
std::string g_executableName = "velmora";

// Folds ASCII letters only and compares other bytes exactly, so the result does not depend on the
// locale.
bool SameAsciiNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

// Lists the folder instead of opening the file by name, because a case-sensitive file system would
// miss a spelling such as MIRA_SCE.DAT.
bool HoldsScenario(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return false;
    }
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        if (SameAsciiNoCase(entry->d_name, "mira_sce.dat") ||
            SameAsciiNoCase(entry->d_name, "mira_sce.txt")) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

std::string CurrentFolder() {
    std::vector<char> buffer(PATH_MAX + 1);
    if (getcwd(buffer.data(), buffer.size()) == nullptr) {
        return {};
    }
    return WithSlash(buffer.data());
}

std::string ExecutablePath() {
    std::vector<char> buffer(PATH_MAX + 1);
    // readlink writes no terminator, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) {
        return {};
    }
    return std::string(buffer.data(), static_cast<size_t>(n));
}

// Caller holds g_lock.
const std::string& DecideFolder() {
    // An override is copied on every call and skips the lookup below, so the executable name stays
    // as it was.
    if (!g_override.empty()) {
        g_folder = g_override;
        return g_folder;
    }
    if (!g_folder.empty()) {
        return g_folder;
    }
    const std::string exe = ExecutablePath();
    const size_t slash = exe.rfind('/');
    if (slash != std::string::npos) {
        g_executableName = exe.substr(slash + 1);
    }
    const std::string current = CurrentFolder();
    // A current folder that holds the scenario wins over the executable's folder. Otherwise
    // "/opt/game/velmora" gives "/opt/game/", and the current folder is the last resort when the
    // executable's path is unknown.
    if (!current.empty() && HoldsScenario(current)) {
        g_folder = current;
    } else if (slash != std::string::npos) {
        g_folder = exe.substr(0, slash + 1);
    } else {
        g_folder = current;
    }
    return g_folder;
}

}  // namespace

void InitProgram(int argc, const char* const* argv) {
    InstallCloseSignals();
    std::string line;
    // Starts at 1, which leaves the program name out of the line.
    for (int i = 1; i < argc && argv != nullptr; ++i) {
        if (argv[i] == nullptr) {
            continue;
        }
        std::string arg;
        if (!Utf8ToCp932(argv[i], arg)) {
            // An argument that does not convert keeps its original bytes instead of being dropped.
            arg = argv[i];
        }
        if (!line.empty()) {
            line += ' ';
        }
        // The arguments "a b" and c become the line "a b" c, with the quotes kept around the
        // first.
        if (arg.find(' ') != std::string::npos) {
            line += '"' + arg + '"';
        } else {
            line += arg;
        }
    }
    std::lock_guard<std::mutex> hold(g_lock);
    g_commandLine = line;
    DecideFolder();
}

void ReturnLargeBlocksToSystem() {
    constexpr int kLargeBlock = 128 << 10;
    // Blocks from 128 KiB up get their own mapping, which free returns to the system at once.
    // Setting the threshold also stops glibc from raising it by itself.
    mallopt(M_MMAP_THRESHOLD, kLargeBlock);
}

void ReturnFreeHeapPages() {
    malloc_trim(0);
}

namespace {
// Allocation and release both choose their method by this limit, so they must share it.
constexpr size_t kZeroedMapped = size_t{64} << 10;
}  // namespace

void* AllocateZeroed(size_t bytes) {
    if (bytes < kZeroedMapped) {
        // Asking for one byte keeps a zero-size request from returning null, which would look like
        // a failure.
        return std::calloc(bytes == 0 ? 1 : bytes, 1);
    }
    void* block =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, not null, so it is translated for callers.
    return block == MAP_FAILED ? nullptr : block;
}

// bytes must be the size given to AllocateZeroed, since it selects between free and munmap and
// sets the length unmapped.
void FreeZeroed(void* block, size_t bytes) {
    if (block == nullptr) {
        return;
    }
    if (bytes < kZeroedMapped) {
        std::free(block);
    } else {
        ::munmap(block, bytes);
    }
}

namespace {

// Zeros that are there already are not written: a page never touched stays without memory.
void ZeroInPlace(char* begin, char* end) {
    constexpr size_t kPiece = 256;
    static constexpr std::array<char, kPiece> kZeros{};
    for (char* at = begin; at < end; at += kPiece) {
        // The last piece may be shorter: 600 bytes go as 256, 256 and 88.
        const size_t n = std::min(kPiece, static_cast<size_t>(end - at));
        if (std::memcmp(at, kZeros.data(), n) != 0) {
            std::memset(at, 0, n);
        }
    }
}

}  // namespace

// Zeroes begin..end inside the block first..last by dropping whole pages, which read as zero again
// only in private anonymous memory. With 4096-byte pages, block 1000..13000 and range 5000..12500,
// pages 4096..12288 are dropped and 12288..12500 is cleared by hand.
void ZeroAndGiveBack(char* first, char* last, char* begin, char* end) {
    static const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    if (begin >= end) {
        return;
    }
    const auto f = reinterpret_cast<uintptr_t>(first);
    const auto l = reinterpret_cast<uintptr_t>(last);
    const auto b = reinterpret_cast<uintptr_t>(begin);
    const auto e = reinterpret_cast<uintptr_t>(end);
    const uintptr_t inner0 = (f + page - 1) / page * page;
    const uintptr_t inner1 = l / page * page;
    // The block contains no whole page, so dropping one would touch a neighbour's bytes.
    if (inner0 >= inner1) {
        ZeroInPlace(begin, end);
        return;
    }
    // The range is rounded outward, so block bytes sharing a dropped page with begin or end are
    // lost too; callers must not need them.
    const uintptr_t from = std::max(b / page * page, inner0);
    const uintptr_t to = std::min((e + page - 1) / page * page, inner1);
    if (from < to && ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED) != 0) {
        ZeroInPlace(begin, end);
        return;
    }
    if (b < inner0) {
        // The smaller bound covers a range that ends before the first whole page.
        ZeroInPlace(begin, reinterpret_cast<char*>(std::min(inner0, e)));
    }
    if (e > inner1) {
        ZeroInPlace(reinterpret_cast<char*>(std::max(inner1, b)), end);
    }
}

LPSTR GetCommandLineArgs() {
    std::lock_guard<std::mutex> hold(g_lock);
    // The pointer leads into g_commandLine itself and stays valid until InitProgram assigns a new
    // line.
    return g_commandLine.data();
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    if (module != nullptr || buffer == nullptr || size == 0) {
        return 0;
    }
    std::string posix;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        posix = DecideFolder() + g_executableName;
    }
    std::string windows;
    if (!Utf8ToCp932(posix, windows)) {
        buffer[0] = '\0';
        return 0;
    }
    for (char& c : windows) {
        // After conversion a '/' byte can only be the ASCII character: CP932 trail bytes start
        // at 0x40.
        if (c == '/') {
            c = '\\';
        }
    }
    // As on Windows, a path that does not fit is cut to the buffer and still terminated.
    const size_t n = windows.size() < size ? windows.size() : size - 1;
    std::memcpy(buffer, windows.data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

const std::string& GetProgramFolder() {
    std::lock_guard<std::mutex> hold(g_lock);
    return DecideFolder();
}

void SetProgramFolder(const std::string& posixFolder) {
    std::lock_guard<std::mutex> hold(g_lock);
    // Both strings are cleared, so the next query decides the folder afresh.
    if (posixFolder.empty()) {
        g_override.clear();
        g_folder.clear();
        return;
    }
    std::string folder = posixFolder;
    if (folder.front() != '/') {
        // A relative folder is resolved now, so a later change of the working directory does not
        // move it.
        folder = CurrentFolder() + folder;
    }
    g_override = WithSlash(folder);
}

namespace {

// -1 until decided; then 0 or 1. One switch for every service, so that the window, the device and
// the sound can never disagree about whether there is a display.
std::atomic<int> g_headless{-1};

// Unset, empty and "0" mean a display is expected; other values, even "false", mean headless.
bool HeadlessFromEnvironment() {
    const char* value = std::getenv("VELMORA_HEADLESS");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace

bool IsHeadless() {
    int choice = g_headless.load();
    if (choice < 0) {
        int undecided = -1;
        // The exchange succeeds only from -1, so a SetHeadless that arrives in between wins, and
        // the reload picks it up.
        g_headless.compare_exchange_strong(undecided, HeadlessFromEnvironment() ? 1 : 0);
        choice = g_headless.load();
    }
    return choice == 1;
}

void SetHeadless(bool headless) {
    g_headless = headless ? 1 : 0;
}

void ResetHeadlessForTests() {
    g_headless = -1;
}

}  // namespace plat
