// Loading an animated character's player, and the random idle variations drawn from the define
// data's wait poses.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "base/file/g_file_mem.h"
#include "graphics/character/character_common.h"
#include "graphics/device/rq_gra_system.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "platform/core/crt_rand.h"
#include "platform/core/debug_out.h"
#include "platform/emote/psb_format.h"
#include "platform/fs/path.h"
#include "platform/text/cp932.h"
#include "scenario/define/rq_sce_system.h"
#include "system/main/rq_sys_main.h"

namespace character {
namespace {

// A code must be written in lower case, because VerticalOffset folds the bytes of the file name
// but compares them with these as they stand. The offset is in pixels and counts downwards.
struct OffsetRow {
    const char* code;
    int32_t offset;
};
// Codes of five bytes; rows after chr_b are kept for characters still to come.
constexpr std::array<OffsetRow, 11> kOffsets{{{"chr_a", 0},
                                              {"chr_b", 24},
                                              {"chr_c", 0},
                                              {"chr_d", 0},
                                              {"chr_e", 0},
                                              {"chr_f", 0},
                                              {"chr_g", 0},
                                              {"chr_h", 0},
                                              {"chr_i", 0},
                                              {"chr_j", 0},
                                              {"chr_k", 0}}};

// Only the letters A to Z change, by 32: 'C' (67) becomes 'c' (99). No locale is consulted, so the
// result is the same on every system.
char Fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// The three variables that swing from one end of their range to the other on every pose.
bool Swings(const char* name) {
    // The comparison ignores ASCII case, so define data may spell these names either way.
    return plat::lstrcmpiA(name, "face_eye_LR") == 0 || plat::lstrcmpiA(name, "face_eye_UD") == 0 ||
           plat::lstrcmpiA(name, "body_UD") == 0;
}

// The number of steps of a range, computed wide so that no define value can overflow it.
int64_t Steps(float minimum, float maximum) {
    // The subtraction is done in double, and fabs makes the order of the two ends irrelevant.
    // Fractions are cut off: 0 to 2.9 has 2 steps.
    const double n = std::trunc(std::fabs(static_cast<double>(minimum) - maximum));
    // Two infinite ends of the same sign give NaN, which min and the cast below could not handle.
    if (std::isnan(n)) {
        return 0;
    }
    // The cap of 2^30 also takes an infinite range and keeps the cast defined.
    return static_cast<int64_t>(std::min(n, 1073741824.0));
}

}  // namespace

int32_t SaturateToInt32(double v) {
    // NaN has to be caught first: it fails both comparisons below and would reach the cast, which
    // is undefined for it.
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= 2147483647.0) {
        return INT32_MAX;
    }
    if (v <= -2147483648.0) {
        return INT32_MIN;
    }
    // In range by now, so the cast only drops the fraction, towards zero: -3.7 gives -3.
    return static_cast<int32_t>(v);
}

int32_t VerticalOffset(std::string_view fileName) {
    // Keeps the five reads below inside the name; a shorter name can match no code.
    if (fileName.size() < 5) {
        return 0;
    }
    // The first row that matches decides: "CHR_B_01.psb" folds to chr_b and gives 24. A name that
    // matches no row stands at 0.
    for (const OffsetRow& row : kOffsets) {
        bool same = true;
        for (size_t i = 0; i < 5 && same; ++i) {
            same = Fold(fileName[i]) == row.code[i];
        }
        if (same) {
            return row.offset;
        }
    }
    return 0;
}

// Walks the name character by character, since a trail byte cannot be told from a single byte when
// looked at alone. Two double-byte characters cut to 3 bytes give 2: the second would end at 4.
// The result is a view into the caller's name and lives no longer than it.
std::string_view CutWhole(std::string_view name, size_t maxBytes) {
    size_t end = 0;
    while (end < name.size()) {
        // A lead byte with nothing after it counts as one byte, so end cannot pass the end of the
        // name.
        const size_t step =
            plat::IsDBCSLeadByte(static_cast<uint8_t>(name[end])) && end + 1 < name.size() ? 2 : 1;
        if (end + step > maxBytes) {
            break;
        }
        end += step;
    }
    return name.substr(0, end);
}

}  // namespace character

