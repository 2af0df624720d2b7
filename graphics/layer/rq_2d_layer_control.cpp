// The table, the commit and the operations on single layers and groups.
#include "graphics/layer/rq_2d_layer_control.h"

#include <string>

#include "graphics/layer/layer_math.h"
#include "graphics/texture/rq_texture_control.h"
#include "platform/core/clock.h"
#include "platform/core/debug_out.h"

RQ2DLayerControl g_2DLayerControl;

namespace {

void LogRefusal(const char* why, int32_t number) {
    std::string line = "layer commit refused: ";
    line += why;
    line += ' ';
    line += std::to_string(number);
    line += '\n';
    plat::OutputDebugStringA(line.c_str());
}

// A pending delayed start is already a clock time: committed again as it stands, it would be
// postponed by the whole clock value and the layer would wait for ever.
void KeepDelayedStart(LayerRecord& r) {
    // What remains is the time still to run, and StartTiming adds the clock to it again: a start
    // at 5000 seen at 4200 becomes 800 and then 5000 once more.
    if ((r.animFlags & LANIM_DELAYED) != 0) {
        r.delay -= plat::timeGetTime();
    }
}

// These two moves shift the vertices while x and y lag behind. A caller that overwrites animFlags
// has to ask before it does so.
bool IsMoving(const LayerRecord& r) {
    return (r.animFlags & (LANIM_MOVE | LANIM_AXIS_MOVE)) != 0;
}

}  // namespace

void RQ2DLayerControl::RecommitInPlace(LayerRecord& r, bool moving) {
    // A move keeps x and y at its start until it ends, and one that ends on its tick budget keeps
    // them for good, so a commit that rebuilds the quad from x and y would throw the layer back to
    // where its move began. The layer keeps the place its vertices show: a move in progress also
    // keeps its steps (a fade's duration must not re-time it), a finished one stays on its target.
    const bool onTarget =
        r.vertices[0].x == r.targetX - 0.5f && r.vertices[0].y == r.targetY - 0.5f;
    const float standX = r.vertices[0].x;
    const float standY = r.vertices[0].y;
    const float stepX = r.stepX;
    const float stepY = r.stepY;
    SetLayer(r);
    if (!moving && !onTarget) {
        return;
    }
    // SetLayer has just laid the quad at x and y, so the difference is the way already travelled.
    // With x at 100 and the corner standing at 199.5, the rebuilt corner is at 99.5 and the four
    // vertices shift by 100, keeping the rebuilt size.
    const float dx = standX - r.vertices[0].x;
    const float dy = standY - r.vertices[0].y;
    for (LayerVertex& v : r.vertices) {
        v.x += dx;
        v.y += dy;
    }
    if ((r.animFlags & LANIM_MOVE) != 0) {
        r.stepX = stepX;
        r.stepY = stepY;
    }
}

// A draw list full of -1 reads as empty, so GetDrawList and DrawLayers work before the first
// UpdateLayers has run.
RQ2DLayerControl::RQ2DLayerControl() {
    layers_.fill(LayerRecord{});
    drawList_.fill(-1);
}

RQ2DLayerControl::~RQ2DLayerControl() = default;

LayerRecord* RQ2DLayerControl::GetLayer(int32_t number) {
    return IsNumber(number) ? &layers_[number] : nullptr;
}

// The number is settled first, then the record is copied, put in use, given its quad and timed.
// StartTiming turns lengths into clock times, so an animated record committed a second time needs
// its duration set afresh, as the fades do, and a pending delay turned back by KeepDelayedStart.
bool RQ2DLayerControl::SetLayer(LayerRecord& record) {
    int32_t n = record.layer;
    if (!IsNumber(n)) {
        LogRefusal("number", n);
        return false;
    }
    // The table's own record recommits in place: moving it would leave a copy behind.
    const bool own = &record == &layers_[n];
    if (!own && layers_[n].inUse != 0 && record.takeFreeAbove != 0) {
        // A number at the top of the allocation range is refused without a search. n + 1 is at
        // least 1, which keeps it clear of 0, the value that makes FindFreeLayer go on from its
        // hint.
        const int32_t free = n + 1 < LAYER_ALLOC_LIMIT ? FindFreeLayer(n + 1) : -1;
        if (free < 0) {
            LogRefusal("no free number above", n);
            return false;
        }
        n = free;
        // Written before the copy, so that the table's record carries its own index: a later
        // recommit finds its place through record.layer.
        record.layer = n;
    }
    LayerRecord& r = layers_[n];
    if (&r != &record) {
        r = record;
    }
    r.inUse = 1;
    BuildVertices(r);
    StartTiming(r);
    return true;
}

