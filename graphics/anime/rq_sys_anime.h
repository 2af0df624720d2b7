// Sprite-sheet animations: the click-wait cursor, the auto and skip marks, the list markers and
// the scenario's animations, each declared once in the define data and started by name into one
// of 100 slots. This file holds the definition table, which the define loader fills at start-up
// (it is the table's only writer) and which every start looks names up in.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "graphics/anime/anime_definition.h"

inline constexpr int kAnimeDefinitionCapacity = 1071;

class RQSysAnime {
public:
    RQSysAnime();
    virtual ~RQSysAnime();
    RQSysAnime(const RQSysAnime&) = delete;
    RQSysAnime& operator=(const RQSysAnime&) = delete;

    // Appends a copy. Refuses (false, one diagnostic line) once the table is full.
    bool AddDefinition(const AnimeDefinition& definition);
    // The first definition whose name equals the name ignoring case, or null.
    const AnimeDefinition* FindDefinition(const char* name) const;
    // Forgets every definition; the define loader calls it before each load.
    void ClearDefinitions();
    int32_t GetDefinitionCount() const { return definitionCount_; }

    // ---- The slots, still to come: the screens, the text renderer and the frame driver call
    // them already; each does nothing observable until the slots are built. ----
    // Starts the named animation in slot 0-99; a name without a definition starts nothing.
    void StartAnime(const char* name, int x, int y, int width, int height, int slot, bool behind,
                    double scale);
    void StopAnime(int slot);
    // Remembers one start, made once layer group 0 (the message text) has no running animation;
    // a new request replaces a pending one.
    void RequestDeferredStart(const char* name, int x, int y, int width, int height, int slot,
                              bool behind);
    void CancelDeferredStart();
    // Once per frame.
    void Update();

private:
    using DefinitionTable = std::array<AnimeDefinition, kAnimeDefinitionCapacity>;
    std::unique_ptr<DefinitionTable> definitions_;
    int32_t definitionCount_ = 0;
};

extern RQSysAnime g_SysAnime;
