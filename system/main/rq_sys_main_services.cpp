// The immediate movie stop, whose movie player is still to come. The body does nothing
// observable until the player is built.
#include "system/main/rq_sys_main.h"

void RQSysMain::StopMovieNow() {}  // PENDING
