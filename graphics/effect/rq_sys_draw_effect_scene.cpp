// Scene composition: the background, the standing characters and the cut-ins, each change
// mirrored at once in the current save record.
#include <algorithm>
#include <cmath>
#include <string>

#include "graphics/device/rq_gra_system.h"
#include "graphics/effect/rq_sys_draw_effect.h"
#include "graphics/effect/scene_common.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/texture/rq_texture_control.h"
#include "platform/core/clock.h"
#include "platform/fs/path.h"
#include "system/data/rq_sys_save.h"
#include "system/main/rq_sys_main.h"

using namespace scene;

namespace {

constexpr LayerColor kWhite{255.0f, 255.0f, 255.0f, 255.0f};
constexpr uint32_t kBackgroundSide = 2048;
constexpr uint32_t kFadeInMs = 200;
constexpr uint32_t kLeaveMs = 400;
constexpr const char* kFallbackEmote = "emote_test.psb";

SaveRecord& Record() {
    return *g_SysSave.GetCurrentRecord();
}

// Zeroing the whole buffer and copying at most size - 1 bytes leaves a terminating zero, so the
// name can be read back as a C string, and no tail of a longer earlier name survives.
void StoreName(NameBuffer& buffer, std::string_view name) {
    buffer.fill('\0');
    std::copy_n(name.begin(), std::min(name.size(), buffer.size() - 1), buffer.begin());
}

// Compares the last four characters with ASCII letters lowered by hand, so the locale plays no
// part: "A.PSB" passes and "psb" is too short.
bool IsPsbName(std::string_view name) {
    if (name.size() < 4) {
        return false;
    }
    std::string tail(name.substr(name.size() - 4));
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return tail == ".psb";
}

// The limit leaves room for the terminating zero: 259 bytes pass, 260 are refused. An empty name
// passes too, which SetCharacter relies on to clear a position.
bool NameFits(std::string_view name) {
    if (name.size() >= kNameBytes) {
        Refuse("picture name of bytes", static_cast<int64_t>(name.size()), "at most 259");
        return false;
    }
    return true;
}

// Skip mode makes every duration 0. A negative one also becomes 0, as the cast would turn -1 into
// 4294967295 ms.
uint32_t Milliseconds(int ms) {
    return IsSkipMode() || ms < 0 ? 0u : static_cast<uint32_t>(ms);
}

// The layer shows the slot's render target: an animated character, with a player or without.
bool IsAnimatedLayer(const LayerRecord& r) {
    if (r.emotePlayer != nullptr) {
        return true;
    }
    if (r.texture == nullptr) {
        return false;
    }
    // Without a player the texture has to tell: it is looked up by pointer in the texture table,
    // and the name of the first slot holding it decides.
    for (int i = 0; i < kTextureSlotCount; ++i) {
        const TextureSlot& slot = g_TextureControl.GetSlot(i);
        if (slot.texture == r.texture) {
            return slot.name == kRenderTexName;
        }
    }
    return false;
}

// An immediate placement: the requested place wins over a running move, and a running shake
// goes on about the new place.
void PlaceAtOnce(LayerRecord& copy, float x, float y) {
    copy.animFlags &= ~(LANIM_MOVE | LANIM_AXIS_MOVE);
    copy.x = x;
    copy.y = y;
    copy.shakeBaseX = x;
    copy.shakeBaseY = y;
}

// The position is not checked here, so callers must have passed it through GetSlot. The position's
// place (positionX, positionY) and colour filter stay, as they belong to the position and not to
// who stands there.
void ClearCharacterEntries(int position) {
    SaveRecord& rec = Record();
    rec.characterName[position].fill('\0');
    rec.characterX[position] = 0;
    rec.characterY[position] = 0;
    rec.emoteX[position] = 0;
    rec.emoteY[position] = 0;
    rec.emoteSize[position] = 0;
}

// Whether a zoom is running is read from the table, because callers may already have replaced the
// copy's animFlags. The table's record is changed as well as the copy.
void SettleZoom(LayerRecord& copy) {
    LayerRecord* table = g_2DLayerControl.GetLayer(copy.layer);
    if (table != nullptr && (table->animFlags & LANIM_SCALE) != 0) {
        table->zoom = table->zoomTarget;
        copy.scale = table->zoomTarget;
    }
}

}  // namespace

