#include "graphics/message/rq_sys_select.h"

RQSysSelect g_SysSelect;

int32_t RQSysSelect::GetShownCount() const {  // PENDING
    return 0;                                 // no menu
}
void RQSysSelect::ShowChoices() {}                                    // PENDING
void RQSysSelect::SetCounts(int32_t /*shown*/, int32_t /*total*/) {}  // PENDING
