// The mounted volume that carries a label: the data disc is found by its volume label, whatever
// drive, image or copy carries it. Called by the system main's data-disc lookup.
#pragma once

#include <string>

namespace plat {

// The mount point of the first mounted volume (in mount-table order) whose label equals `label`
// ignoring ASCII case, as a CP932 Windows path ending in '\' ("\media\me\QVRT\"); "" when none
// is mounted. A mount point that has no CP932 spelling is skipped.
std::string FindVolumeByLabel(const char* label);

// Test seam: the mount table and the label-link folder read in place of /proc/self/mounts and
// /dev/disk/by-label. Empty strings restore the system's.
void FsTestSetVolumeSources(const std::string& mountTable, const std::string& labelFolder);

}  // namespace plat
