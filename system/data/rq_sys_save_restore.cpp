// Putting a loaded game back on screen: the scene, the animated characters, the sprite
// animations, the sounds, the movie, the positions and effects, then the interpreter. The slot
// comes from a file the player can edit, so every value is brought into a range the scene
// services can work with before it reaches them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/file/g_string.h"
#include "graphics/anime/rq_sys_anime.h"
#include "graphics/effect/rq_other_effect.h"
#include "graphics/effect/rq_sys_draw_effect.h"
#include "graphics/font/rq_font_control.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/message/rq_sys_message.h"
#include "graphics/message/rq_sys_select.h"
#include "graphics/movie/gd_show.h"
#include "platform/core/debug_out.h"
#include "platform/fs/path.h"
#include "platform/text/cp932.h"
#include "platform/text/cp932_path.h"
#include "platform/win/win_user.h"
#include "scenario/rq_sce_main.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/debug/rq_sys_flag_window.h"
#include "system/main/rq_sys_main.h"

namespace {

// Far off screen, yet small enough for float and 1/256-pixel arithmetic.
constexpr int32_t kCoordinateLimit = 16384;
constexpr double kShakeLimit = 1280.0;
constexpr int kScenePositions = 6;  // still pictures at 0-5
constexpr int kEmotePositions = 5;  // animated characters at 0-4
constexpr int kAnimeSlots = 100;
constexpr int kSeTypes = 5;
// The layer slot of each position: character layer 639 + 4 x slot.
constexpr int kPositionSlot[kScenePositions] = {0, 4, 2, 3, 1, 5};

int32_t Clamp(int32_t v) {
    return std::clamp(v, -kCoordinateLimit, kCoordinateLimit);
}

std::string_view Name(const NameBuffer& name) {
    return std::string_view(name.data(), strnlen(name.data(), name.size()));
}

bool AnyNotFinite(const SaveRecord& r) {
    for (double v : r.positionX) {
        if (!std::isfinite(v)) {
            return true;
        }
    }
    for (double v : r.positionY) {
        if (!std::isfinite(v)) {
            return true;
        }
    }
    for (double v : r.emotePositionX) {
        if (!std::isfinite(v)) {
            return true;
        }
    }
    for (double v : r.emotePositionY) {
        if (!std::isfinite(v)) {
            return true;
        }
    }
    return false;
}

template <size_t N>
void RepairPositions(std::array<double, N>& values, const std::array<double, N>& defaults) {
    for (size_t i = 0; i < N; ++i) {
        double v = std::isfinite(values[i]) ? values[i] : defaults[i];
        v = std::isfinite(v) ? v : 0.0;
        values[i] = std::clamp(v, -double{kCoordinateLimit}, double{kCoordinateLimit});
    }
}

float FiniteAmplitude(float v) {
    return std::isfinite(v) ? static_cast<float>(std::clamp(double{v}, -kShakeLimit, kShakeLimit))
                            : 0.0f;
}

// The ranges the scene services rely on. Values already in range stay as they are, so a save
// made right after the load stores what the slot held.
void BringIntoRange(SaveRecord& r) {
    r.backgroundX = Clamp(r.backgroundX);
    r.backgroundY = Clamp(r.backgroundY);
    for (int i = 0; i < kCharacterPositionCount; ++i) {
        r.characterX[i] = Clamp(r.characterX[i]);
        r.characterY[i] = Clamp(r.characterY[i]);
        r.emoteX[i] = Clamp(r.emoteX[i]);
        r.emoteY[i] = Clamp(r.emoteY[i]);
        r.emoteSize[i] = std::min(r.emoteSize[i], kCoordinateLimit);
    }
    for (int i = 0; i < kAnimeSlotsSaved; ++i) {
        r.animeX[i] = Clamp(r.animeX[i]);
        r.animeY[i] = Clamp(r.animeY[i]);
        r.animeParamA[i] = Clamp(r.animeParamA[i]);
        r.animeParamB[i] = Clamp(r.animeParamB[i]);
    }
    if (AnyNotFinite(r)) {
        // The defaults are what a new game has; ResetPositions writes them into this record.
        const auto x = r.positionX;
        const auto y = r.positionY;
        const auto ex = r.emotePositionX;
        const auto ey = r.emotePositionY;
        g_SysDrawEffect.ResetPositions();
        const auto dx = r.positionX;
        const auto dy = r.positionY;
        const auto dex = r.emotePositionX;
        const auto dey = r.emotePositionY;
        r.positionX = x;
        r.positionY = y;
        r.emotePositionX = ex;
        r.emotePositionY = ey;
        RepairPositions(r.positionX, dx);
        RepairPositions(r.positionY, dy);
        RepairPositions(r.emotePositionX, dex);
        RepairPositions(r.emotePositionY, dey);
    } else {
        RepairPositions(r.positionX, r.positionX);
        RepairPositions(r.positionY, r.positionY);
        RepairPositions(r.emotePositionX, r.emotePositionX);
        RepairPositions(r.emotePositionY, r.emotePositionY);
    }
    r.movieLoop = r.movieLoop == 1 ? 1 : 0;
    r.movieLayerMode = r.movieLayerMode == 1 ? 1 : 0;
    r.animeBehind = r.animeBehind == 1 ? 1 : 0;
    EffectParams& e = r.savedEffect;
    if (e.type == EFFECT_SHAKE) {
        // The layer update divides by the interval.
        e.shakeInterval = std::max(e.shakeInterval, 1);
        e.shakeX = FiniteAmplitude(e.shakeX);
        e.shakeY = FiniteAmplitude(e.shakeY);
    }
}

// The components of a stored path, split at the '\' and '/' that are characters of their own
// (the second byte of a CP932 character may be 0x5C).
std::vector<std::string> PathParts(std::string_view path) {
    std::vector<std::string> parts;
    std::string current;
    for (size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (GString::IsLeadByte(static_cast<uint8_t>(c)) && i + 1 < path.size()) {
            current += c;
            current += path[++i];
        } else if (c == '\\' || c == '/') {
            if (!current.empty()) {
                parts.push_back(std::move(current));
                current.clear();
            }
        } else {
            current += c;
        }
    }
    if (!current.empty()) {
        parts.push_back(std::move(current));
    }
    return parts;
}

bool SameName(const std::string& a, const std::string& b) {
    return plat::lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

// The name the movie command was given (sub-folders included), taken back out of the stored path:
// what follows this installation's movie folder; for a save made in another folder, what follows
// the last component named as the movie folder; otherwise the file name alone. Empty when the
// path ends in a separator.
std::string StoredMovieName(std::string_view stored, std::string_view folder) {
    const std::string whole(stored);
    const char* last = plat::FindLastPathSeparator(whole.c_str());
    if (last != nullptr && last[1] == '\0') {
        return {};
    }
    const std::vector<std::string> parts = PathParts(stored);
    const std::vector<std::string> home = PathParts(folder);
    if (parts.empty()) {
        return {};
    }
    size_t from = parts.size() - 1;
    const bool inHome = !home.empty() && parts.size() > home.size() &&
                        std::equal(home.begin(), home.end(), parts.begin(), SameName);
    if (inHome) {
        from = home.size();
    } else if (!home.empty()) {
        for (size_t i = parts.size() - 1; i > 0; --i) {
            if (SameName(parts[i - 1], home.back())) {
                from = i;
                break;
            }
        }
    }
    std::string name;
    for (size_t i = from; i < parts.size(); ++i) {
        name += (i == from ? "" : "\\") + parts[i];
    }
    return name;
}

// The stored movie opens from the movie folder of this installation under the name the movie
// command was given, checked as that command checks it, so a save moved between folders keeps
// working and none can name a file elsewhere. False when the name is no movie.
bool RehomeMovie(SaveRecord& r) {
    const std::string folder = g_SysMain.GetOpeningMoviePath();
    const std::string name = StoredMovieName(Name(r.movieName), folder);
    const std::vector<std::string> parts = PathParts(name);
    if (parts.empty() || parts.back() == "." || parts.back() == ".." ||
        !plat::IsSafeRelativeName(name.c_str())) {
        return false;
    }
    const std::string path = folder + name;
    if (path.size() >= r.movieName.size()) {
        return false;
    }
    r.movieName.fill('\0');
    std::memcpy(r.movieName.data(), path.data(), path.size());
    return true;
}

void ClearBeforeLoad() {
    g_SysSelect.SetCounts(-1, -1);
    g_SysMessage.ClearBacklog();
    // The slots first: removing group 103 frees their sheets, and stopping a slot afterwards
    // would free them again.
    for (int slot = 0; slot < kAnimeSlots; ++slot) {
        g_SysAnime.StopAnime(slot);
    }
    for (int group : {101, 100, 110, 102, 103, 104, 112}) {
        g_2DLayerControl.RemoveGroup(group);
    }
    // The message window's own lines too: the run after the load draws its line again, and a
    // line left in place would keep its glyph texture for good.
    for (int text : {0, 1}) {
        g_FontControl.ClearText(text);
    }
    for (int text = 10; text <= 15; ++text) {
        g_FontControl.ClearText(text);
    }
    for (int group = 70; group <= 75; ++group) {
        g_2DLayerControl.RemoveGroup(group);
    }
    g_SysDrawEffect.ClearScene();
    g_OtherEffect.StopAll();
    g_DShow.Stop(0);
}

void RestoreSounds(const SaveRecord& r) {
    // Effects are not saved: one still sounding from before the load would play over the
    // restored scene.
    for (int type = 1; type <= kSeTypes; ++type) {
        g_SysMain.StopSe(type);
    }
    g_SysMain.StopBgm(0);
    if (r.bgmNumber != 0) {
        g_SysMain.PlayBgm(r.bgmNumber, 1, 1);
    }
    for (int type = 1; type <= kAmbientTypeCount; ++type) {
        const NameBuffer& name = r.ambientName[type - 1];
        if (name[0] == '\0') {
            g_SysMain.StopAmbient(type);
        } else {
            g_SysMain.PlayAmbient(name.data(), type);
        }
    }
}

void RestoreCharacters(SaveRecord& r) {
    // Animated characters stand where they were placed before the slot was saved.
    for (int pos = 0; pos < kEmotePositions; ++pos) {
        g_SysDrawEffect.SetEmotePosition(pos, static_cast<float>(r.emotePositionX[pos]),
                                         static_cast<float>(r.emotePositionY[pos]));
    }
    for (int pos = 0; pos < kScenePositions; ++pos) {
        if (r.characterName[pos][0] == '\0') {
            continue;
        }
        g_SysDrawEffect.SetCharacter(Name(r.characterName[pos]), pos, true);
        const LayerRecord* layer =
            g_2DLayerControl.GetLayer(LAYER_CHARACTER + 4 * kPositionSlot[pos]);
        if (layer != nullptr && layer->emotePlayer != nullptr) {
            // The move writes the offsets back, so they read 0 only while it has not run.
            const int32_t x = r.emoteX[pos];
            const int32_t y = r.emoteY[pos];
            r.emoteX[pos] = 0;
            r.emoteY[pos] = 0;
            if (x != 0 || y != 0) {
                g_SysDrawEffect.MoveCharacter(pos, static_cast<float>(x), static_cast<float>(y),
                                              false, 0, true, 0.0f);
            }
            if (r.emoteSize[pos] > 0) {
                g_SysDrawEffect.SetEmoteScale(pos, r.emoteSize[pos], 1);
            }
        } else {
            g_SysDrawEffect.MoveCharacter(pos, static_cast<float>(r.characterX[pos]),
                                          static_cast<float>(r.characterY[pos]), true, 0, false,
                                          0.0f);
        }
        for (int g = 0; g < kEmotePatternGroups; ++g) {
            g_SysDrawEffect.ApplyEmotePattern(pos, r.emotePattern[pos][g], 0.0f, 0.0f);
        }
        g_SysDrawEffect.SetEmoteStack(pos, r.emoteStack[pos]);
    }
}

void RestoreAnimations(const SaveRecord& r) {
    for (int slot = 0; slot < kAnimeSlots; ++slot) {
        g_SysAnime.StopAnime(slot);
    }
    for (int slot = 0; slot < kAnimeSlotsSaved; ++slot) {
        if (r.animeName[slot][0] == '\0') {
            continue;
        }
        g_SysAnime.StartAnime(r.animeName[slot].data(), r.animeX[slot], r.animeY[slot],
                              r.animeParamA[slot], r.animeParamB[slot], slot, r.animeBehind == 1,
                              1.0);
    }
}

void RestoreMovie(SaveRecord& r) {
    if (r.movieName[0] == '\0') {
        return;
    }
    if (g_SysConfig.GetData().movieSetting == 1 && RehomeMovie(r)) {
        g_SysMain.PlayMovie(r.movieName.data(), r.movieLoop, r.movieLayerMode);
        g_SysMain.SetMovieVolume(g_SysConfig.GetData().volumes.levels[VOLUME_BGM]);
    } else {
        g_SysMain.StopMovieNow();
        // Emptied here as well, so no refused name lingers for a resume or a display switch.
        r.movieName.fill('\0');
    }
}

void RestoreEffects(const SaveRecord& r) {
    for (int pos = 0; pos < kScenePositions; ++pos) {
        g_SysDrawEffect.SetCharacterPosition(pos, static_cast<float>(r.positionX[pos]),
                                             static_cast<float>(r.positionY[pos]));
    }
    EffectParams cut{};
    cut.type = EFFECT_CUT;
    cut.duration = 10;
    g_SysDrawEffect.RunEffect(cut);
    EffectParams fill{};
    fill.type = EFFECT_COLOR_FADE;
    fill.duration = 0;
    fill.fill = {r.fadeColor[0], r.fadeColor[1], r.fadeColor[2], r.fadeColor[3], r.fadeColor[3]};
    g_SysDrawEffect.RunEffect(fill);
    if (r.savedEffect.type == EFFECT_SHAKE) {
        g_SysDrawEffect.RunEffect(r.savedEffect);
    }
}

// Input given while the slot loaded is dropped; stream ticks and close requests stay queued.
void DiscardWaitingInput() {
    plat::MSG msg;
    while (
        plat::PeekMessageA(&msg, nullptr, plat::WM_KEYFIRST, plat::WM_KEYLAST, plat::PM_REMOVE) ||
        plat::PeekMessageA(&msg, nullptr, plat::WM_MOUSEFIRST, plat::WM_MOUSELAST,
                           plat::PM_REMOVE)) {
    }
}

}  // namespace

void RQSysSave::RestoreSlot(int slot) {
    ClearBeforeLoad();
    LoadSlot(slot);  // a slot that cannot be loaded leaves the current record to rebuild from
    SanitizeSaveRecord(current_);
    BringIntoRange(current_);
    RestoreSounds(current_);
    if (current_.backgroundName[0] != '\0') {
        // A slot saved before the first background shows the black base, as it did then.
        g_SceMain.ShowCgFull(current_.backgroundName.data(), 1);
        g_SysDrawEffect.MoveBackground(0, static_cast<float>(current_.backgroundX),
                                       static_cast<float>(current_.backgroundY), true, 0);
    }
    RestoreCharacters(current_);
    RestoreAnimations(current_);
    RestoreMovie(current_);
    g_SysFlagWindow.Refresh();
    RestoreEffects(current_);

    const int32_t target =
        current_.returnOffset != 0 ? current_.returnOffset : current_.resumeOffset;
    if (!g_SceMain.SeekCode(target)) {
        // A damaged or never-used slot: hold at the end of the stream rather than run anywhere.
        std::string line = "mira_save.dat: slot " + std::to_string(slot) +
                           " resumes outside the scenario at " + std::to_string(target) + "\n";
        plat::OutputDebugStringA(line.c_str());
        g_SceMain.HoldAtStreamEnd();
    }
    g_SceMain.RunUntilYield(0, 0);
    DiscardWaitingInput();
}
