// Movies as the system main runs them: the opening-movie folder, the requests performed between
// frames, the movie's layer and volume, and the stop and restart around a device reset.
#include <algorithm>
#include <cstring>
#include <string>

#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/movie/gd_show.h"
#include "platform/core/debug_out.h"
#include "platform/fs/file_api.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/main/rq_sys_main.h"

namespace {

bool OpensForReading(const std::string& path) {
    plat::HANDLE file =
        plat::CreateFileA(path.c_str(), plat::GENERIC_READ, 0, nullptr, plat::OPEN_EXISTING,
                          plat::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == plat::INVALID_HANDLE_VALUE || file == nullptr) {
        return false;
    }
    plat::CloseHandle(file);
    return true;
}

}  // namespace

int MovieVolumeLevel(int percent) {
    const VolumeBlock& volumes = g_SysConfig.GetData().volumes;
    int v = 0;
    if (volumes.mutes[VOLUME_MASTER] != 1) {
        v = (volumes.mutes[VOLUME_BGM] == 1 ? 0 : percent) * volumes.levels[VOLUME_MASTER] / 100;
    }
    const int level = v * 50 - 5000;
    // Above 0 only from a damaged system file; the player would refuse it and stay at full volume.
    return level < -4999 ? -9999 : std::min(level, 0);
}

void RQSysMain::LocateOpeningMovie() {
    const std::string own = std::string(GetExeDir()) + "movie\\";
    if (OpensForReading(own + "op.mpg")) {
        openingMoviePath_ = own;
        return;
    }
    // Without a disc the folder is empty and the try is the current folder's "op.mpg".
    const std::string disc = FindDataDisc();
    const std::string onDisc = disc.empty() ? std::string() : disc + "setup\\movie\\";
    openingMoviePath_ = OpensForReading(onDisc + "op.mpg") ? onDisc : own;
}

const char* RQSysMain::GetOpeningMoviePath() {
    return openingMoviePath_.c_str();
}

void RQSysMain::RequestMoviePlay(const char* name, int loop, int layerMode) {
    const size_t length = name == nullptr ? 0 : strnlen(name, requestedMovie_.size());
    if (length >= requestedMovie_.size()) {
        // A cut name would open another file.
        plat::OutputDebugStringA(
            "RequestMoviePlay: a movie name of 260 bytes or more is refused\n");
        return;
    }
    std::memcpy(requestedMovie_.data(), name, length);
    requestedMovie_[length] = '\0';
    requestedMovieLoop_ = loop;
    requestedMovieLayerMode_ = layerMode;
    moviePlayRequest_ = 1;
}

void RQSysMain::RequestMovieStop() {
    movieStopRequest_ = 1;
}

void RQSysMain::PlayMovie(const char* name, int loop, int layerMode) {
    g_DShow.Init(GetWindowHandle());
    const plat::HRESULT opened = g_DShow.Open(name, loop);
    const int mode = layerMode < 0 ? movieLayerMode_ : layerMode;
    // Only an opened movie has its picture committed on 502; a copy of anything else would draw
    // an untextured white quad over the message window.
    if (mode == 1 && plat::SUCCEEDED(opened)) {
        if (const LayerRecord* movie = g_2DLayerControl.GetLayer(LAYER_MOVIE);
            movie != nullptr && movie->inUse != 0) {
            LayerRecord top = *movie;
            top.layer = LAYER_MOVIE_TOP;
            top.color = {255.0f, 255.0f, 255.0f, 255.0f};
            g_2DLayerControl.RemoveLayer(LAYER_MOVIE);
            g_2DLayerControl.SetLayer(top);
        }
    }
    movieLayerMode_ = mode;
}

void RQSysMain::SetMovieVolume(int volume) {
    g_DShow.SetVolume(MovieVolumeLevel(volume));
}

void RQSysMain::SuspendMovie() {
    g_DShow.Stop(0);
}

void RQSysMain::ResumeMovie() {
    const SaveRecord& record = *g_SysSave.GetCurrentRecord();
    if (stageIndex_ != STAGE_PLAY || record.movieName[0] == '\0') {
        return;
    }
    PlayMovie(record.movieName.data(), g_DShow.IsLooping() ? 1 : 0, movieLayerMode_);
    SetMovieVolume(g_SysConfig.GetData().volumes.levels[VOLUME_BGM]);
}

int RQSysMain::GetMovieLayer() {
    return movieLayerMode_ == 1 ? LAYER_MOVIE_TOP : LAYER_MOVIE;
}

// The movie stops at once, and the current record forgets it so that a restore does not restart
// it; the presenter takes 502 and 5298 out of use when it frees their texture.
void RQSysMain::StopMovieNow() {
    g_SysSave.GetCurrentRecord()->movieName[0] = '\0';
    g_DShow.Stop(0);
    g_2DLayerControl.RemoveLayer(LAYER_MOVIE_TOP);
}