void RQ2DLayerControl::BuildVertices(LayerRecord& r) {
    const float scale = r.scale == 0.0f ? 1.0f : r.scale;
    PlaceRect(r, r.x, r.y, static_cast<float>(r.width) * scale,
              static_cast<float>(r.height) * scale);
    const uint32_t argb = PackColor(r.color);
    for (LayerVertex& v : r.vertices) {
        v.z = 0.0f;
        v.rhw = 1.0f;
        v.diffuse = argb;
    }
    SetTextureCoordinates(r);
}

void RQ2DLayerControl::SetTextureCoordinates(LayerRecord& r) {
    uint32_t tw = 0;
    uint32_t th = 0;
    if (r.texture != nullptr) {
        plat::D3DSURFACE_DESC desc;
        if (plat::SUCCEEDED(r.texture->GetLevelDesc(0, &desc))) {
            tw = desc.Width;
            th = desc.Height;
        }
    }
    for (LayerVertex& v : r.vertices) {
        v.u = 0.0f;
        v.v = 0.0f;
    }
    // No texture, a failed GetLevelDesc and an empty size end here alike, before the divisions
    // below.
    if (tw == 0 || th == 0) {
        return;
    }
    const float repeatU = r.repeatU == 0 ? 1.0f : static_cast<float>(r.repeatU);
    const float repeatV = r.repeatV == 0 ? 1.0f : static_cast<float>(r.repeatV);
    // The edges are fractions of the texture: with a width of 512, srcX 128, srcWidth 64 and no
    // repeat, left is 0.25 and right is 0.125 + 0.25 = 0.375.
    const float left = static_cast<float>(r.srcX) / static_cast<float>(tw);
    const float top = static_cast<float>(r.srcY) / static_cast<float>(th);
    const float right = (static_cast<float>(r.srcWidth) / static_cast<float>(tw) + left) * repeatU;
    const float bottom = (static_cast<float>(r.srcHeight) / static_cast<float>(th) + top) * repeatV;
    r.vertices[0].u = left;
    r.vertices[0].v = top;
    r.vertices[1].u = right;
    r.vertices[1].v = top;
    r.vertices[2].u = right;
    r.vertices[2].v = bottom;
    r.vertices[3].u = left;
    r.vertices[3].v = bottom;
}

void RQ2DLayerControl::StartTiming(LayerRecord& r) {
    // One step stands for 16 ms: a duration of 500 gives 31 steps, so a fade from 1 to 0 gets
    // -1/31 a step. Below 16 ms the divisor is 1 and the whole change falls into a single step.
    // This must come before duration turns into an end time.
    const uint32_t steps = r.duration >> 4;
    const float divisor = steps == 0 ? 1.0f : static_cast<float>(steps);
    if ((r.animFlags & LANIM_MOVE) != 0) {
        r.stepX = (r.targetX - r.x) / divisor;
        r.stepY = (r.targetY - r.y) / divisor;
    }
    if ((r.animFlags & LANIM_ALPHA) != 0) {
        r.stepAlpha = r.targetAlpha == r.alpha ? 0.0f : (r.targetAlpha - r.alpha) / divisor;
    }
    if ((r.animFlags & LANIM_SCALE) != 0) {
        r.stepZoom = (r.zoomTarget - r.zoom) / divisor;
    }
    const uint32_t now = plat::timeGetTime();
    if ((r.animFlags & LANIM_DELAYED) != 0) {
        // A delayed record gets the clock time of its start, while duration stays a length until
        // StepAnimation reaches that time and adds the clock itself.
        r.delay += now;
    } else if (r.animFlags != 0) {
        r.startTime = now;
        // From here on duration is an end time: 300 committed at 5000 becomes 5300.
        r.duration += r.startTime;
    } else {
        r.startTime = 0;
        r.duration = 0;
        r.delay = 0;
    }
}