// The view returned is the caller's own or a literal, never one into the local string, which
// exists only to give the lookups a zero-terminated name.
std::string_view scene::ChooseEmoteFile(std::string_view name) {
    const std::string file(name);
    if (g_SysMain.HasArchiveEntry(file.c_str()) || g_TextureControl.ImageExists(file.c_str())) {
        return name;
    }
    return kFallbackEmote;
}

// With a layer on its way from 100 to 300 and now at 180, the copy gets x 300, so what follows
// starts from the destination and not from halfway. The record is found through copy.layer and
// must still hold the old move: call this before renumbering the copy, committing it or removing
// the layer.
void RQSysDrawEffect::SettleLayer(LayerRecord& copy) {
    LayerRecord* table = g_2DLayerControl.GetLayer(copy.layer);
    if (table == nullptr) {
        return;
    }
    if ((table->animFlags & (LANIM_MOVE | LANIM_AXIS_MOVE)) != 0) {
        copy.x = table->targetX;
        copy.y = table->targetY;
    }
    SettleZoom(copy);
}

// Hands a shown background and its characters to the previous scene, then puts the new picture on
// the background layer. While restoring, the record is the source, so its names, places and
// filters are left as they are.
void RQSysDrawEffect::SetBackground(std::string_view name, bool restoring) {
    if (!NameFits(name)) {
        return;
    }
    SaveRecord& rec = Record();
    rec.moveAllOn = 0;
    LayerRecord* shown = g_2DLayerControl.GetLayer(LAYER_BACKGROUND);
    if (shown->texture != nullptr) {
        for (int position = 0; position < kPositionCount; ++position) {
            Leave(position, true, !restoring);
        }
        LayerRecord copy = *shown;
        // Must come before copy.layer changes, since the lookup goes by that number.
        SettleLayer(copy);
        // Frees what the scene before last left on this layer; the SetLayer below would otherwise
        // overwrite its only pointer.
        GiveUp(LAYER_OLD_BACKGROUND);
        copy.layer = LAYER_OLD_BACKGROUND;
        copy.group = GROUP_OLD_SCENE;
        copy.alpha = 1.0f;
        copy.visible = 1;
        copy.color = kWhite;
        copy.animFlags = 0;
        copy.freeWhenDone = 0;
        copy.emotePlayer = nullptr;
        g_2DLayerControl.SetLayer(copy);
        // The reference now lives on the old background only.
        shown->texture = nullptr;
        g_2DLayerControl.RemoveGroup(GROUP_MASK);
        if (!restoring) {
            // Neither scene shakes any more: a load must not start the shake again.
            rec.savedEffect = EffectParams{};
        }
    }

    LayerRecord bg;
    bg.layer = LAYER_BACKGROUND;
    bg.group = GROUP_SCENE;
    bg.visible = 1;
    bg.width = bg.height = kBackgroundSide;
    bg.srcWidth = bg.srcHeight = kBackgroundSide;
    bg.zoom = 1.0f;
    bg.color = {255.0f, 255.0f, 255.0f, 0.0f};
    bg.alpha = 0.0f;
    // A restored background is loaded with the filter saved beside it, a new one with the pending
    // filter. That filter is then stored, so a later load produces the same picture.
    const ColorFilterParams* filter = restoring ? &rec.backgroundFilter : &rec.pendingFilter;
    const std::string file(name);
    bg.texture = g_TextureControl.LoadTexture(g_GraSystem.GetDevice(), file.c_str(), true, filter);
    if (!restoring) {
        rec.backgroundFilter = rec.pendingFilter;
    }
    g_2DLayerControl.SetLayer(bg);
    // A restore may pass the record's own backgroundName as the name, and StoreName zeroes the
    // buffer before copying, so storing here would erase it. The saved place must survive too, for
    // the MoveBackground that follows.
    if (!restoring) {
        StoreName(rec.backgroundName, name);
        rec.backgroundX = 0;
        rec.backgroundY = 0;
    }
}

