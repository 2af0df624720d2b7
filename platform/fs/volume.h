// Mounted volumes found by their label, where Windows would give a drive letter: the data disc.
// Linux names labels in udev's links (/dev/disk/by-label/) and mounts in the process's mount
// table; any file system counts, so a copy or an image of the disc carrying its label serves.
#pragma once

#include <string>

#include "platform/core/win_types.h"

namespace plat {

// The mount point of the first mounted volume (in mount-table order) whose label equals `label`
// without regard to case, as a CP932 Windows path ending with '\' ("\media\me\QVRT\"); "" when
// none is mounted. A mount point that does not convert to CP932 is skipped.
std::string FindVolumeByLabel(LPCSTR label);

// Test seam: the mount table file and the label-link folder to read instead of the system's.
// Empty strings bring the system's back.
void FsTestSetVolumeSources(const std::string& mountTable, const std::string& labelFolder);

}  // namespace plat
