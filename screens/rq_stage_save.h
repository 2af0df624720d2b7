// RQStageSave, the save screen: writes the running game into a user slot, asking first when the
// slot is used. The slot list, preview and questions are RQStageSLBase's.
#pragma once

#include "screens/rq_stage_sl_base.h"

class RQStageSave : public RQStageSLBase {
public:
    RQStageSave() : RQStageSLBase(true) {}
    bool WriteSlot(int32_t slot) override;

protected:
    void ActivateRow(int32_t slot) override;
};
