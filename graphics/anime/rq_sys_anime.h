// Sprite-sheet animations: the click-wait cursor, the auto and skip marks, the list markers and
// the scenario's animations, each declared once in the define data and started by name into one
// of 100 slots. Each active slot owns one layer of the layer table and steps its frames by the
// millisecond clock once per frame (Update, from the frame driver). One start can wait until the
// message text has typed out: that is how the cursor shows after the last glyph.
// The definition table is filled by the define loader at start-up (its only writer).
//
// Slot numbers come from scripts and definitions from data files: a slot outside 0-99 is
// refused quietly (the opcodes report their own), and frame lists and cell sizes are bounded.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "graphics/anime/anime_definition.h"
#include "platform/d3d/d3d9.h"

struct LayerRecord;

inline constexpr int kAnimeDefinitionCapacity = 1071;
inline constexpr int kAnimeSlotCount = 100;
// Slots from here draw above the message window.
inline constexpr int kAnimeHighSlotFirst = 90;
inline constexpr int kDeferredNameBytes = 160;

// One running animation.
struct AnimeSlot {
    uint8_t active = 0;
    int32_t cellX = 0;
    int32_t cellY = 0;
    int32_t cellWidth = 0;
    int32_t cellHeight = 0;
    int32_t frameMode = 0;
    int32_t wait = 0;
    int32_t randomWait = 0;
    int32_t frameDelay = 0;
    int32_t loopCount = 0;
    int32_t frameCount = 0;  // entries before the -1
    std::array<int32_t, kAnimeFrameSlots> frames{};
    float x = 0.0f;
    float y = 0.0f;
    int32_t width = 0;
    int32_t height = 0;
    double scale = 1.0;
    plat::IDirect3DTexture9* texture = nullptr;  // one reference of the texture table
    uint32_t sheetWidth = 0;                     // level 0, read at the start
    uint32_t sheetHeight = 0;
    int32_t frameIndex = 0;
    uint32_t nextTime = 0;  // ms of the millisecond clock
    int32_t loopsDone = 0;
    int32_t layer = 0;
};

// The start that waits for the message text.
struct DeferredAnimeStart {
    bool pending = false;
    std::array<char, kDeferredNameBytes> name{};
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t slot = 0;
    bool behind = false;
};

class RQSysAnime {
public:
    RQSysAnime();
    virtual ~RQSysAnime();
    RQSysAnime(const RQSysAnime&) = delete;
    RQSysAnime& operator=(const RQSysAnime&) = delete;

    // Whether the tables were allocated with the object; nothing else may be called otherwise.
    bool HasTables() const { return definitions_ != nullptr && slots_ != nullptr; }

    // Appends a copy. Refuses (false, one diagnostic line) once the table is full.
    bool AddDefinition(const AnimeDefinition& definition);
    // The first definition whose name equals the name ignoring case, or null.
    const AnimeDefinition* FindDefinition(const char* name) const;
    // Forgets every definition; the define loader calls it before each load.
    void ClearDefinitions();
    int32_t GetDefinitionCount() const { return definitionCount_; }

    // Starts the named animation in slot 0-99, replacing what runs there; a null or unknown
    // name starts nothing. width x height is the size on screen before the scale.
    void StartAnime(const char* name, int x, int y, int width, int height, int slot, bool behind,
                    double scale);
    // Releases the sheet and removes the layer of an active slot; an idle slot is left alone,
    // since its layer number and its old sheet may belong to someone else by now.
    void StopAnime(int slot);
    bool IsActive(int slot) const;
    // Remembers one start, made once layer group 0 (the message text) is no longer busy; a new
    // request replaces a pending one. A name of 160 bytes or more, or a bad slot, is refused and
    // leaves nothing pending.
    void RequestDeferredStart(const char* name, int x, int y, int width, int height, int slot,
                              bool behind);
    void CancelDeferredStart();
    // Once per frame: the deferred start, then every active slot's step.
    void Update();

    // Forgets every slot and the pending start without touching the layer and texture tables,
    // for whoever has just emptied those (tests, the harness).
    void ForgetSlots();

    // Read-only views for tests.
    const AnimeSlot& GetSlot(int slot) const { return (*slots_)[static_cast<size_t>(slot)]; }
    const DeferredAnimeStart& GetDeferredStart() const { return deferred_; }
    // The layer number slot s shows on.
    static int32_t LayerOf(int slot, bool behind);

private:
    static bool IsSlot(int slot) { return slot >= 0 && slot < kAnimeSlotCount; }
    // The source position of the frame at the slot's index, by its frame mode.
    static void PlaceSource(const AnimeSlot& s, LayerRecord& record);

    using DefinitionTable = std::array<AnimeDefinition, kAnimeDefinitionCapacity>;
    using SlotTable = std::array<AnimeSlot, kAnimeSlotCount>;
    std::unique_ptr<DefinitionTable> definitions_;
    std::unique_ptr<SlotTable> slots_;
    int32_t definitionCount_ = 0;
    DeferredAnimeStart deferred_;
};

extern RQSysAnime g_SysAnime;
