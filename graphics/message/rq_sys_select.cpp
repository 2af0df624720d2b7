#include "graphics/message/rq_sys_select.h"

RQSysSelect g_SysSelect;

int32_t RQSysSelect::GetShownCount() const {
    return 0;
}  // PENDING
void RQSysSelect::ShowChoices() {}  // PENDING
