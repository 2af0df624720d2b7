/*
 * Finds where a volume with a given label is mounted by joining two sources: the folder of label
 * links and the mount table. Labels are decoded, converted to CP932 and compared first, which
 * gives a list of resolved device paths; the mount table is then read line by line until a device
 * resolves to one on that list. Its mount point is turned into a backslash path for the caller.
 * The two source paths are shared state under a lock, so they can be swapped while the program
 * runs.
 */
#include "platform/fs/volume.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/text/cp932.h"

namespace plat {
namespace {

std::mutex g_sourcesLock;
std::string g_mountTable;   // empty: the system's
std::string g_labelFolder;  // empty: the system's

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The mount table writes space, tab, newline and backslash as "\ooo".
std::string DecodeOctal(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // Needs three full octal digits after the backslash, the first at most 3 so that the value
        // fits a byte; "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space. Anything else is copied as
        // it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                            (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// udev writes every byte that is unsafe in a file name as "\xHH".
std::string DecodeHex(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        // "\x20" gives 2 * 16 + 0 = 32; a backslash without x and two hex digits stays literal.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
            HexValue(name[i + 2]) >= 0 && HexValue(name[i + 3]) >= 0) {
            out.push_back(static_cast<char>(HexValue(name[i + 2]) * 16 + HexValue(name[i + 3])));
            i += 3;
        } else {
            out.push_back(name[i]);
        }
    }
    return out;
}

// Returns the absolute path with links followed, or "" when the path does not resolve. Both sides
// of the device comparison go through it, so plain string equality is enough.
std::string Canonical(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return {};
    }
    return resolved;
}

// A label with no CP932 form cannot match, since the wanted one is given in CP932.
bool SameLabel(const std::string& utf8Label, LPCSTR wanted) {
    std::string cp932;
    return Utf8ToCp932(utf8Label, cp932) && lstrcmpiA(cp932.c_str(), wanted) == 0;
}

// The devices, links resolved, whose label is the one wanted.
std::vector<std::string> LabelledDevices(const std::string& folder, LPCSTR wanted) {
    std::vector<std::string> devices;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return devices;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !SameLabel(DecodeHex(name), wanted)) {
            continue;
        }
        const std::string device = Canonical(folder + "/" + name);
        if (!device.empty()) {
            devices.push_back(device);
        }
    }
    ::closedir(dir);
    return devices;
}

std::string ToWindowsFolder(const std::string& mountPoint) {
    std::string cp932;
    if (!Utf8ToCp932(mountPoint, cp932)) {
        return {};
    }
    for (char& c : cp932) {
        // After conversion a '/' byte is the ASCII character: CP932 trail bytes start at 0x40.
        if (c == '/') {
            c = '\\';
        }
    }
    // A trail byte 0x5C ("ソ" is 0x83 0x5C) is no separator: only a backslash character ends it.
    const char* last = FindLastBackslash(cp932.c_str());
    // The root "/" has become a lone "\" by now and gets no second one.
    if (last == nullptr || last != cp932.c_str() + cp932.size() - 1) {
        cp932.push_back('\\');
    }
    return cp932;
}

}  // namespace

std::string FindVolumeByLabel(LPCSTR label) {
    if (label == nullptr || label[0] == '\0') {
        return {};
    }
    std::string table;
    std::string folder;
    {
        // The paths are copied out so that the lock is not held during the file reads below.
        std::lock_guard<std::mutex> hold(g_sourcesLock);
        table = g_mountTable.empty() ? "/proc/self/mounts" : g_mountTable;
        folder = g_labelFolder.empty() ? "/dev/disk/by-label" : g_labelFolder;
    }
    const std::vector<std::string> devices = LabelledDevices(folder, label);
    if (devices.empty()) {
        return {};
    }
    std::ifstream in(table);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string device;
        std::string mountPoint;
        if (!(fields >> device >> mountPoint)) {
            continue;
        }
        const std::string resolved = Canonical(DecodeOctal(device));
        if (resolved.empty()) {
            continue;
        }
        for (const std::string& wanted : devices) {
            if (wanted == resolved) {
                // A mount point that does not convert leaves the search going, so a later mount of
                // the same device can still answer.
                const std::string root = ToWindowsFolder(DecodeOctal(mountPoint));
                if (!root.empty()) {
                    return root;
                }
            }
        }
    }
    return {};
}

void FsTestSetVolumeSources(const std::string& mountTable, const std::string& labelFolder) {
    std::lock_guard<std::mutex> hold(g_sourcesLock);
    g_mountTable = mountTable;
    g_labelFolder = labelFolder;
}

}  // namespace plat
