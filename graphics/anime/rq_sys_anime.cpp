#include "graphics/anime/rq_sys_anime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "graphics/device/rq_gra_system.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/texture/rq_texture_control.h"
#include "platform/core/clock.h"
#include "platform/core/crt_rand.h"
#include "platform/core/debug_out.h"
#include "platform/text/cp932.h"

RQSysAnime g_SysAnime;

namespace {

constexpr int32_t kCellGap = 2;

// A position worked out in 64 bits, as the unsigned source field holds it.
uint32_t SourceField(int64_t v) {
    return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, std::numeric_limits<uint32_t>::max()));
}

// A size from a script times the scale, cut toward zero; nothing negative or NaN reaches the
// unsigned field, where the conversion would be undefined.
uint32_t ScaledSize(int32_t size, double scale) {
    const double v = std::trunc(static_cast<double>(size) * scale);
    if (!(v > 0.0)) {
        return 0;
    }
    return v >= 4294967295.0 ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(v);
}

// The time the first frame holds: wait plus the random part.
uint32_t FirstHold(const AnimeSlot& s) {
    uint32_t hold = static_cast<uint32_t>(s.wait);
    if (s.randomWait != 0) {
        hold += static_cast<uint32_t>(plat::rand() % s.randomWait);
    }
    return hold;
}

}  // namespace

// The table (about 3 MB) is one block taken with the object, so adding never allocates.
RQSysAnime::RQSysAnime()
    // Built before main, where a throw would end the program with no word: the start-up asks
    // HasTables and shows the memory box instead.
    : definitions_(new (std::nothrow) DefinitionTable()), slots_(new (std::nothrow) SlotTable()) {}

RQSysAnime::~RQSysAnime() = default;

bool RQSysAnime::AddDefinition(const AnimeDefinition& definition) {
    if (definitionCount_ >= kAnimeDefinitionCapacity) {
        char line[700];
        std::snprintf(line, sizeof line, "SetAnime: table full (%d), \"%.511s\" not added\n",
                      kAnimeDefinitionCapacity, definition.name.data());
        plat::OutputDebugStringA(line);
        return false;
    }
    (*definitions_)[definitionCount_] = definition;
    ++definitionCount_;
    return true;
}

const AnimeDefinition* RQSysAnime::FindDefinition(const char* name) const {
    for (int32_t i = 0; i < definitionCount_; ++i) {
        const AnimeDefinition& d = (*definitions_)[i];
        if (plat::lstrcmpiA(d.name.data(), name) == 0) {
            return &d;
        }
    }
    return nullptr;
}

void RQSysAnime::ClearDefinitions() {
    definitionCount_ = 0;
}

int32_t RQSysAnime::LayerOf(int slot, bool behind) {
    if (behind) {
        return LAYER_BACK_ANIME + slot;
    }
    return slot < kAnimeHighSlotFirst ? LAYER_ANIME + slot : LAYER_ANIME_HIGH + slot;
}

void RQSysAnime::PlaceSource(const AnimeSlot& s, LayerRecord& r) {
    const int64_t frame = s.frames[static_cast<size_t>(s.frameIndex)];
    switch (s.frameMode) {
        case 1:
            r.srcX = SourceField(int64_t{s.cellX} + frame);
            r.srcY = SourceField(s.cellY);
            break;
        case 2:
            r.srcX = SourceField(s.cellX);
            r.srcY = SourceField(int64_t{s.cellY} + frame);
            break;
        default: {
            // A missing sheet, a cell of no width or a sheet narrower than a cell has one column.
            int64_t columns = 1;
            if (s.cellWidth > 0 && s.sheetWidth / static_cast<uint32_t>(s.cellWidth) >= 1) {
                columns = s.sheetWidth / static_cast<uint32_t>(s.cellWidth);
            }
            r.srcX = SourceField(int64_t{s.cellX} +
                                 (frame % columns) * (int64_t{s.cellWidth} + kCellGap));
            r.srcY = SourceField(int64_t{s.cellY} +
                                 (frame / columns) * (int64_t{s.cellHeight} + kCellGap));
            break;
        }
    }
}

