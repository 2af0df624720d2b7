/*
 * Replaces a file's contents in two steps, so that readers of the target's name see either the old
 * bytes or the complete new ones. The begin half fills a temporary beside the target and hands its
 * descriptor and both paths to a PendingSave; the finish half flushes, closes and renames it. A
 * non-negative descriptor marks a save as pending and its temporary as owned. Each change to a
 * folder's entries is reported through FolderChanged, because path lookups keep folder names. A
 * separate sweep deletes temporaries that interrupted saves left behind.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fs/fs_internal.h"
#include "platform/fs/path.h"

namespace plat {
namespace {

// A write may accept only part of the bytes, so the loop resumes at the first unwritten one. With
// size 0 it succeeds without touching data, which may then be null.
bool WriteAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool IsTemporarySuffix(std::string_view suffix) {
    constexpr std::string_view kTmp = ".tmp";
    if (suffix.size() != kTmp.size() + 6 || suffix.substr(0, kTmp.size()) != kTmp) {
        return false;
    }
    for (char c : suffix.substr(kTmp.size())) {
        const bool letterOrDigit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit) {
            return false;
        }
    }
    return true;
}

// Zero unless a test has put a fault in the way of this step.
int ProbeStep(SaveStep step, const std::string& target) {
    // Loaded once, so the null test and the call use the same pointer even if the seam is cleared
    // in between.
    const SaveStepProbe probe = g_saveStepProbe.load(std::memory_order_acquire);
    return probe != nullptr ? probe(step, target) : 0;
}

}  // namespace

std::atomic<SaveStepProbe> g_saveStepProbe{nullptr};

PendingSave::~PendingSave() {
    Abandon();
}

PendingSave::PendingSave(PendingSave&& other) noexcept
    : fd_(other.fd_), temporary_(std::move(other.temporary_)), target_(std::move(other.target_)) {
    other.fd_ = -1;
}

PendingSave& PendingSave::operator=(PendingSave&& other) noexcept {
    if (this != &other) {
        // The save held so far loses its temporary here, before its path is overwritten.
        Abandon();
        fd_ = other.fd_;
        temporary_ = std::move(other.temporary_);
        target_ = std::move(other.target_);
        other.fd_ = -1;
    }
    return *this;
}

void PendingSave::Abandon() {
    if (fd_ < 0) {
        return;
    }
    close(fd_);
    fd_ = -1;
    unlink(temporary_.c_str());
    fs_detail::FolderChanged();
}

SaveResult BeginWholeFileSave(LPCSTR windowsPath, const void* data, DWORD size, PendingSave& save) {
    // An earlier save still held is dropped first, even if this call then fails.
    save.Abandon();
    if (data == nullptr && size > 0) {
        return SaveResult::WriteFailed;
    }
    std::string target;
    if (!ResolvePath(windowsPath, PathUse::Create, target)) {
        return SaveResult::OpenFailed;
    }
    struct stat info {};
    mode_t mode = 0644;
    if (stat(target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            return SaveResult::OpenFailed;
        }
        // Keeps only the permission bits of the file being replaced: 0100600 becomes 0600.
        mode = info.st_mode & 07777;
    }
    // The temporary file lives beside the target so the rename never crosses a file system.
    std::string pattern = target + ".tmpXXXXXX";
    // mkostemp overwrites the six X's in place, so it needs a writable, terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return SaveResult::OpenFailed;
    }
    fs_detail::FolderChanged();
    // From here the save owns the temporary, and Abandon can clean up after a failed write.
    save.fd_ = fd;
    save.temporary_ = name.data();
    save.target_ = std::move(target);
    // mkostemp creates the file with mode 0600, hence the explicit fchmod.
    if (!WriteAll(fd, static_cast<const char*>(data), size) || fchmod(fd, mode) != 0) {
        save.Abandon();
        return SaveResult::WriteFailed;
    }
    return SaveResult::Ok;
}

SaveResult FinishWholeFileSave(PendingSave& save) {
    if (save.fd_ < 0) {
        return SaveResult::WriteFailed;
    }
    // The bytes must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete data.
    const bool flushed = ProbeStep(SaveStep::Flush, save.target_) == 0 && fsync(save.fd_) == 0;
    const bool closed = close(save.fd_) == 0;
    // Cleared whatever close returned, so the destructor neither closes the number again nor
    // unlinks the path.
    save.fd_ = -1;
    if (!flushed || !closed || ProbeStep(SaveStep::Rename, save.target_) != 0 ||
        std::rename(save.temporary_.c_str(), save.target_.c_str()) != 0) {
        unlink(save.temporary_.c_str());
        fs_detail::FolderChanged();
        return SaveResult::WriteFailed;
    }
    fs_detail::FolderChanged();
    // Make the rename itself durable; a failure here leaves the new file in place.
    const size_t slash = save.target_.rfind('/');
    // "saves/a.dat" gives "saves/", and a bare "a.dat" gives ".".
    const std::string folder = slash == std::string::npos ? "." : save.target_.substr(0, slash + 1);
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return SaveResult::Ok;
}

SaveResult SaveWholeFile(LPCSTR windowsPath, const void* data, DWORD size) {
    PendingSave save;
    const SaveResult begun = BeginWholeFileSave(windowsPath, data, size, save);
    return begun == SaveResult::Ok ? FinishWholeFileSave(save) : begun;
}

// A save still pending in the folder matches as well, so run this before saves begin there.
int RemoveSaveLeftovers(LPCSTR windowsFolder, bool (*isTarget)(std::string_view name)) {
    std::string folder;
    if (isTarget == nullptr || !ResolvePath(windowsFolder, PathUse::Existing, folder)) {
        return 0;
    }
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return 0;
    }
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    std::vector<std::string> doomed;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        constexpr size_t kSuffix = 10;  // ".tmp" and six characters
        // "mira_save.dat.tmpAb3xY9" has 23 characters, so isTarget gets the first 13. The length
        // test comes first to keep the subtraction from wrapping.
        if (name.size() <= kSuffix || !IsTemporarySuffix(name.substr(name.size() - kSuffix)) ||
            !isTarget(name.substr(0, name.size() - kSuffix))) {
            continue;
        }
        struct stat info {};
        const std::string path = folder + std::string(name);
        if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            doomed.push_back(path);
        }
    }
    closedir(dir);
    int removed = 0;
    // Deleting waits until the scan has ended, so the folder doesn't change under readdir.
    for (const std::string& path : doomed) {
        removed += unlink(path.c_str()) == 0;
    }
    if (removed > 0) {
        fs_detail::FolderChanged();
    }
    return removed;
}

}  // namespace plat
