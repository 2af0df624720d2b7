// Placing an animated character and the scenario's operations on it: patterns, size, stacking,
// stopping and wait poses. Every operation takes a position 0-4; position 5 has no animated
// character and is passed over quietly, anything outside 0-5 gets one line.
#include <algorithm>
#include <cstring>
#include <string>

#include "graphics/character/character_common.h"
#include "graphics/device/rq_gra_system.h"
#include "graphics/effect/rq_sys_draw_effect.h"
#include "graphics/effect/scene_common.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "platform/core/clock.h"
#include "platform/text/cp932.h"
#include "scenario/define/rq_sce_system.h"
#include "system/data/rq_sys_save.h"

namespace {

constexpr uint32_t kAppearMs = 400;
// The set a newly placed character starts with, until SetWaitPose names another.
constexpr const char* kDefaultWaitPose = "sPauseWait01";

// There is no null check, so a current save record must exist before any operation here runs.
SaveRecord& Record() {
    return *g_SysSave.GetCurrentRecord();
}

// Stores a name in a fixed field of the save record. The name must not point into the same buffer,
// which is cleared before the copy.
template <size_t N>
void StoreCut(std::array<char, N>& buffer, std::string_view name) {
    // One byte is held back for the terminator. The whole buffer is then zeroed, so no tail of a
    // longer earlier name stays in the record.
    const std::string_view cut = character::CutWhole(name, N - 1);
    buffer.fill('\0');
    std::copy(cut.begin(), cut.end(), buffer.begin());
}

}  // namespace

// Builds a fresh layer that shows the slot's render target, loads the player that draws into it,
// and notes the new state in the save record. If loading fails the layer is still set, without a
// player, and the operations below then pass it over. The slot indexes the targets and layers, the
// position indexes the save record.
void RQSysDrawEffect::SetAnimatedCharacter(std::string_view name, int position, bool restoring,
                                           bool appearAtOnce) {
    const int slot = GetSlot(position);
    if (slot < 0) {
        scene::Refuse("character position", position, "0-5");
        return;
    }
    // Placing an animated character at position 5 is reported, whereas the operations below skip
    // that position silently through AnimatedSlot.
    if (slot >= kTargetSlots) {
        scene::Refuse("animated character at position", position, "0-4");
        return;
    }
    SaveRecord& rec = Record();
    const int32_t number = scene::CharacterLayer(slot);
    scene::GiveUp(number);
    LayerRecord r{};
    r.layer = number;
    r.group = GROUP_SCENE;
    r.visible = 1;
    r.width = 1280;
    r.height = 720;
    // The whole 2048 x 2048 target is shown on 1280 x 720, so a logical pixel is 1.6 texels wide
    // and about 2.84 high. These numbers must agree with the size the targets are created with.
    r.srcWidth = 2048;
    r.srcHeight = 2048;
    r.texture = targets_[slot].render;
    r.anchorX = 640.0f;
    r.zoom = 1.0f;
    // A restored character gets the filter saved for its position, a new one the pending filter.
    g_GraSystem.LoadEmotePlayer(name, r, g_SceSystem.GetEmoteScale(),
                                restoring ? &rec.positionFilter[position] : &rec.pendingFilter);
    // The player counts x from the middle of the 1280 pixel screen: an emoteX_ of 640 becomes 0.
    const float x = emoteX_[slot] - 640.0f;
    const float y = emoteY_[slot] + static_cast<float>(character::VerticalOffset(name));
    if (r.emotePlayer != nullptr) {
        r.emotePlayer->MoveTo(x, y, 0.0f, 0.0f);
        // Finishes the move at once, so the first frame shows the character in its place.
        r.emotePlayer->Advance(1.0f);
        r.emotePlayer->FinishMotions();
    }
    r.targetAlpha = 1.0f;
    if (appearAtOnce) {
        r.color = {255.0f, 255.0f, 255.0f, 255.0f};
        r.alpha = 1.0f;
    } else {
        r.animFlags = LANIM_FADE_IN | LANIM_ALPHA;
        // The fade starts from zero in both places that hold opacity: the fourth colour component,
        // on a scale to 255, and alpha, on a scale to 1.
        r.color = {255.0f, 255.0f, 255.0f, 0.0f};
        r.alpha = 0.0f;
        r.startTime = plat::timeGetTime();
        r.duration = kAppearMs;
    }
    g_2DLayerControl.SetLayer(r);
    // While restoring, the record is the source: the lines below would overwrite its saved size,
    // patterns and wait pose with the defaults of a new character.
    if (restoring) {
        return;
    }
    StoreCut(rec.characterName[position], name);
    rec.characterX[position] = 640;
    rec.characterY[position] = 0;
    // What is saved is the player's own coordinate, with 640 already taken off and the vertical
    // offset added, not emoteX_ and emoteY_.
    rec.emoteX[position] = character::SaturateToInt32(x);
    rec.emoteY[position] = character::SaturateToInt32(y);
    rec.emoteSize[position] = 0;
    // Patterns count from 0, so -1 marks a group to which none has been applied.
    rec.emotePattern[position].fill(-1);
    rec.faceMouth[position] = 0;
    StoreCut(rec.waitPoseSet[position], kDefaultWaitPose);
}

