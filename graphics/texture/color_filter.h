// The pixel arithmetic of the colour filters, for textures (A8R8G8B8 words) and for the pictures
// inside animated-character files (bytes blue, green, red, alpha). Alpha is always kept.
// Used by RQTextureControl::ApplyColorFilter and RQGraSystem::FilterEmoteData.
#pragma once

#include <cstdint>

#include "graphics/texture/rq_texture_control.h"
#include "platform/emote/emote.h"

// One level of a texture, rows `pitch` bytes apart.
void FilterTexturePixels(uint8_t* bits, int32_t pitch, uint32_t width, uint32_t height,
                         const ColorFilterParams& filter);

// The callback the animation library runs for a kind, or null for no filter. The colour-scale
// callback reads the gains set by SetEmoteFilterGains, since callbacks receive no context.
plat::EmoteFilterCallback EmoteFilterFor(int32_t kind);
void SetEmoteFilterGains(const ColorFilterParams& filter);
