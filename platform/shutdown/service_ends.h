// Private to the platform: each service's part of plat::Shutdown, defined in its own folder.
#pragma once

namespace plat {

// Kills every periodic event still set; returns once no callback runs any more.
void EndTimerEvents();
// Joins the rasterizer's helper threads; the next replay starts new ones.
void EndRasterizerHelpers();
// Stops mixing on every sound device still alive; their buffers go silent.
void EndMixers();
// Closes every font face, FreeType and fontconfig.
void EndFonts();
// Quits SDL, its video and audio included.
void EndSdl();

}  // namespace plat
