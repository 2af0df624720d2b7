// The frame-strip list, its stepping and the environment stop.
#include "graphics/effect/rq_other_effect.h"

#include <algorithm>
#include <limits>

#include "graphics/layer/rq_2d_layer_control.h"
#include "platform/core/clock.h"

RQOtherEffect g_OtherEffect;

namespace {

struct LayerRange {
    int32_t first;
    int32_t last;
};
constexpr std::array<LayerRange, 3> kEnvironmentRanges{{{515, 574}, {576, 635}, {1046, 1105}}};

}  // namespace

RQOtherEffect::~RQOtherEffect() {
    // The layer table may be gone at program exit and nothing is shown any more, so only the
    // list is emptied here.
    used_.fill(false);
    head_ = nullptr;
}

void RQOtherEffect::Init() {
    used_.fill(false);
    head_ = nullptr;
}

int RQOtherEffect::GetCount() const {
    int n = 0;
    for (const FrameStripEffect* e = head_; e != nullptr; e = e->next) {
        ++n;
    }
    return n;
}

bool RQOtherEffect::Add(int layer, int frames, int frameWidth, int interval) {
    if (layer < 0 || layer >= LAYER_COUNT || frames < 1 || frameWidth < 0) {
        return false;
    }
    const auto free = std::find(used_.begin(), used_.end(), false);
    if (free == used_.end()) {
        return false;
    }
    const auto index = static_cast<size_t>(free - used_.begin());
    used_[index] = true;
    FrameStripEffect& e = pool_[index];
    e = FrameStripEffect{};
    e.frames = frames;
    e.layer = layer;
    e.frameWidth = frameWidth;
    e.interval = static_cast<uint32_t>(interval);
    e.nextTime = plat::timeGetTime() + e.interval;
    e.next = head_;
    head_ = &e;
    return true;
}

void RQOtherEffect::Update() {
    // Last to first, each node's successors before the node, without recursion.
    std::array<FrameStripEffect*, kFrameStripPoolSize> order{};
    size_t count = 0;
    for (FrameStripEffect* e = head_; e != nullptr && count < order.size(); e = e->next) {
        order[count++] = e;
    }
    const uint32_t now = plat::timeGetTime();
    while (count > 0) {
        FrameStripEffect& e = *order[--count];
        // Due when not after now, by signed difference: the clock wraps.
        if (static_cast<int32_t>(now - e.nextTime) < 0) {
            continue;
        }
        e.frame = e.frame + 1 >= e.frames ? 0 : e.frame + 1;
        LayerRecord* r = g_2DLayerControl.GetLayer(e.layer);
        if (r != nullptr) {
            const int64_t x = int64_t{e.frame} * e.frameWidth;
            r->srcX =
                static_cast<uint32_t>(std::min<int64_t>(x, std::numeric_limits<uint32_t>::max()));
            r->srcY = 0;
            RQ2DLayerControl::SetTextureCoordinates(*r);
        }
        e.nextTime = now + e.interval;
    }
}

void RQOtherEffect::StopAll() {
    for (const LayerRange& range : kEnvironmentRanges) {
        for (int32_t n = range.first; n <= range.last; ++n) {
            LayerRecord* r = g_2DLayerControl.GetLayer(n);
            if (r->inUse == 0 || r->animFlags == 0) {
                continue;
            }
            // Only the ends of what runs: a layer that only fades has no target position.
            if ((r->animFlags & (LANIM_MOVE | LANIM_AXIS_MOVE)) != 0) {
                r->x = r->targetX;
                r->y = r->targetY;
            }
            if ((r->animFlags & LANIM_ALPHA) != 0) {
                r->alpha = r->targetAlpha;
            }
        }
    }
    used_.fill(false);
    head_ = nullptr;
}