int32_t RQ2DLayerControl::FindFreeLayer(int32_t start) {
    // A start of 0 goes on from the last number found or asked for. After 150 was found, it looks
    // from 150 upward even if 120 has been freed since.
    if (start != 0) {
        nextFreeHint_ = static_cast<uint32_t>(start);
    }
    // Upward only: "above the start" must never give a lower number, least of all one below
    // 100, which is never drawn.
    const int64_t from = std::max<int64_t>(static_cast<int32_t>(nextFreeHint_), LAYER_MASK_FIRST);
    for (int64_t n = from; n < LAYER_ALLOC_LIMIT; ++n) {
        if (layers_[n].inUse == 0) {
            nextFreeHint_ = static_cast<uint32_t>(n);
            return static_cast<int32_t>(n);
        }
    }
    return -1;
}

void RQ2DLayerControl::DestroyPlayer(LayerRecord& r) {
    if (r.emotePlayer != nullptr) {
        r.emotePlayer->Destroy();
        r.emotePlayer = nullptr;
    }
}

void RQ2DLayerControl::RemoveLayer(int32_t number) {
    if (!IsNumber(number)) {
        return;
    }
    LayerRecord& r = layers_[number];
    // The texture pointer stays in the record. With freeWhenDone set, the next UpdateLayers that
    // passes this number releases the texture.
    r.inUse = 0;
    r.visible = 0;
    r.animFlags = 0;
    DestroyPlayer(r);
}

void RQ2DLayerControl::ClearTexture(int32_t number) {
    if (IsNumber(number)) {
        layers_[number].texture = nullptr;
    }
}

void RQ2DLayerControl::RemoveAllLayers() {
    for (int32_t n = 0; n < LAYER_COUNT; ++n) {
        RemoveLayer(n);
    }
}

void RQ2DLayerControl::FadeInLayer(int32_t number, uint32_t ms) {
    if (!IsNumber(number)) {
        return;
    }
    LayerRecord& r = layers_[number];
    r.visible = 1;
    r.animFlags &= ~LANIM_FADE_OUT;
    r.animFlags |= LANIM_FADE_IN | LANIM_ALPHA;
    // alpha is left as it stands, so a layer caught at 0.4 rises from 0.4 over the full ms.
    // FadeInGroup starts from 0 instead.
    r.targetAlpha = 1.0f;
    r.startTime = plat::timeGetTime();
    r.duration = ms;
    KeepDelayedStart(r);
    RecommitInPlace(r, IsMoving(r));
}

void RQ2DLayerControl::FadeOutLayer(int32_t number, uint32_t ms, bool freeWhenDone) {
    if (!IsNumber(number)) {
        return;
    }
    LayerRecord& r = layers_[number];
    r.visible = 1;
    // The fade starts now: a pending delay would otherwise be made absolute a second time.
    r.animFlags &= ~(LANIM_FADE_IN | LANIM_DELAYED);
    r.animFlags |= LANIM_FADE_OUT | LANIM_ALPHA;
    r.targetAlpha = 0.0f;
    r.startTime = plat::timeGetTime();
    r.duration = ms;
    r.freeWhenDone = freeWhenDone ? 1 : 0;
    StartTiming(r);
}

void RQ2DLayerControl::FadeInGroup(int32_t group, uint32_t ms) {
    for (LayerRecord& r : layers_) {
        if (r.inUse == 0 || r.group != group || (r.animFlags & LANIM_FADE_OUT) != 0) {
            continue;
        }
        r.visible = 1;
        r.alpha = 0.0f;
        r.animFlags |= LANIM_FADE_IN | LANIM_ALPHA;
        r.targetAlpha = 1.0f;
        r.startTime = plat::timeGetTime();
        r.duration = ms;
        KeepDelayedStart(r);
        RecommitInPlace(r, IsMoving(r));
    }
}

