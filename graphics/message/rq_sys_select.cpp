#include "graphics/message/rq_sys_select.h"

RQSysSelect g_SysSelect;

void RQSysSelect::ShowChoices() {}  // PENDING
