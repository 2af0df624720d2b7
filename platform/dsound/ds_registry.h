// Private to platform/dsound: the live devices, the sink request and injected failures.
#pragma once

#include <memory>
#include <optional>

#include "platform/dsound/ds_mixer.h"

namespace plat::ds {

void RegisterCore(const std::shared_ptr<Core>& core);
void UnregisterCore(const Core* core);
std::shared_ptr<Core> NewestCore();
DsSinkKind RequestedSink();
bool FollowClockRequested();
// The injected failure for that call, consumed.
std::optional<HRESULT> TakeFailure(DsCall call);
void CountBuffer(int delta);

}  // namespace plat::ds
