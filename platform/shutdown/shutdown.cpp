#include "platform/shutdown/shutdown.h"

#include "platform/shutdown/service_ends.h"

namespace plat {

void Shutdown() {
    // Timer callbacks post to the window and refill sound buffers, so they end first; SDL,
    // under the audio sink and the window, ends last.
    EndTimerEvents();
    EndRasterizerHelpers();
    EndMixers();
    EndFonts();
    EndSdl();
}

}  // namespace plat
