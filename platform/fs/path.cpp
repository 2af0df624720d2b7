#include "platform/fs/path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/fs/fs_internal.h"
#include "platform/text/cp932.h"

namespace plat {
namespace {

// The folded names of the folders looked into, so that a name spelled in another case costs a
// lookup rather than a scan of the folder. A folder is read again when its modification time
// differs from the one read with it, or after this layer created, renamed or deleted anything
// (a change within the clock's granularity would not show in the time).
struct FolderNames {
    struct timespec modified {};
    uint64_t generation = 0;
    std::unordered_map<std::string, std::string> byFolded;  // folded CP932 -> entry name
};

struct FolderCache {
    // Bounded so that a program that walks many folders keeps no more than a few of them.
    static constexpr size_t kMaxFolders = 64;
    std::mutex lock;
    std::unordered_map<std::string, FolderNames> folders;
    std::atomic<uint64_t> generation{1};
};

// Never destroyed: the files of global objects may still be opened while others are torn down.
FolderCache& Cache() {
    static FolderCache* const cache = new FolderCache;
    return *cache;
}

}  // namespace

namespace fs_detail {

void FolderChanged() {
    ++Cache().generation;
}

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

// A CP932 name folded as lstrcmpiA compares it: names that compare equal fold equal.
std::string FoldName(std::string_view cp932) {
    std::string out;
    out.reserve(cp932.size());
    for (size_t i = 0; i < cp932.size(); ++i) {
        const auto b = static_cast<BYTE>(cp932[i]);
        if (IsDBCSLeadByte(b) && i + 1 < cp932.size()) {
            const uint32_t folded =
                FoldCp932Char(static_cast<uint32_t>(b) << 8 | static_cast<BYTE>(cp932[++i]));
            if (folded > 0xFF) {
                out += static_cast<char>(folded >> 8);
            }
            out += static_cast<char>(folded & 0xFF);
        } else {
            out += static_cast<char>(FoldCp932Char(b));
        }
    }
    return out;
}

bool ReadFolder(const std::string& folder, FolderNames& names) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        return false;
    }
    names.byFolded.clear();
    std::string cp932;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !Utf8ToCp932(name, cp932)) {
            continue;
        }
        // Several variants can only exist on a case-sensitive disk; take a stable one.
        auto [it, added] = names.byFolded.try_emplace(FoldName(cp932), name);
        if (!added && name < it->second) {
            it->second = std::string(name);
        }
    }
    closedir(dir);
    return true;
}

// The entry of folder whose CP932 name equals the component without regard to case.
std::optional<std::string> FindCaseVariant(const std::string& folder, const std::string& cp932) {
    struct stat info {};
    if (stat(folder.empty() ? "." : folder.c_str(), &info) != 0) {
        return std::nullopt;
    }
    FolderCache& cache = Cache();
    const uint64_t generation = cache.generation.load();
    std::lock_guard<std::mutex> guard(cache.lock);
    auto it = cache.folders.find(folder);
    if (it == cache.folders.end() || it->second.generation != generation ||
        it->second.modified.tv_sec != info.st_mtim.tv_sec ||
        it->second.modified.tv_nsec != info.st_mtim.tv_nsec) {
        if (it == cache.folders.end()) {
            if (cache.folders.size() >= FolderCache::kMaxFolders) {
                cache.folders.clear();
            }
            it = cache.folders.try_emplace(folder).first;
        }
        if (!ReadFolder(folder, it->second)) {
            cache.folders.erase(it);
            return std::nullopt;
        }
        it->second.modified = info.st_mtim;
        it->second.generation = generation;
    }
    const auto found = it->second.byFolded.find(FoldName(cp932));
    if (found == it->second.byFolded.end()) {
        return std::nullopt;
    }
    return found->second;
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
