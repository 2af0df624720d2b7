#include "platform/fs/path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "platform/fs/fs_internal.h"
#include "platform/text/cp932.h"

namespace plat {
namespace fs_detail {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool HasDriveLetter(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::vector<std::string> SplitComponents(std::string_view path) {
    std::vector<std::string> parts;
    std::string current;
    for (size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (IsDBCSLeadByte(static_cast<BYTE>(c)) && i + 1 < path.size()) {
            current += c;
            current += path[++i];
            continue;
        }
        if (IsSeparator(c)) {
            if (!current.empty()) {
                parts.push_back(std::move(current));
                current.clear();
            }
            continue;
        }
        current += c;
    }
    if (!current.empty()) {
        parts.push_back(std::move(current));
    }
    return parts;
}

}  // namespace fs_detail

namespace {

using fs_detail::SplitComponents;

bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// The entry of folder whose CP932 name equals the component without regard to case.
std::optional<std::string> FindCaseVariant(const std::string& folder, const std::string& cp932) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> best;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        std::string entryCp932;
        if (!Utf8ToCp932(name, entryCp932) || lstrcmpiA(entryCp932.c_str(), cp932.c_str()) != 0) {
            continue;
        }
        // Several variants can only exist on a case-sensitive disk; take a stable one.
        if (!best || name < *best) {
            best = std::string(name);
        }
    }
    closedir(dir);
    return best;
}

}  // namespace

bool ResolvePath(LPCSTR windowsPath, PathUse use, std::string& posixPath) {
    posixPath.clear();
    if (windowsPath == nullptr || windowsPath[0] == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    const std::string_view text = windowsPath;
    if (fs_detail::HasDriveLetter(text)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    const bool absolute = fs_detail::IsSeparator(text[0]);

    // "." and ".." resolve as text before anything is looked up, as Windows does.
    std::vector<std::string> parts;
    for (std::string& part : SplitComponents(text)) {
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);
            }
            continue;
        }
        parts.push_back(std::move(part));
    }

    std::string path = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        std::string name;
        if (parts[i] == "..") {
            name = "..";
        } else {
            if (!Cp932ToUtf8(parts[i], name) || name.find('\0') != std::string::npos) {
                SetLastError(ERROR_INVALID_NAME);
                return false;
            }
            if (!Exists(path + name)) {
                if (auto variant = FindCaseVariant(path, parts[i])) {
                    name = *variant;
                } else if (!(last && use == PathUse::Create)) {
                    SetLastError(last ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
                    return false;
                }
            }
        }
        path += name;
        if (!last) {
            path += '/';
        }
    }
    posixPath = path.empty() ? std::string(1, '.') : std::move(path);
    return true;
}

bool IsSafeRelativeName(LPCSTR name) {
    if (name == nullptr || name[0] == '\0' || fs_detail::IsSeparator(name[0])) {
        return false;
    }
    const std::string_view text = name;
    // A colon is a drive letter or an alternate stream on Windows; no game name needs one.
    for (const std::string& part : SplitComponents(text)) {
        if (part.find(':') != std::string::npos) {
            return false;
        }
    }
    int depth = 0;
    for (const std::string& part : SplitComponents(text)) {
        if (part == ".") {
            continue;
        }
        depth += part == ".." ? -1 : 1;
        if (depth < 0) {
            return false;
        }
    }
    return true;
}

namespace {

// The components of an absolute path with "." and ".." resolved; ".." at the root stays there.
bool AbsoluteComponents(LPCSTR path, std::vector<std::string>& parts) {
    parts.clear();
    if (path == nullptr || !fs_detail::IsSeparator(path[0]) || fs_detail::HasDriveLetter(path)) {
        return false;
    }
    for (std::string& part : SplitComponents(path)) {
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
            continue;
        }
        parts.push_back(std::move(part));
    }
    return true;
}

}  // namespace

bool IsPathInsideFolder(LPCSTR path, LPCSTR folder) {
    std::vector<std::string> inner;
    std::vector<std::string> outer;
    if (!AbsoluteComponents(path, inner) || !AbsoluteComponents(folder, outer) ||
        inner.size() <= outer.size()) {
        return false;
    }
    for (size_t i = 0; i < outer.size(); ++i) {
        if (lstrcmpiA(inner[i].c_str(), outer[i].c_str()) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace plat