void RQSysDrawEffect::MoveBackground(int layerOffset, float x, float y, bool immediate, int ms) {
    // Added in 64 bits so that an offset near the int limit cannot overflow; the cast back happens
    // only below LAYER_COUNT.
    const int64_t number = int64_t{LAYER_BACKGROUND} + layerOffset;
    LayerRecord* table =
        number < LAYER_COUNT ? g_2DLayerControl.GetLayer(static_cast<int32_t>(number)) : nullptr;
    if (table == nullptr || table->texture == nullptr) {
        return;
    }
    x = Coord(x);
    y = Coord(y);
    LayerRecord copy = *table;
    copy.alpha = 1.0f;
    copy.group = GROUP_SCENE;
    copy.visible = 1;
    copy.zoom = 1.0f;
    copy.color = kWhite;
    SaveRecord& rec = Record();
    if (immediate) {
        SettleZoom(copy);
        PlaceAtOnce(copy, x, y);
        rec.backgroundX = TruncToInt(x);
        rec.backgroundY = TruncToInt(y);
    } else {
        copy.targetX = x;
        copy.targetY = y;
        copy.duration = Milliseconds(ms);
        copy.animFlags = LANIM_MOVE;
        // The table still holds the old flags and targets, so a move given during another starts
        // where the first was going.
        SettleLayer(copy);
        // The record takes the destination at once, so a game saved in mid-move loads with the
        // background already there.
        rec.backgroundX = TruncToInt(x);
        rec.backgroundY = TruncToInt(y);
    }
    Recommit(copy);
}

void RQSysDrawEffect::AxisMoveBackground(float targetX, float targetY, float accelX, float speedX,
                                         float limitX, float accelY, float speedY, float limitY) {
    // Skip mode takes the immediate path, which also records the place.
    if (IsSkipMode()) {
        MoveBackground(0, targetX, targetY, true, 0);
        return;
    }
    LayerRecord* table = g_2DLayerControl.GetLayer(LAYER_BACKGROUND);
    if (table->texture == nullptr) {
        return;
    }
    LayerRecord copy = *table;
    copy.alpha = 1.0f;
    copy.group = GROUP_SCENE;
    copy.visible = 1;
    copy.color = kWhite;
    copy.zoom = 1.0f;
    copy.targetX = Coord(targetX);
    copy.targetY = Coord(targetY);
    copy.accelX = Coord(accelX);
    copy.speedX = Coord(speedX);
    copy.limitX = Coord(limitX);
    copy.accelY = Coord(accelY);
    copy.speedY = Coord(speedY);
    copy.limitY = Coord(limitY);
    // An axis with neither acceleration nor speed has nothing to carry it, so it counts as arrived
    // from the start: with accelX and speedX 0, only y moves.
    copy.doneX = copy.accelX == 0.0f && copy.speedX == 0.0f ? 1 : 0;
    copy.doneY = copy.accelY == 0.0f && copy.speedY == 0.0f ? 1 : 0;
    copy.animFlags = LANIM_AXIS_MOVE;
    SaveRecord& rec = Record();
    rec.backgroundX = TruncToInt(copy.targetX);
    rec.backgroundY = TruncToInt(copy.targetY);
    Recommit(copy);
}

// All the checks come before Leave, so a refused call leaves the present character standing. Then
// the old one goes, the filter is stored, and the name picks the still or the animated path.
void RQSysDrawEffect::SetCharacter(std::string_view name, int position, bool restoring) {
    const int slot = GetSlot(position);
    if (slot < 0) {
        Refuse("character position", position, "0-5");
        return;
    }
    if (!NameFits(name)) {
        return;
    }
    const bool animated = IsPsbName(name);
    if (animated && slot >= kAnimatedSlotCount) {
        Refuse("animated character at position", position, "0-4");
        return;
    }
    // When somebody stood here, the newcomer appears at once while the old picture fades out; at
    // an empty position a still picture fades in.
    const bool had = Leave(position, false, !restoring);
    SaveRecord& rec = Record();
    if (!restoring) {
        // Has to be stored before the picture is loaded, because SetImageCharacter reads the
        // filter from the record.
        rec.positionFilter[position] = rec.pendingFilter;
    }
    if (name.empty()) {
        if (!restoring) {
            // Needed although Leave clears the entries as well: it returns early, without
            // clearing, when nobody stood there.
            ClearCharacterEntries(position);
        }
        return;
    }
    if (!animated) {
        SetImageCharacter(name, position, restoring, had);
        return;
    }
    SetAnimatedCharacter(ChooseEmoteFile(name), position, restoring, had);
}

