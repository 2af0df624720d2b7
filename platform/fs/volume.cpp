#include "platform/fs/volume.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/text/cp932.h"

namespace plat {

namespace {

std::string g_mountTable;
std::string g_labelFolder;

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// udev spells bytes outside its safe set as "\xHH" in link names.
std::string DecodeUdev(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            const int hi = HexValue(name[i + 2]);
            const int lo = HexValue(name[i + 3]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 3;
                continue;
            }
        }
        out.push_back(name[i]);
    }
    return out;
}

// The mount table spells space, tab, newline and backslash as three octal digits.
std::string DecodeOctal(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool octal = true;
            int value = 0;
            for (size_t k = 1; octal && k <= 3; ++k) {
                if (field[i + k] < '0' || field[i + k] > '7') {
                    octal = false;
                } else {
                    value = value * 8 + (field[i + k] - '0');
                }
            }
            if (octal && value < 256) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

bool EqualIgnoringAsciiCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return i == a.size() && b[i] == '\0';
}

std::string Resolved(const std::string& path) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(path, error);
    return error ? path : real.string();
}

}  // namespace

void FsTestSetVolumeSources(const std::string& mountTable, const std::string& labelFolder) {
    g_mountTable = mountTable;
    g_labelFolder = labelFolder;
}

std::string FindVolumeByLabel(const char* label) {
    if (label == nullptr || label[0] == '\0') {
        return {};
    }
    const std::string folder = g_labelFolder.empty() ? "/dev/disk/by-label" : g_labelFolder;
    std::vector<std::string> devices;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (EqualIgnoringAsciiCase(DecodeUdev(it->path().filename().string()), label)) {
            devices.push_back(Resolved(it->path().string()));
        }
    }
    if (devices.empty()) {
        return {};
    }
    std::ifstream table(g_mountTable.empty() ? "/proc/self/mounts" : g_mountTable);
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string device;
        std::string mountPoint;
        if (!(fields >> device >> mountPoint)) {
            continue;
        }
        device = Resolved(DecodeOctal(device));
        bool match = false;
        for (const std::string& d : devices) {
            match = match || d == device;
        }
        if (!match) {
            continue;
        }
        std::string root;
        if (!Utf8ToCp932(DecodeOctal(mountPoint), root)) {
            continue;
        }
        for (char& c : root) {
            c = c == '/' ? '\\' : c;
        }
        if (root.empty() || root.back() != '\\') {
            root.push_back('\\');
        }
        return root;
    }
    return {};
}

}  // namespace plat
