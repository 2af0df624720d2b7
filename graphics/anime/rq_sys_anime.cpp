#include "graphics/anime/rq_sys_anime.h"

#include <cstdio>

#include "platform/core/debug_out.h"
#include "platform/text/cp932.h"

RQSysAnime g_SysAnime;

// The table (about 3 MB) is one block taken with the object, so adding never allocates.
RQSysAnime::RQSysAnime() : definitions_(std::make_unique<DefinitionTable>()) {}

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

void RQSysAnime::StartAnime(const char* /*name*/, int /*x*/, int /*y*/, int /*w*/, int /*h*/,
                            int /*slot*/, bool /*behind*/, double /*scale*/) {}  // PENDING
void RQSysAnime::StopAnime(int /*slot*/) {}                                      // PENDING
void RQSysAnime::RequestDeferredStart(const char* /*name*/, int /*x*/, int /*y*/, int /*w*/,
                                      int /*h*/, int /*slot*/, bool /*behind*/) {}  // PENDING
void RQSysAnime::CancelDeferredStart() {}                                           // PENDING
void RQSysAnime::Update() {}                                                        // PENDING
