#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/fs/fs_internal.h"
#include "platform/fs/path.h"

namespace plat {
namespace {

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

}  // namespace

SaveResult SaveWholeFile(LPCSTR windowsPath, const void* data, DWORD size) {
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
        mode = info.st_mode & 07777;
    }
    // The temporary file lives beside the target so the rename never crosses a file system.
    std::string pattern = target + ".tmpXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return SaveResult::OpenFailed;
    }
    fs_detail::FolderChanged();
    const bool written = WriteAll(fd, static_cast<const char*>(data), size) &&
                         fchmod(fd, mode) == 0 && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (!written || !closed || std::rename(name.data(), target.c_str()) != 0) {
        unlink(name.data());
        return SaveResult::WriteFailed;
    }
    // Make the rename itself durable; a failure here leaves the new file in place.
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return SaveResult::Ok;
}

}  // namespace plat
