// Voice lip sync: while a heard voice plays, the mouth of each character it belongs to follows
// the voice's table of mouth values, one per sixtieth of a second, through the "face_talk"
// variable of the character's player.
#include <array>
#include <cfloat>
#include <cstring>
#include <new>
#include <string>

#include "base/file/g_file_analyze_cpp.h"
#include "base/sound/g_d_sound.h"
#include "base/sound/sound_data.h"
#include "graphics/device/rq_gra_system.h"
#include "graphics/effect/rq_sys_draw_effect.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "platform/core/debug_out.h"
#include "platform/fs/path.h"
#include "platform/text/cp932.h"
#include "scenario/define/rq_sce_system.h"
#include "system/data/rq_sys_save.h"
#include "system/main/rq_sys_main.h"

namespace {

// Slots lie four layers apart from here: slot 0 is layer 639 and slot 4 is 639 + 4 * 4 = 655.
constexpr int kFirstCharacterLayer = 639;
// Animated characters stand at positions 0-4 only; the others drive nothing.
constexpr int kAnimatedPositions = 5;

// Gives -1 both for a position outside 0-4 and for one without a slot, so callers need a single
// test for "no layer".
int CharacterLayer(int position) {
    if (position < 0 || position >= kAnimatedPositions) {
        return -1;
    }
    const int slot = g_SysDrawEffect.GetSlot(position);
    return slot < 0 ? -1 : kFirstCharacterLayer + 4 * slot;
}

// The layer can be removed while a voice still plays, so this is asked again before the mouth is
// closed and not only when the voice starts.
bool HasPlayer(int layer) {
    const LayerRecord* record = g_2DLayerControl.GetLayer(layer);
    return record != nullptr && record->inUse != 0 && record->emotePlayer != nullptr;
}

// Both saturate where a plain conversion would be undefined.
float ToFloat(double value) {
    if (value > FLT_MAX) {
        return FLT_MAX;
    }
    if (value < -FLT_MAX) {
        return -FLT_MAX;
    }
    return static_cast<float>(value);
}

// Drops the fraction toward zero, so 2.9 gives 2. The limits are 2^31 because a float holds that
// exactly but not INT32_MAX; hence the >= in the first test.
int32_t TruncateToInt(float value) {
    if (value >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (value <= -2147483648.0f) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

// At 8000 bytes a second, the largest PCM data lasts kMaxPcmBytes / 8000 seconds, and each second
// takes sixty rows. The build stops if one limit is changed without the other.
static_assert(kLipSyncMaxRows == kMaxPcmBytes / 8000 * 60);

void RefuseLipSync(const char* voiceName) {
    const std::string line = std::string("lip sync: voice/") + voiceName +
                             ".csv is larger than the longest voice's table (" +
                             std::to_string(kLipSyncMaxRows) + " rows, " +
                             std::to_string(kLipSyncMaxBytes) +
                             " bytes at most); make it again with eog_tool lipsync\n";
    plat::OutputDebugStringA(line.c_str());
}

}  // namespace

// A position out of range answers -1, the same as a position whose mouth is idle.
int RQSysMain::GetLipSyncLayer(int position) const {
    return position >= 0 && position < kLipSyncPositions ? lipLayers_[static_cast<size_t>(position)]
                                                         : -1;
}

// The letter must match exactly, while the prefix is compared without regard to case. Several
// entries may share a letter: with "MIRA" and "kai" under 'a', both "mira_a.psb" and "kaito.psb"
// belong to that voice. The first empty key ends the table.
int RQSysMain::VoiceBelongsTo(char speakerLetter, const char* characterFile) {
    if (characterFile == nullptr) {
        return 0;
    }
    const size_t nameLength = std::strlen(characterFile);
    for (const EmoteVoiceEntry& entry : g_SceSystem.GetEmoteVoiceTable()) {
        if (entry.key[0] == '\0') {
            break;
        }
        if (entry.key[0] != speakerLetter) {
            continue;
        }
        // The length is bounded by the field, so a prefix that fills it without a terminator still
        // works.
        const size_t prefixLength = strnlen(entry.prefix.data(), entry.prefix.size());
        if (nameLength < prefixLength) {
            continue;
        }
        // lstrcmpiA compares whole strings, so the file name is first cut to the prefix's length.
        const std::string cut(characterFile, prefixLength);
        const std::string prefix(entry.prefix.data(), prefixLength);
        if (plat::lstrcmpiA(cut.c_str(), prefix.c_str()) == 0) {
            return 1;
        }
    }
    return 0;
}

// Takes the loose file first and the pack entry second, then reads the text twice: once to count
// the rows, once to fill them. lipCount_ is zero from the start and set only at the end, so after
// any failure UpdateLipSync finds no row to play.
bool RQSysMain::LoadLipSyncCurve(const char* voiceName) {
    lipCount_ = 0;
    GFileAnalyzeCpp table;
    const std::string path = std::string(GetExeDir()) + "voice\\" + voiceName + ".csv";
    const FileResult loaded = table.LoadFromFileUpTo(path.c_str(), kLipSyncMaxBytes);
    // A loose table that is too large ends the search; the pack is not tried in its place.
    if (loaded == FILE_TOO_LARGE) {
        RefuseLipSync(voiceName);
        return false;
    }
    if (loaded != FILE_OK) {
        table.Free();
        const std::string entry = std::string(voiceName) + ".csv";
        if (soundDevice_ == nullptr) {
            return false;
        }
        // The size is checked before the read, so an oversized entry is never loaded into memory.
        if (soundDevice_->GetPackEntrySize(entry.c_str()) > kLipSyncMaxBytes) {
            RefuseLipSync(voiceName);
            return false;
        }
        if (soundDevice_->ReadPackEntry(entry.c_str(), &table) != 1) {
            return false;
        }
    }
    const uint32_t size = table.GetBufferSize();
    std::array<char, 64> token{};
    int count = 0;
    while (table.GetCursor() < size) {
        ++count;  // a last call that finds only separators counts too
        if (table.NextToken(token) != FILE_OK) {
            break;
        }
    }
    if (static_cast<uint32_t>(count) > kLipSyncMaxRows) {
        RefuseLipSync(voiceName);
        return false;
    }
    // The array starts as zeros, so a row that was counted but never filled is a closed mouth. The
    // text "3\r\n" counts two rows, the second for the trailing separators, and plays as 3, 0.
    lipCurve_.reset(new (std::nothrow) float[static_cast<size_t>(count) + 1]());
    if (!lipCurve_) {
        return false;
    }
    table.Seek(0);
    int filled = 0;
    while (table.GetCursor() < size && filled < count + 1) {
        const double value = table.ReadFloat(token);
        if (table.GetStatus() != FILE_OK) {
            break;
        }
        // A token too long for any number is one frame with the mouth closed.
        lipCurve_[static_cast<size_t>(filled++)] = table.TokenWasCut() ? 0.0f : ToFloat(value);
    }
    lipCount_ = count;
    return true;
}

// The eighth character of the name picks the speaker, as 'a' in "w000001a", so a shorter name is
// turned away. A refused name still closes the mouths left open by the voice before.
void RQSysMain::LoadLipSync(const char* voiceName) {
    if (voiceName == nullptr || !plat::IsSafeRelativeName(voiceName) || strnlen(voiceName, 8) < 8) {
        CloseLipSyncLayers();
        return;
    }
    const char letter = voiceName[7];
    const SaveRecord& record = *g_SysSave.GetCurrentRecord();
    bool tried = false;
    bool loaded = false;
    for (int position = 0; position < kLipSyncPositions; ++position) {
        // Every position is stopped before its name is checked, so a character the new voice does
        // not belong to does not go on with the old one.
        StopLipSync(position);
        const NameBuffer& field = record.characterName[static_cast<size_t>(position)];
        const std::string name(field.data(), strnlen(field.data(), field.size()));
        if (name.empty() || VoiceBelongsTo(letter, name.c_str()) != 1) {
            continue;
        }
        const int layer = CharacterLayer(position);
        if (layer < 0 || !HasPlayer(layer)) {
            continue;
        }
        // One curve serves every character the voice belongs to.
        if (!tried) {
            // Set before the load, so a table that fails is not read, or reported, again for the
            // next matching character.
            tried = true;
            loaded = LoadLipSyncCurve(voiceName);
        }
        if (loaded) {
            lipTime_ = 0.0f;
            lipLayers_[static_cast<size_t>(position)] = layer;
        }
    }
}

void RQSysMain::SendFaceTalk(int layer, float value) {
    std::array<EmoteValue, 2> rows{};
    std::memcpy(rows[0].name.data(), "face_talk", sizeof("face_talk"));
    rows[0].value = value;
    g_2DLayerControl.SetEmoteVariables(layer, rows, 0, 0.0f);
}

// Time is shared by all positions and counted in rows. With five rows, an index of 5 closes the
// mouth and sets the position to -1, so later frames pass it by.
void RQSysMain::UpdateLipSync() {
    lipTime_ += g_GraSystem.GetFrameDelta();
    for (int position = 0; position < kLipSyncPositions; ++position) {
        const int layer = lipLayers_[static_cast<size_t>(position)];
        if (layer < 0) {
            continue;
        }
        const int32_t index = TruncateToInt(lipTime_);
        if (index >= lipCount_ || index < 0 || !lipCurve_) {
            StopLipSync(position);
            continue;
        }
        // Values lose their fraction first, then 2 is sent as 1 and 4 as 5; the rest go out
        // unchanged. A row of 2.9 is therefore sent as 1.
        const int32_t v = TruncateToInt(lipCurve_[static_cast<size_t>(index)]);
        const float sent = v == 2 ? 1.0f : v == 4 ? 5.0f : static_cast<float>(v);
        SendFaceTalk(layer, sent);
    }
}

// The position is released even when its player is gone; only the closing value is left out then.
// A second call finds -1 and sends nothing, so repeated calls do no harm.
void RQSysMain::StopLipSync(int position) {
    if (position < 0 || position >= kLipSyncPositions) {
        return;
    }
    const int layer = lipLayers_[static_cast<size_t>(position)];
    if (layer >= 0 && HasPlayer(layer)) {
        SendFaceTalk(layer, 0.0f);
    }
    lipLayers_[static_cast<size_t>(position)] = -1;
}

// RunFrame calls this after each drawn frame in which the voice channel is not playing, so a voice
// that ends before its table still leaves the mouths closed.
void RQSysMain::CloseLipSyncLayers() {
    for (int position = 0; position < kLipSyncPositions; ++position) {
        StopLipSync(position);
    }
}