void RQ2DLayerControl::FadeOutGroup(int32_t group, uint32_t ms, bool freeWhenDone) {
    for (LayerRecord& r : layers_) {
        if (r.inUse == 0 || r.group != group) {
            continue;
        }
        r.visible = 1;
        // A record still fading in would take the fade-in branch and never finish the fade-out.
        r.animFlags &= ~(LANIM_FADE_IN | LANIM_DELAYED);
        r.animFlags |= LANIM_FADE_OUT | LANIM_ALPHA;
        r.targetAlpha = 0.0f;
        r.duration = ms;
        r.freeWhenDone = freeWhenDone ? 1 : 0;
        // With the player gone, DrawLayers shows the layer's quad, and the fade runs on its
        // vertices.
        DestroyPlayer(r);
        RecommitInPlace(r, IsMoving(r));
    }
}

void RQ2DLayerControl::FadeOutGroupDelayed(int32_t group, uint32_t delayMs, bool freeWhenDone) {
    for (LayerRecord& r : layers_) {
        if (r.inUse == 0 || r.group != group) {
            continue;
        }
        // Asked before animFlags is overwritten, or RecommitInPlace would take a moving layer for
        // a still one and throw it back to x and y.
        const bool moving = IsMoving(r);
        r.visible = 1;
        r.animFlags = LANIM_DELAYED | LANIM_FADE_OUT | LANIM_ALPHA;
        r.delay = delayMs;
        r.targetAlpha = 0.0f;
        // 16 ms make one step, so stepAlpha takes off the whole alpha: the layer stays up for
        // delayMs and then vanishes rather than fading.
        r.duration = 16;
        r.freeWhenDone = freeWhenDone ? 1 : 0;
        DestroyPlayer(r);
        RecommitInPlace(r, moving);
    }
}

void RQ2DLayerControl::MoveGroup(int32_t group, uint32_t ms, float dx, float dy) {
    for (LayerRecord& r : layers_) {
        if (r.inUse == 0 || r.group != group) {
            continue;
        }
        r.visible = 1;
        r.animFlags |= LANIM_MOVE;
        // Targets count from x, where the move starts: x 100, dx 160 and 320 ms give 20 steps of 8
        // pixels. SetLayer lays the quad at x and y, so a call during a move begins again from
        // that move's start.
        r.targetX = r.x + dx;
        r.targetY = r.y + dy;
        r.startTime = plat::timeGetTime();
        r.duration = ms;
        KeepDelayedStart(r);
        SetLayer(r);
    }
}

void RQ2DLayerControl::RotateGroup(int32_t group, uint32_t ms, float degrees) {
    for (LayerRecord& r : layers_) {
        if (r.inUse == 0 || r.group != group) {
            continue;
        }
        r.visible = 1;
        r.animFlags |= LANIM_ROTATE_SCREEN;
        r.targetAlpha = 1.0f;
        r.startTime = plat::timeGetTime();
        r.duration = ms;
        // The angle is applied anew at each StepAnimation and not spread over ms, which sets when
        // the turning ends.
        r.angle = degrees;
        KeepDelayedStart(r);
        SetLayer(r);
    }
}

void RQ2DLayerControl::SetGroupAlpha(int32_t group, float alpha) {
    for (LayerRecord& r : layers_) {
        if (r.group != group) {
            continue;
        }
        if (alpha == -1.0f) {
            r.visible = 1;
            continue;
        }
        if (r.inUse == 0) {
            continue;
        }
        r.visible = 1;
        r.alpha = alpha;
        // A later commit packs the vertices from color, so the colour's alpha has to follow.
        r.color[3] = alpha * 255.0f;
        SetVertexAlpha(r, alpha);
        r.animFlags &= ~LANIM_DELAYED;
        const uint32_t fadeIn = LANIM_ALPHA | LANIM_FADE_IN;
        // A fade-in with nothing left to gain ends here: with a target of 1.0, an alpha of 1.0
        // drops the bits, while 0.5 lets the fade go on from there.
        if ((r.animFlags & fadeIn) == fadeIn && r.targetAlpha <= alpha) {
            r.animFlags &= ~fadeIn;
        }
    }
}

