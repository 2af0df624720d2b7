// The colour filters of animated-character data, run by the animation library over the pictures
// inside a character file before a player is made from it.
#include "graphics/device/rq_gra_system.h"
#include "graphics/texture/color_filter.h"
#include "platform/emote/emote.h"

void RQGraSystem::FilterEmoteData(uint8_t* bytes, uint32_t size, const ColorFilterParams* filter) {
    if (bytes == nullptr || !IsColorFilter(filter)) {
        return;
    }
    if (filter->kind == FILTER_COLOR_SCALE) {
        SetEmoteFilterGains(*filter);
    }
    plat::EmoteFilterTexture(bytes, size, EmoteFilterFor(filter->kind));
}