void RQSysDrawEffect::SetImageCharacter(std::string_view name, int position, bool restoring,
                                        bool appearAtOnce) {
    const int slot = GetSlot(position);
    if (slot < 0) {
        Refuse("character position", position, "0-5");
        return;
    }
    if (!NameFits(name)) {
        return;
    }
    SaveRecord& rec = Record();
    const std::string file(name);
    plat::IDirect3DTexture9* texture = g_TextureControl.LoadTexture(
        g_GraSystem.GetDevice(), file.c_str(), true, &rec.positionFilter[position]);
    uint32_t w = 0;
    uint32_t h = 0;
    plat::D3DSURFACE_DESC desc;
    // If the load or the size query fails, the size stays 0 x 0 and the layer is still set up,
    // with nothing to draw.
    if (texture != nullptr && plat::SUCCEEDED(texture->GetLevelDesc(0, &desc))) {
        w = desc.Width;
        h = desc.Height;
    }
    const int32_t number = CharacterLayer(slot);
    GiveUp(number);
    LayerRecord r;
    r.layer = number;
    r.group = GROUP_SCENE;
    r.visible = 1;
    r.texture = texture;
    // The integer half keeps the left edge whole: a picture 301 wide at x 640 gets anchor 150 and
    // left edge 490.
    r.anchorX = static_cast<float>(w / 2);
    r.x = characterX_[slot] - r.anchorX;
    r.y = characterY_[slot];
    r.width = w;
    r.height = h;
    r.srcWidth = w;
    r.srcHeight = h;
    r.zoom = 1.0f;
    r.targetAlpha = 1.0f;
    if (appearAtOnce) {
        r.color = kWhite;
        r.alpha = 1.0f;
    } else {
        r.animFlags = LANIM_FADE_IN | LANIM_ALPHA;
        r.color = {255.0f, 255.0f, 255.0f, 0.0f};
        r.alpha = 0.0f;
        r.startTime = plat::timeGetTime();
        r.duration = kFadeInMs;
    }
    g_2DLayerControl.SetLayer(r);
    if (!restoring) {
        StoreName(rec.characterName[position], name);
        // The record keeps the centre, 490 + 150 = 640 in that case, because MoveCharacter takes a
        // centre and subtracts the anchor itself.
        rec.characterX[position] = TruncToInt(r.x + r.anchorX);
        rec.characterY[position] = TruncToInt(r.y);
    }
}

bool RQSysDrawEffect::RemoveCharacter(int position, bool toOldScene) {
    return Leave(position, toOldScene, true);
}

// Moves a character's picture to another layer in steps whose order matters: capture an animated
// one, free the destination, copy the record, detach the texture, remove the old layer, commit the
// copy. An empty layer returns false with the record untouched.
bool RQSysDrawEffect::Leave(int position, bool toOldScene, bool writeRecord) {
    const int slot = GetSlot(position);
    if (slot < 0) {
        Refuse("character position", position, "0-5");
        return false;
    }
    const int32_t number = CharacterLayer(slot);
    LayerRecord* table = g_2DLayerControl.GetLayer(number);
    if (table->inUse == 0) {
        return false;
    }
    const bool animated = slot < kAnimatedSlotCount && IsAnimatedLayer(*table);
    if (animated) {
        // Done while the player is still there to be drawn. The layer shows the slot's render
        // target, which the slot's next character draws into, so the leaving one needs a picture
        // of its own.
        CaptureCharacter(position);
    }
    const int32_t destination = toOldScene ? OldCharacterLayer(slot) : LeavingLayer(slot);
    GiveUp(destination);
    LayerRecord copy = *table;
    SettleLayer(copy);
    // A hand-over is a move: the character's record keeps nothing, the copy no player.
    copy.emotePlayer = nullptr;
    if (animated) {
        copy.texture = GetSnapshotTexture(slot);
    }
    // The copy owns the texture from here on; clearing it first means RemoveLayer finds none to
    // release. The player is left in the table's record for the removal.
    table->texture = nullptr;
    table->freeWhenDone = 0;
    g_2DLayerControl.RemoveLayer(number);

    // Without a captured picture there is nothing to show: no copy rather than a white box.
    if (copy.texture != nullptr) {
        copy.layer = destination;
        copy.group = toOldScene ? GROUP_OLD_SCENE : GROUP_LEAVING;
        copy.alpha = 1.0f;
        copy.zoom = 1.0f;
        copy.visible = 1;
        copy.color = kWhite;
        copy.animFlags = 0;
        copy.freeWhenDone = 0;
        g_2DLayerControl.SetLayer(copy);
    }
    g_2DLayerControl.RemoveGroup(GROUP_MASK);
    if (writeRecord) {
        ClearCharacterEntries(position);
    }
    // Only a leaving character fades by itself. One handed to the previous scene stays fully
    // visible.
    if (!toOldScene && copy.texture != nullptr) {
        g_2DLayerControl.FadeOutLayer(destination, kLeaveMs, true);
    }
    return true;
}