void RQSysAnime::StartAnime(const char* name, int x, int y, int width, int height, int slot,
                            bool behind, double scale) {
    if (name == nullptr || !IsSlot(slot)) {
        return;
    }
    const AnimeDefinition* d = FindDefinition(name);
    if (d == nullptr) {
        return;
    }
    StopAnime(slot);
    AnimeSlot& s = (*slots_)[static_cast<size_t>(slot)];
    s = AnimeSlot{};
    // The list runs up to its first -1 and always keeps room for one, whatever frameCount says.
    int32_t count = 0;
    while (count < kAnimeMaxFrames && d->frames[static_cast<size_t>(count)] != -1) {
        s.frames[static_cast<size_t>(count)] = d->frames[static_cast<size_t>(count)];
        ++count;
    }
    s.frames[static_cast<size_t>(count)] = -1;
    if (count == 0) {
        char line[600];
        std::snprintf(line, sizeof line, "animation \"%.511s\" has no frames; not started\n",
                      d->name.data());
        plat::OutputDebugStringA(line);
        return;
    }
    s.frameCount = count;
    s.scale = scale;
    s.cellX = d->cellX;
    s.cellY = d->cellY;
    s.cellWidth = d->cellWidth;
    s.cellHeight = d->cellHeight;
    s.x = static_cast<float>(x);
    s.y = static_cast<float>(y);
    s.width = width;
    s.height = height;
    s.wait = d->wait;
    s.randomWait = d->randomWait;
    s.frameDelay = d->frameDelay;
    s.loopCount = d->loopCount;
    s.frameMode = d->frameMode;
    s.frameIndex = 0;
    s.loopsDone = 0;
    s.active = 1;
    // The sheet name need not end inside its field when the definition came from a test.
    std::array<char, kAnimeSheetBytes + 1> sheet{};
    std::memcpy(sheet.data(), d->sheet.data(), d->sheet.size());
    s.texture = g_TextureControl.LoadTexture(g_GraSystem.GetDevice(), sheet.data(), true, nullptr);
    if (s.texture != nullptr) {
        plat::D3DSURFACE_DESC desc{};
        if (plat::SUCCEEDED(s.texture->GetLevelDesc(0, &desc))) {
            s.sheetWidth = desc.Width;
            s.sheetHeight = desc.Height;
        }
    }
    s.nextTime = plat::timeGetTime() + FirstHold(s);
    s.layer = LayerOf(slot, behind);

    LayerRecord r;
    r.layer = s.layer;
    r.group = GROUP_ANIME;
    r.x = s.x;
    r.y = s.y;
    r.width = ScaledSize(width, scale);
    r.height = ScaledSize(height, scale);
    r.texture = s.texture;
    PlaceSource(s, r);
    r.srcWidth = static_cast<uint32_t>(std::max(s.cellWidth, 0));
    r.srcHeight = static_cast<uint32_t>(std::max(s.cellHeight, 0));
    r.color = {255.0f, 255.0f, 255.0f, 255.0f};
    r.alpha = 1.0f;
    r.visible = 1;
    g_2DLayerControl.SetLayer(r);
}

void RQSysAnime::StopAnime(int slot) {
    if (!IsSlot(slot)) {
        return;
    }
    AnimeSlot& s = (*slots_)[static_cast<size_t>(slot)];
    if (s.active == 0) {
        return;
    }
    g_TextureControl.ReleaseTexture(s.texture);
    // The out-of-use record must not keep the pointer of a reference it no longer holds.
    LayerRecord* r = g_2DLayerControl.GetLayer(s.layer);
    if (r != nullptr && r->texture == s.texture) {
        r->texture = nullptr;
    }
    s.texture = nullptr;
    s.active = 0;
    g_2DLayerControl.RemoveLayer(s.layer);
}

bool RQSysAnime::IsActive(int slot) const {
    return IsSlot(slot) && (*slots_)[static_cast<size_t>(slot)].active != 0;
}

void RQSysAnime::RequestDeferredStart(const char* name, int x, int y, int width, int height,
                                      int slot, bool behind) {
    deferred_.pending = false;
    if (name == nullptr || !IsSlot(slot) ||
        std::memchr(name, '\0', kDeferredNameBytes) == nullptr) {
        return;
    }
    deferred_.name.fill('\0');
    std::memcpy(deferred_.name.data(), name, std::strlen(name));
    deferred_.x = x;
    deferred_.y = y;
    deferred_.width = width;
    deferred_.height = height;
    deferred_.slot = slot;
    deferred_.behind = behind;
    deferred_.pending = true;
}

void RQSysAnime::CancelDeferredStart() {
    deferred_.pending = false;
}

void RQSysAnime::ForgetSlots() {
    for (AnimeSlot& s : *slots_) {
        s = AnimeSlot{};
    }
    deferred_ = DeferredAnimeStart{};
}

void RQSysAnime::Update() {
    if (deferred_.pending && !g_2DLayerControl.IsGroupBusy(GROUP_MESSAGE_TEXT)) {
        const DeferredAnimeStart start = deferred_;
        deferred_.pending = false;
        StartAnime(start.name.data(), start.x, start.y, start.width, start.height, start.slot,
                   start.behind, 1.0);
    }
    const uint32_t now = plat::timeGetTime();
    for (int slot = 0; slot < kAnimeSlotCount; ++slot) {
        AnimeSlot& s = (*slots_)[static_cast<size_t>(slot)];
        // Strictly before now, by signed difference: the clock wraps.
        if (s.active == 0 || static_cast<int32_t>(now - s.nextTime) <= 0) {
            continue;
        }
        ++s.frameIndex;
        if (s.frames[static_cast<size_t>(s.frameIndex)] == -1) {
            s.frameIndex = 0;
            if (s.loopCount >= 0 && s.loopsDone < std::numeric_limits<int32_t>::max()) {
                ++s.loopsDone;
            }
            // From the previous step time, so a late frame catches up one step per update.
            s.nextTime += FirstHold(s);
        } else {
            s.nextTime += static_cast<uint32_t>(s.frameDelay);
        }
        if (s.loopCount < 0 || s.loopsDone < s.loopCount) {
            LayerRecord* r = g_2DLayerControl.GetLayer(s.layer);
            PlaceSource(s, *r);
            RQ2DLayerControl::SetTextureCoordinates(*r);
        } else if (s.loopCount != 1) {
            StopAnime(slot);
        }
    }
}
