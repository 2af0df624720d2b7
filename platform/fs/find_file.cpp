/*
 * Scans a folder in one go and then hands out the results one at a time. FindFirstFileA splits the
 * pattern into folder and name, resolves the folder, keeps a copy of each entry that matches,
 * sorts the copies and registers them under a handle. FindNextFileA and FindClose work on that
 * stored list alone, so changes on disk during a scan do not alter it. Matching is done on CP932
 * characters rather than bytes, so '?' takes a two-byte character whole.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/fs/file_api.h"
#include "platform/fs/fs_internal.h"
#include "platform/fs/path.h"
#include "platform/text/cp932.h"

namespace plat {
namespace {

// One value per character: the bytes 0x83 0x5C become 0x835C, so the trail byte cannot be mistaken
// for a backslash. A lead byte at the very end has no partner and stands for itself.
std::vector<uint32_t> Characters(std::string_view text) {
    std::vector<uint32_t> chars;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (IsDBCSLeadByte(b) && i + 1 < text.size()) {
            chars.push_back(static_cast<uint32_t>(b) << 8 | static_cast<unsigned char>(text[++i]));
        } else {
            chars.push_back(b);
        }
    }
    return chars;
}

// '*' and '?' over characters, letters folded; iterative with one backtrack point, so a pattern
// of many stars cannot blow up.
bool Matches(const std::vector<uint32_t>& name, const std::vector<uint32_t>& pattern) {
    size_t n = 0;
    size_t p = 0;
    size_t starP = std::string::npos;
    size_t starN = 0;
    while (n < name.size()) {
        // Tested before equality, because a file name here may itself contain '*' and would
        // otherwise use up the wildcard as a plain character. The star first matches nothing; its
        // place is kept for a retry.
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || FoldCp932Char(pattern[p]) == FoldCp932Char(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string::npos) {
            // A mismatch lets the latest star take one more character and tries again. For "*.wav"
            // on "a.b.wav" the first dot matches, 'b' fails against 'w', and the star grows until
            // it covers "a.b". Earlier stars need no retry.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars, which can match nothing, may remain: "a*" matches "a".
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

bool MatchesWindows(const std::string& name, const std::string& pattern) {
    const auto chars = Characters(name);
    const auto pat = Characters(pattern);
    if (Matches(chars, pat)) {
        return true;
    }
    // As on Windows, a trailing ".*" also matches a name without extension ("*.*" is all).
    if (pat.size() >= 2 && pat[pat.size() - 2] == '.' && pat.back() == '*' &&
        name.find('.') == std::string::npos) {
        // Drops the ".*" and tries the rest, so "read*.*" finds "README" through "read*".
        return Matches(chars, std::vector<uint32_t>(pat.begin(), pat.end() - 2));
    }
    return false;
}

}  // namespace

// On failure findData is left untouched and the last error tells the cases apart: bad argument,
// folder not found, or no match.
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA findData) {
    if (pattern == nullptr || findData == nullptr || pattern[0] == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string_view text = pattern;
    const char* lastSeparator = nullptr;
    for (size_t i = 0; i < text.size(); ++i) {
        // Steps over both bytes of a two-byte character, whose second byte can be 0x5C, the code
        // of '\'.
        if (IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < text.size()) {
            ++i;
        } else if (fs_detail::IsSeparator(text[i])) {
            lastSeparator = pattern + i;
        }
    }
    // The separator stays with the folder, so "\*.txt" searches "\" and not an empty path, which
    // ResolvePath refuses. Without a separator the current folder is searched.
    std::string folderPart = lastSeparator ? std::string(pattern, lastSeparator + 1) : ".";
    const std::string namePattern = lastSeparator ? std::string(lastSeparator + 1) : pattern;
    if (namePattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string folder;
    // ResolvePath reports a missing last component as a missing file; for a scan that component is
    // a folder, so the error is replaced.
    if (!ResolvePath(folderPart.c_str(), PathUse::Existing, folder)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Entry names are appended directly for stat below. The string is not empty, since ResolvePath
    // yields at least ".".
    if (folder.back() != '/') {
        folder += '/';
    }
    fs_detail::FindState state;
    while (const dirent* entry = readdir(dir)) {
        std::string name;
        // The conversion comes first because the match needs the CP932 name. A name of MAX_PATH
        // bytes is skipped too, as the terminator would no longer fit in cFileName.
        if (!Utf8ToCp932(entry->d_name, name) || name.size() >= MAX_PATH ||
            !MatchesWindows(name, namePattern)) {
            continue;
        }
        WIN32_FIND_DATAA found;
        struct stat info {};
        // Follows links, so a link to a folder is reported as a folder.
        if (stat((folder + entry->d_name).c_str(), &info) == 0) {
            found.dwFileAttributes =
                S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
            const auto size = S_ISDIR(info.st_mode) ? 0 : static_cast<uint64_t>(info.st_size);
            // The size is split into two halves: 5 GiB, 0x140000000, gives high 1 and low
            // 0x40000000.
            found.nFileSizeHigh = static_cast<DWORD>(size >> 32);
            found.nFileSizeLow = static_cast<DWORD>(size);
            // 100-ns intervals since 1601, as Windows counts them.
            const uint64_t stamp =
                (static_cast<uint64_t>(info.st_mtim.tv_sec) + 11644473600ull) * 10000000ull +
                static_cast<uint64_t>(info.st_mtim.tv_nsec) / 100;
            found.ftLastWriteTime = {static_cast<DWORD>(stamp), static_cast<DWORD>(stamp >> 32)};
            // All three times carry the modification time.
            found.ftCreationTime = found.ftLastWriteTime;
            found.ftLastAccessTime = found.ftLastWriteTime;
        } else {
            found.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;  // a dangling link: a name only
        }
        std::memcpy(found.cFileName, name.c_str(), name.size() + 1);
        state.entries.push_back(found);
    }
    closedir(dir);
    if (state.entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Callers take "the first" match of a pattern, so the order must not depend on the folder's
    // layout on disk: letters folded as names are looked up, bytes breaking ties.
    std::sort(state.entries.begin(), state.entries.end(),
              [](const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b) {
                  // A tie must not return true both ways, or std::sort would have no valid order;
                  // strcmp settles names that differ only in case.
                  const int folded = lstrcmpiA(a.cFileName, b.cFileName);
                  return folded != 0 ? folded < 0 : std::strcmp(a.cFileName, b.cFileName) < 0;
              });
    *findData = state.entries[0];
    // Entry 0 has just been delivered, so the next call continues at 1.
    state.next = 1;
    SetLastError(ERROR_SUCCESS);
    return fs_detail::RegisterFind(std::move(state));
}

// FALSE means the end of the list or a bad handle; the last error tells which.
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA findData) {
    if (findData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return fs_detail::NextFound(find, *findData) ? TRUE : FALSE;
}

// Needed once for each successful FindFirstFileA, even after the last entry was read, as the
// results stay in the handle table until then.
BOOL FindClose(HANDLE find) {
    return fs_detail::ReleaseHandle(find, true) ? TRUE : FALSE;
}

}  // namespace plat