namespace {

// The position's character layer when it is in use and holds a player.
LayerRecord* PlayingLayer(int slot) {
    LayerRecord* r = g_2DLayerControl.GetLayer(scene::CharacterLayer(slot));
    return r != nullptr && r->inUse != 0 && r->emotePlayer != nullptr ? r : nullptr;
}

}  // namespace

// Starts every variable of the pattern moving to its value and remembers the pattern under its
// group, so a later one of the same group takes its place in the record.
void RQSysDrawEffect::ApplyEmotePattern(int position, int pattern, float ms, float easing) {
    const int slot = AnimatedSlot(position);
    LayerRecord* r = slot >= 0 ? PlayingLayer(slot) : nullptr;
    if (r == nullptr || pattern < 0 || pattern >= kEmotePatternCapacity) {
        return;
    }
    SaveRecord& rec = Record();
    for (const EmoteValue& row : g_SceSystem.GetEmotePatternValues(pattern)) {
        // An empty name ends the list before its capacity is reached.
        if (row.name[0] == '\0') {
            break;
        }
        std::array<char, kEmoteNameBytes> name = row.name;
        name.back() = '\0';
        // The player counts time in 60ths of a second: 500 ms times 0.06 is 30.
        r->emotePlayer->SetVariableTo(name.data(), row.value, ms * 0.06f, easing);
        if (plat::lstrcmpiA(name.data(), "face_mouth") == 0) {
            rec.faceMouth[position] = character::SaturateToInt32(row.value);
        }
    }
    const int32_t group = g_SceSystem.GetEmotePatternGroup(pattern);
    // A pattern with a group outside the table has still moved the variables; it is just not
    // recorded.
    if (group >= 0 && group < kEmotePatternGroups) {
        rec.emotePattern[position][group] = pattern;
    }
}

// The size is in thousandths, so 1500 scales to 1.5, and 500 ms become 30 frames of 16.67 ms.
void RQSysDrawEffect::SetEmoteScale(int position, int size, int ms) {
    const int slot = AnimatedSlot(position);
    if (slot < 0) {
        return;
    }
    LayerRecord* r = g_2DLayerControl.GetLayer(scene::CharacterLayer(slot));
    if (r == nullptr || r->emotePlayer == nullptr) {
        return;
    }
    r->emotePlayer->ScaleTo(static_cast<float>(size) / 1000.0f, static_cast<float>(ms) / 16.666666f,
                            0.0f);
    Record().emoteSize[position] = size;
}

void RQSysDrawEffect::SetEmoteStack(int position, int on) {
    const int slot = AnimatedSlot(position);
    LayerRecord* r = slot >= 0 ? PlayingLayer(slot) : nullptr;
    if (r == nullptr) {
        return;
    }
    // Only the value 1 turns stacking on, while the record keeps the number as given.
    r->emotePlayer->SetStackMode(on == 1);
    Record().emoteStack[position] = on;
}

void RQSysDrawEffect::StopEmote(int position) {
    const int slot = AnimatedSlot(position);
    LayerRecord* r = slot >= 0 ? PlayingLayer(slot) : nullptr;
    if (r != nullptr) {
        r->emotePlayer->FinishMotions();
    }
}

// Only stores the name, and needs no loaded player. RenderSlot reads it when the next pose falls
// due; ResetWaitPoseTimer brings that forward.
void RQSysDrawEffect::SetWaitPose(int position, std::string_view setName) {
    if (AnimatedSlot(position) < 0) {
        return;
    }
    StoreCut(Record().waitPoseSet[position], setName);
}

void RQSysDrawEffect::ResetWaitPoseTimer(int position) {
    const int slot = AnimatedSlot(position);
    if (slot >= 0) {
        // Zero means due now: RenderSlot picks a pose the next time it draws this slot for a
        // frame.
        nextWaitPose_[slot] = 0;
    }
}
