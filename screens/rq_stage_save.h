// RQStageSave, the save screen: writes the running game into a user slot, asking first when the
// slot is used. The slot list, preview and questions are RQStageSLBase's.
#pragma once

#include <memory>

#include "screens/rq_stage_sl_base.h"
#include "system/data/save_record.h"

class RQStageSave : public RQStageSLBase {
public:
    RQStageSave() : RQStageSLBase(true) {}
    bool WriteSlot(int32_t slot) override;

protected:
    void ActivateRow(int32_t slot) override;
    bool ConfirmSlotWrite(int32_t slot) override;

private:
    // Puts the slot's record from before the save back: the row, the preview and a later load
    // must show what the file still holds.
    void PutBack(int32_t slot, const char* why);

    std::unique_ptr<SaveRecord> previous_;  // the slot's record before the save being written
};