// The coordinates mean different things by kind: for an animated character they are an offset
// added to its recorded place, for a still picture the absolute centre x and top y.
void RQSysDrawEffect::MoveCharacter(int position, float x, float y, bool immediate, int ms,
                                    bool finishNow, float easing) {
    const int slot = GetSlot(position);
    if (slot < 0) {
        Refuse("character position", position, "0-5");
        return;
    }
    const uint32_t duration = Milliseconds(ms);
    LayerRecord* table = g_2DLayerControl.GetLayer(CharacterLayer(slot));
    if (table->inUse == 0) {
        return;
    }
    x = Coord(x);
    y = Coord(y);
    SaveRecord& rec = Record();
    if (slot < kAnimatedSlotCount && IsAnimatedLayer(*table)) {
        // The sum starts from the recorded place, not from where the player is now: with 100
        // recorded, two moves by 50 end at 200 even if the second interrupts the first.
        const float toX = Coord(static_cast<float>(rec.emoteX[position]) + x);
        const float toY = Coord(static_cast<float>(rec.emoteY[position]) + y);
        if (table->emotePlayer != nullptr) {
            // The player gets its duration in steps of 16.66 ms, so 500 ms becomes about 30.
            table->emotePlayer->MoveTo(toX, toY, static_cast<float>(duration) / 16.66f,
                                       std::isfinite(easing) ? easing : 0.0f);
            if (finishNow) {
                table->emotePlayer->Advance(1.0f);
                table->emotePlayer->FinishMotions();
            }
        }
        rec.emoteX[position] = TruncToInt(toX);
        rec.emoteY[position] = TruncToInt(toY);
        return;
    }
    LayerRecord copy = *table;
    copy.alpha = 1.0f;
    copy.group = GROUP_SCENE;
    copy.visible = 1;
    copy.zoom = 1.0f;
    copy.color = kWhite;
    const float left = x - copy.anchorX;
    if (immediate) {
        SettleZoom(copy);
        PlaceAtOnce(copy, left, y);
    } else {
        copy.targetX = left;
        copy.targetY = y;
        copy.duration = duration;
        copy.targetAlpha = 1.0f;
        // Added to the bits already set, so a shake in progress goes on during the move.
        copy.animFlags |= LANIM_MOVE;
        SettleLayer(copy);
    }
    // The left edge is cut to a whole number before the anchor is added back. With anchor 150, a
    // centre of 100.5 gives left -49.5, cut to -49, so 101 is recorded.
    rec.characterX[position] = TruncToInt(std::trunc(left) + copy.anchorX);
    rec.characterY[position] = TruncToInt(y);
    Recommit(copy);
}