void RQ2DLayerControl::SetGroupVisible(int32_t group, bool visible) {
    for (LayerRecord& r : layers_) {
        // Hiding stops no animation: UpdateLayers goes on stepping a hidden layer and its player.
        if (r.group == group) {
            r.visible = visible ? 1 : 0;
        }
    }
}

void RQ2DLayerControl::RemoveGroup(int32_t group) {
    for (LayerRecord& r : layers_) {
        if (r.group != group) {
            continue;
        }
        if (r.inUse != 0) {
            r.inUse = 0;
            r.animFlags = 0;
            // Released at once, unlike in RemoveLayer, and the pointer is cleared so that
            // UpdateLayers can't release the texture again.
            g_TextureControl.ReleaseTexture(r.texture);
            r.texture = nullptr;
            if (r.emotePlayer != nullptr) {
                r.emotePlayer->FinishMotions();
            }
            DestroyPlayer(r);
        } else if (group == GROUP_OLD_SCENE && r.texture != nullptr) {
            // Old-scene layers that faded out of use may still hold their pictures.
            r.animFlags = 0;
            g_TextureControl.ReleaseTexture(r.texture);
            r.texture = nullptr;
        }
    }
}

bool RQ2DLayerControl::IsGroupAnimating(int32_t group) const {
    for (const LayerRecord& r : layers_) {
        if (r.inUse != 0 && r.group == group && r.animFlags != 0) {
            return true;
        }
    }
    return false;
}

bool RQ2DLayerControl::IsGroupBusy(int32_t group) const {
    constexpr uint32_t kBusyWithShake = LANIM_MOVE | LANIM_ALPHA | LANIM_COLOR_ONCE | LANIM_SCALE;
    for (const LayerRecord& r : layers_) {
        if (r.inUse == 0 || r.group != group || r.animFlags == 0) {
            continue;
        }
        // A shaking layer is busy if it also carries a bit of the mask: shake with a fade counts,
        // shake with a rotation doesn't. A layer that isn't shaking is busy with whatever bit it
        // has.
        if ((r.animFlags & LANIM_SHAKE) == 0 || (r.animFlags & kBusyWithShake) != 0) {
            return true;
        }
    }
    return false;
}

void RQ2DLayerControl::SetEmoteVariables(int32_t number, std::span<const EmoteValue> rows,
                                         uint32_t ms, float easing) {
    if (!IsNumber(number)) {
        return;
    }
    LayerRecord& r = layers_[number];
    if (r.inUse == 0 || r.emotePlayer == nullptr) {
        return;
    }
    for (const EmoteValue& row : rows) {
        if (row.name[0] == '\0') {
            break;
        }
        // The name comes from data: bound it whether or not it carries its NUL.
        std::array<char, kEmoteNameBytes + 1> name{};
        std::copy(row.name.begin(), row.name.end(), name.begin());
        if (ms == 0) {
            r.emotePlayer->SetVariableTo(name.data(), row.value, 0.0f, 0.0f);
        } else {
            // 0.06 a millisecond is 60 a second: 500 ms become 30.
            r.emotePlayer->SetVariableTo(name.data(), row.value, static_cast<float>(ms) * 0.06f,
                                         easing);
        }
    }
}

bool RQ2DLayerControl::IsCharacterLayer(int32_t number) {
    if (number >= 1035 && number <= 1039) {
        return true;
    }
    // Five slots lie four numbers apart, and the first two of each slot count: offsets 0, 1, 4, 5
    // and so on to 17.
    for (int slot = 0; slot < 5; ++slot) {
        const int32_t layer = LAYER_CHARACTER + 4 * slot;
        if (number == layer || number == layer + 1) {
            return true;
        }
    }
    return false;
}

std::span<const int32_t> RQ2DLayerControl::GetDrawList() const {
    size_t count = 0;
    while (count < drawList_.size() && drawList_[count] >= 0) {
        ++count;
    }
    // The span looks into drawList_, so the next UpdateLayers changes what it shows.
    return {drawList_.data(), count};
}
