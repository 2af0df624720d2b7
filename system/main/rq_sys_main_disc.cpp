// The data disc: on Linux the mounted volume that carries the disc's label, whatever drive,
// image or copy carries it.
#include "platform/fs/volume.h"
#include "system/main/rq_sys_main.h"

std::string RQSysMain::FindDataDisc() {
    return plat::FindVolumeByLabel(GetDiscLabel());
}
