// The save and load screens' widget-id and state classes and the current page, shared by the
// files of RQStageSLBase.
#pragma once

#include <cstdint>

#include "screens/rq_stage_sl_base.h"

namespace sl_widgets {

inline bool IsRow(int32_t id) {
    return id >= SL_ROW_FIRST && id < SL_ROW_FIRST + RQStageSLBase::kRows;
}
inline bool IsDeleteButton(int32_t id) {
    return id >= SL_DELETE_FIRST && id < SL_DELETE_FIRST + RQStageSLBase::kRows;
}
inline bool IsTab(int32_t id) {
    return id >= SL_TAB_FIRST && id < RQStageSLBase::kPages;
}
inline bool IsQuestion(int32_t state) {
    return state >= SL_ASK_DELETE_ALL && state <= SL_NOTICE_OPEN;
}

inline int32_t CurrentPage() {
    // Everything that writes the page keeps it in 0-9; this guards the slot arithmetic anyway.
    return g_SaveLoadPage >= 0 && g_SaveLoadPage < RQStageSLBase::kPages ? g_SaveLoadPage : 0;
}

}  // namespace sl_widgets