void RQSysDrawEffect::AxisMoveCharacter(int position, float targetX, float targetY, float accelX,
                                        float speedX, float limitX, float accelY, float speedY,
                                        float limitY) {
    const int slot = GetSlot(position);
    if (slot < 0) {
        Refuse("character position", position, "0-5");
        return;
    }
    LayerRecord* table = g_2DLayerControl.GetLayer(CharacterLayer(slot));
    // Empty layers and animated characters are ignored here; MoveCharacter is the one that moves a
    // player.
    if (table->inUse == 0 || (slot < kAnimatedSlotCount && IsAnimatedLayer(*table))) {
        return;
    }
    LayerRecord copy = *table;
    copy.alpha = 1.0f;
    copy.group = GROUP_SCENE;
    copy.visible = 1;
    copy.zoom = 1.0f;
    copy.color = kWhite;
    const float left = Coord(targetX) - copy.anchorX;
    const float top = Coord(targetY);
    SaveRecord& rec = Record();
    // Skip mode puts the picture straight at its target. Both branches record the end place, so a
    // save made during the move loads with the picture arrived.
    if (IsSkipMode()) {
        SettleZoom(copy);
        PlaceAtOnce(copy, left, top);
        rec.characterX[position] = TruncToInt(std::trunc(left) + copy.anchorX);
    } else {
        copy.targetX = left;
        copy.targetY = top;
        copy.accelX = Coord(accelX);
        copy.speedX = Coord(speedX);
        copy.limitX = Coord(limitX);
        copy.accelY = Coord(accelY);
        copy.speedY = Coord(speedY);
        copy.limitY = Coord(limitY);
        copy.doneX = copy.accelX == 0.0f && copy.speedX == 0.0f ? 1 : 0;
        copy.doneY = copy.accelY == 0.0f && copy.speedY == 0.0f ? 1 : 0;
        copy.animFlags = LANIM_AXIS_MOVE;
        SettleLayer(copy);
        rec.characterX[position] = TruncToInt(copy.targetX + copy.anchorX);
    }
    // The place the picture ends at, on both axes.
    rec.characterY[position] = TruncToInt(top);
    Recommit(copy);
}

// On entry record.layer is the cut-in number, not a table layer: 46, the highest accepted, lands
// on 2150 + 46 = 2196. Place, size, duration and animation bits come from the caller's record.
void RQSysDrawEffect::CutIn(const LayerRecord& record, std::string_view name) {
    if (record.layer < 0 || record.layer >= kCutInCount) {
        Refuse("cut-in number", record.layer, "0-46");
        return;
    }
    const int32_t number = LAYER_CUT_IN + record.layer;
    GiveUp(number);
    LayerRecord r = record;
    const std::string file(name);
    r.texture = g_TextureControl.LoadTexture(g_GraSystem.GetDevice(), file.c_str(), true, nullptr);
    r.layer = number;
    r.visible = 1;
    r.color = kWhite;
    r.group = GROUP_SCENE;
    r.srcX = 0;
    r.srcY = 0;
    r.srcWidth = r.width;
    r.srcHeight = r.height;
    // Whole ticks of 16 ms: a duration of 500 gives 31.25, cut to 31.
    r.moveTicks = std::trunc(static_cast<float>(r.duration) / 16.0f);
    // The caller's record may carry a player pointer that this layer does not own, so it is
    // dropped.
    r.emotePlayer = nullptr;
    r.freeWhenDone = 0;
    g_2DLayerControl.SetLayer(r);
}

void RQSysDrawEffect::CutOut(const LayerRecord& record) {
    if (record.layer < 0 || record.layer >= kCutInCount) {
        Refuse("cut-out number", record.layer, "0-46");
        return;
    }
    LayerRecord* table = g_2DLayerControl.GetLayer(LAYER_CUT_IN + record.layer);
    if (table->inUse == 0) {
        return;
    }
    LayerRecord r = *table;
    // Starts from where the cut-in was heading, even if it had not arrived; this must precede the
    // new targets, which overwrite those values.
    r.x = r.targetX;
    r.y = r.targetY;
    r.targetX = Coord(record.targetX);
    r.targetY = Coord(record.targetY);
    r.duration = record.duration;
    r.moveTicks = std::trunc(static_cast<float>(record.duration) / 16.0f);
    // The tick count restarts for the new move, as the copied record still holds the cut-in's
    // progress.
    r.elapsedTicks = 0.0f;
    r.animFlags = record.animFlags;
    r.freeWhenDone = 1;
    r.targetAlpha = 0.0f;
    g_2DLayerControl.SetLayer(r);
}
