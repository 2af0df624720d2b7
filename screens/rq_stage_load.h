// RQStageLoad, the load screen: hands a used slot to the screen switch, which restores it and
// enters play. Opened from the title it has no switch and no title button. The slot list,
// preview and questions are RQStageSLBase's.
#pragma once

#include "screens/rq_stage_sl_base.h"

class RQStageLoad : public RQStageSLBase {
public:
    RQStageLoad() : RQStageSLBase(false) {}

protected:
    void ActivateRow(int32_t slot) override;
};
