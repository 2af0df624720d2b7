// Start-up set-up of the system main: handles, title, program folder, the screen table.
#include <cstring>
#include <new>

#include "platform/win/win_user.h"
#include "screens/rq_stage_art.h"
#include "screens/rq_stage_config.h"
#include "screens/rq_stage_dicword.h"
#include "screens/rq_stage_ending.h"
#include "screens/rq_stage_flow.h"
#include "screens/rq_stage_load.h"
#include "screens/rq_stage_logo.h"
#include "screens/rq_stage_map.h"
#include "screens/rq_stage_memory.h"
#include "screens/rq_stage_music.h"
#include "screens/rq_stage_play.h"
#include "screens/rq_stage_save.h"
#include "screens/rq_stage_sound.h"
#include "screens/rq_stage_title.h"
#include "system/main/rq_sys_main.h"

namespace {

// An index with no case here gives null. Init then leaves that entry of the table null, and a
// frame that starts on such an index makes RunFrame return false.
std::unique_ptr<RQStage> MakeStage(int index) {
    switch (index) {
        case STAGE_LOGO:
            return std::make_unique<RQStageLogo>();
        case STAGE_TITLE:
            return std::make_unique<RQStageTitle>();
        case STAGE_ART:
            return std::make_unique<RQStageArt>();
        case STAGE_MEMORY:
            return std::make_unique<RQStageMemory>();
        case STAGE_MUSIC:
            return std::make_unique<RQStageMusic>();
        case STAGE_PLAY:
            return std::make_unique<RQStagePlay>();
        case STAGE_SAVE:
            return std::make_unique<RQStageSave>();
        case STAGE_LOAD:
            return std::make_unique<RQStageLoad>();
        case STAGE_CONFIG:
            return std::make_unique<RQStageConfig>();
        case STAGE_SOUND:
            return std::make_unique<RQStageSound>();
        case STAGE_FLOW:
            return std::make_unique<RQStageFlow>();
        case STAGE_ENDING:
            return std::make_unique<RQStageEnding>();
        case STAGE_DICWORD:
            return std::make_unique<RQStageDicword>();
        case STAGE_MAP:
            return std::make_unique<RQStageMap>();
        default:
            return nullptr;
    }
}

}  // namespace

// Returns false only when the copy of the command line cannot be allocated. That happens before
// the screens are touched, so a failed call leaves the screen table as it was.
bool RQSysMain::Init(plat::HINSTANCE instance, plat::HINSTANCE prevInstance,
                     const char* commandLine, int showCommand) {
    instance_ = instance;
    prevInstance_ = prevInstance;
    showCommand_ = showCommand;
    screenWidth_ = 1280;
    screenHeight_ = 720;

    // A null command line counts as an empty one. The size includes the terminator, so it is at
    // least 1 and the copy always ends in NUL.
    const char* line = commandLine != nullptr ? commandLine : "";
    const size_t size = std::strlen(line) + 1;
    commandLine_.reset(new (std::nothrow) char[size]);
    if (!commandLine_) {
        // "メモリ確保に失敗しました"
        plat::MessageBoxA(nullptr,
                          "\x83\x81\x83\x82\x83\x8a\x8a\x6d\x95\xdb\x82\xc9\x8e\xb8\x94\x73\x82"
                          "\xb5\x82\xdc\x82\xb5\x82\xbd",
                          GetTitle(), plat::MB_ICONWARNING | plat::MB_OK);
        return false;
    }
    std::memcpy(commandLine_.get(), line, size);

    title_ = "Velmora Ver 1.00.00";
    discLabel_ = "QVRT";
    voiceArchive_ = "mira_wave.pck";
    GetExeDir();

    // The plain pointers are cleared before their owners are reset, so stages_ never points at a
    // destroyed screen if Init runs again.
    stages_.fill(nullptr);
    for (int i = 0; i < STAGE_COUNT; ++i) {
        ownedStages_[i].reset();
    }
    // A screen enters the table before its own Init runs. At that moment the screens with lower
    // indices are already set up, and those with higher indices are still null.
    for (int i = 0; i < STAGE_COUNT; ++i) {
        ownedStages_[i] = MakeStage(i);
        if (ownedStages_[i]) {
            stages_[i] = ownedStages_[i].get();
            stages_[i]->Init();
        }
    }

    // The first frame starts on the logo. RunFrame acts on either movie request when it differs
    // from -1, so both must hold -1 before the loop begins.
    stageIndex_ = STAGE_LOGO;
    slotToLoad_ = -1;
    movieStopRequest_ = -1;
    moviePlayRequest_ = -1;
    changePending_ = false;
    OpenArchive();
    return true;
}