// Looks for a loose file under cg beside the program first, then for an archive entry of the same
// name, and builds a player from whichever it gets. The caller learns of a failure only from a
// null record.emotePlayer.
void RQGraSystem::LoadEmotePlayer(std::string_view name, LayerRecord& record, float scale,
                                  const ColorFilterParams* filter) {
    // Cleared before anything can fail, so that each early return leaves it null.
    record.emotePlayer = nullptr;
    const std::string file(name);
    // No character file is larger than the format holds: a larger one is refused unread.
    constexpr uint32_t kMaxBytes = static_cast<uint32_t>(plat::psb::kMaxFileBytes);
    const auto refuseOversized = [&file] {
        const std::string line = "character: cg/" + file + " is larger than a .psb file can be (" +
                                 std::to_string(kMaxBytes) +
                                 " bytes at most); rebuild it with psb_build\n";
        plat::OutputDebugStringA(line.c_str());
    };
    GFileMem bytes;
    bool found = false;
    // A name that does not pass this check is not opened on disk, but the archive is still asked
    // for it.
    if (plat::IsSafeRelativeName(("cg\\" + file).c_str())) {
        const std::string path = std::string(g_SysMain.GetExeDir()) + "cg\\" + file;
        const FileResult loaded = bytes.LoadFromFileUpTo(path.c_str(), kMaxBytes);
        // An oversized loose file ends the load; the archive is not tried in its place.
        if (loaded == FILE_TOO_LARGE) {
            refuseOversized();
            return;
        }
        // An empty loose file counts as not found, so the archive entry gets its turn.
        found = loaded == FILE_OK && bytes.GetBufferSize() > 0;
    }
    if (!found) {
        bytes.Free();
        // The size is asked for before reading, so an oversized entry never gets a buffer.
        if (g_SysMain.GetArchiveEntrySize(file.c_str()) > kMaxBytes) {
            refuseOversized();
            return;
        }
        found = g_SysMain.ReadArchiveEntry(file.c_str(), bytes);
    }
    if (!found || emoteDevice_ == nullptr) {
        return;
    }
    // Works on the buffer the player is created from next, so it has to come first. The filter may
    // be null.
    FilterEmoteData(bytes.GetBuffer(), bytes.GetBufferSize(), filter);
    plat::EmotePlayer* player = nullptr;
    if (plat::FAILED(emoteDevice_->CreatePlayerFromData(bytes.GetBuffer(), bytes.GetBufferSize(),
                                                        &player)) ||
        player == nullptr) {
        const std::string line = "character: cg/" + file + " is not a usable .psb file\n";
        plat::OutputDebugStringA(line.c_str());
        return;
    }
    bytes.Free();
    // Scale and position are given with no duration, then one advance and FinishMotions settle
    // them, so the first drawing does not show the character growing or gliding into place.
    player->SetStackMode(false);
    player->ScaleTo(scale, 0.0f, 0.0f);
    player->MoveTo(0.0f, 0.0f, 0.0f, 0.0f);
    player->Advance(1.0f);
    player->FinishMotions();
    player->EndSetup();
    record.emotePlayer = player;
}

// Turns the named set of ranges into one value per variable and hands them over as a movement of
// ms milliseconds. An unknown layer or set changes nothing, not even the sign.
void RQ2DLayerControl::ApplyRandomWaitPose(int32_t layer, std::string_view setName, int ms) {
    LayerRecord* r = GetLayer(layer);
    if (r == nullptr) {
        return;
    }
    const std::string name(setName);
    const int32_t index = g_SceSystem.FindEmoteWaitPose(name.c_str());
    if (index < 0) {
        return;
    }
    const std::span<const EmoteValueRange> ranges = g_SceSystem.GetEmoteWaitPoseValues(index);
    // Flipped once per pose: zero or a positive sign becomes -1 and picks the minimum, the next
    // call picks the maximum. All swinging variables of a pose therefore go to the same end.
    r->waitPoseSign = r->waitPoseSign < 0.0f ? 1.0f : -1.0f;
    // At most the list's rows before its empty end row.
    std::array<EmoteValue, kEmoteRowsPerList> rows{};
    const size_t limit = std::min(ranges.size(), rows.size() - 1);
    for (size_t i = 0; i < limit && ranges[i].name[0] != '\0'; ++i) {
        const EmoteValueRange& range = ranges[i];
        EmoteValue& row = rows[i];
        row.name = range.name;
        // Ends the name even if the define data filled the whole array, as the comparisons below
        // read up to a zero byte.
        row.name.back() = '\0';
        if (character::Swings(row.name.data())) {
            row.value = r->waitPoseSign < 0.0f ? range.minimum : range.maximum;
            continue;
        }
        const int64_t n = character::Steps(range.minimum, range.maximum);
        // Less than one whole step, such as 0 to 0.5, leaves nothing to draw, and a remainder by
        // zero must not be taken.
        if (n < 1) {
            row.value = range.minimum;
        } else if (plat::lstrcmpiA(row.name.data(), "face_talk") == 0) {
            // The upper end is included here: 0 to 3 gives 0, 1, 2 or 3.
            row.value = range.minimum + static_cast<float>(plat::rand() % (n + 1));
        } else {
            // The upper end is left out: 0 to 3 gives 0, 1 or 2.
            row.value = range.minimum + static_cast<float>(plat::rand() % n);
        }
    }
    // A negative time is raised to 0 before the cast, which would otherwise make it a huge
    // unsigned one.
    SetEmoteVariables(layer, rows, static_cast<uint32_t>(std::max(ms, 0)), 0.0f);
}
