// RQStageMemory: its screen is still to be built. Until then it is a screen that shows nothing of
// its own, so the black base stays in view while it is current.
#pragma once

#include "screens/rq_stage.h"

class RQStageMemory : public RQStage {
public:
    void Init() override { state_ = 0; }  // PENDING
};
