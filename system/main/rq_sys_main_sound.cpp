// The sound and voice front-end: the one device, the player's levels turned into attenuation,
// voices, music by number with its queued switch, effects, system and ambient sounds, and the
// restart after a screen or a load. Every scenario or save-file name becomes a sound path here,
// so each one is checked before a path is formed.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "base/sound/g_d_sound.h"
#include "platform/core/clock.h"
#include "platform/core/debug_out.h"
#include "platform/fs/file_api.h"
#include "platform/fs/path.h"
#include "system/data/rq_sys_config.h"
#include "system/data/rq_sys_save.h"
#include "system/main/rq_sys_main.h"

namespace {

// These numbers are passed to Level and Mute, which subtract the base of their table: levels count
// from 16 and mutes from 116. So 17 reads levels[1] and 118 reads mutes[2].
constexpr int kBgmLevel = 17;
constexpr int kSeLevel = 19;
constexpr int kMasterMute = 116;
constexpr int kVoiceMute = 118;

// There is no range check: a number below 16 would turn into a huge index through size_t. Callers
// pass fixed numbers or ones they have bounded, such as 25 plus a speaker index of 0 to 9.
int Level(int byte) {
    return g_SysConfig.GetData().volumes.levels[static_cast<size_t>(byte - 16)];
}
int Mute(int byte) {
    return g_SysConfig.GetData().volumes.mutes[static_cast<size_t>(byte - 116)];
}

// Mute bytes of the fixed handles: for SetChannelVolume, and for the volume screen's samples.
// 0 is "no mute".
struct MuteRow {
    SoundHandle handle;
    int channelMute;
    // Differs from channelMute where the volume screen has a finer switch: handle 0x60000 plays
    // under mute 120, but its sample follows 121.
    int sliderMute;
};

// clang-format off
constexpr std::array<MuteRow, 29> kMuteRows = {{
    {0x10000, 118, 118},    // voice
    {0x30000, 119, 119},    // system sounds
    {0x40000, 119, 119},
    {0x50000, 120, 120},    // ambient types 1-21
    {0x60000, 120, 121},
    {0x70000, 120, 122},
    {0x80000, 120, 123},
    {0x90000, 121, 125},
    {0xA0000, 122, 126},
    {0xB0000, 122, 127},
    {0xC0000, 122, 128},
    {0xD0000, 123, 129},
    {0xE0000, 123, 130},
    {0xF0000, 123, 131},
    {0x100000, 123, 132},
    {0x110000, 123, 133},
    {0x120000, 123, 134},
    {0x130000, 123, 0},
    {0x140000, 123, 0},
    {0x150000, 123, 0},
    {0x160000, 121, 0},
    {0x170000, 121, 0},
    {0x180000, 121, 0},
    {0x190000, 121, 0},
    {0x200000, 119, 0},     // sound effects 1-5
    {0x210000, 119, 0},
    {0x220000, 119, 0},
    {0x230000, 119, 0},
    {0x240000, 119, 0},
}};
// clang-format on

// The level byte of each ambient type's group (index = type; 0 unused). Types 12-21 take the
// first group's volume while their mutes are the fourth's or the second's (kMuteRows).
constexpr std::array<int, 22> kAmbientGroupLevel = {0,  20, 20, 20, 20, 21, 22, 22, 22, 23, 23,
                                                    23, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20};

// Returns null for a handle outside the table. The music handle is one such case, as it is given
// out at run time, so the callers compare with bgmHandle_ after this.
const MuteRow* FindMuteRow(SoundHandle handle) {
    for (const MuteRow& row : kMuteRows) {
        if (row.handle == handle) {
            return &row;
        }
    }
    return nullptr;
}

// A type outside 1 to 21 falls back to the first group's level byte, so the table is never read
// past its end.
int AmbientGroupLevel(int type) {
    return type >= 1 && type <= 21 ? kAmbientGroupLevel[static_cast<size_t>(type)] : 20;
}

// A name from the scenario or a save record: refused names play nothing, with one line for the
// developer.
bool SafeName(const char* name, const char* what) {
    if (plat::IsSafeRelativeName(name)) {
        return true;
    }
    // A null name is shown as empty text, since building a std::string from a null pointer is
    // undefined.
    std::string line = std::string(what) + ": the sound name \"" + (name != nullptr ? name : "") +
                       "\" leaves the game's folders and is not played; use a name below the "
                       "program folder\n";
    plat::OutputDebugStringA(line.c_str());
    return false;
}

// Tests by really opening the file, so one that exists but cannot be read counts as absent.
// OPEN_EXISTING makes sure the test creates nothing.
bool CanOpen(const std::string& path) {
    plat::HANDLE file = plat::CreateFileA(path.c_str(), plat::GENERIC_READ, plat::FILE_SHARE_READ,
                                          nullptr, plat::OPEN_EXISTING, 0, nullptr);
    if (file == plat::INVALID_HANDLE_VALUE) {
        return false;
    }
    plat::CloseHandle(file);
    return true;
}

// Music numbers are two digits; anything else names no file.
bool BgmFileStem(int number, std::string& stem) {
    if (number < 1 || number > 99) {
        return false;
    }
    // 7 becomes "07" and 42 becomes "42". The range check above keeps both results within the
    // digits.
    stem = {static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10)};
    return true;
}

// A save record's name field, read within its 260 bytes whatever wrote it.
std::string FieldText(const NameBuffer& field) {
    return std::string(field.data(), strnlen(field.data(), field.size()));
}

void ShowTypeError(const char* text) {
    plat::MessageBoxA(nullptr, text, "SYSTEM", plat::MB_OK);
}

}  // namespace

void RQSysMain::InitSound() {
    // A second call keeps the device object and runs only the set-up again.
    if (!sound_) {
        sound_ = std::make_unique<GDSound>();
    }
    // A plain pointer to the object that sound_ owns. The other methods take null here to mean
    // that there is no sound.
    soundDevice_ = sound_.get();
    const std::string exeDir = GetExeDir();
    voiceFolder_ = exeDir + "voice\\";
    std::string packPath = voiceFolder_ + GetVoiceArchiveName();
    packPresent_ = CanOpen(packPath) ? 1 : 0;
    if (packPresent_ == 0) {
        // The data disc is searched only when the program folder has no voice archive. Only
        // packPath moves to the disc; voiceFolder_ stays with the program.
        const std::string disc = FindDataDisc();
        packPath = disc.empty() ? "" : disc + "setup\\voice\\" + GetVoiceArchiveName();
        packPresent_ = !packPath.empty() && CanOpen(packPath) ? 1 : 0;
    }
    // A device that cannot start leaves every sound call silent; the game still runs.
    sound_->Init(windowHandle_, packPath.c_str(), 0, 100, plat::DSSCL_PRIORITY, 2, 44100, 16);
}

void RQSysMain::ReleaseSound() {
    if (sound_) {
        sound_->Release();
        sound_.reset();
    }
    // The object is gone after the reset, so the plain pointer must be cleared with it. The music
    // handle belonged to that device, and -1 marks an empty queue.
    soundDevice_ = nullptr;
    bgmHandle_ = 0;
    queuedBgm_ = -1;
}

void RQSysMain::ServiceBgmStream() {
    if (soundDevice_ != nullptr) {
        soundDevice_->Tick(bgmHandle_);
    }
}

// ---- Levels ----

int RQSysMain::Attenuation(SoundHandle handle, int percent, int mute) {
    // Works in percent first and then maps 0 to 100 onto -5000 to 0. With percent 80 and a master
    // level of 50, v is 40 and the result 40 * 50 - 5000 = -3000. A mute counts only when it is
    // exactly 1.
    int64_t p = mute == 1 ? 0 : percent;
    int64_t v = Mute(kMasterMute) == 1 ? 0 : p * Level(16) / 100;
    // The voice channel has one more stage, its own mute and level on top of the master. With
    // level 18 at 50, the 40 of the example becomes 20 and the result -4000.
    if (handle == CHANNEL_VOICE) {
        v = Mute(kVoiceMute) == 1 ? 0 : v * Level(18) / 100;
    }
    const int64_t attenuation = v * 50 - 5000;
    // -10000 would stop a stream; -9999 keeps music at 0 % playing, inaudibly.
    if (attenuation <= -5000) {
        return -9999;
    }
    // Levels are bytes and can exceed 100, which would give a positive value; 0 is full volume.
    return static_cast<int>(std::min<int64_t>(attenuation, 0));
}

// The mute comes from the first source that applies: the caller's override, the row of a fixed
// handle, or the music mute. muteValue is ignored while overrideMute is 0, and a handle that
// matches nothing plays unmuted.
void RQSysMain::SetChannelVolume(SoundHandle handle, int percent, int overrideMute, int muteValue) {
    int mute = 0;
    if (overrideMute != 0) {
        mute = muteValue;
    } else if (const MuteRow* row = FindMuteRow(handle)) {
        mute = row->channelMute != 0 ? Mute(row->channelMute) : 0;
    } else if (handle == bgmHandle_ && bgmHandle_ != 0) {
        mute = Mute(117);
    }
    if (soundDevice_ != nullptr) {
        soundDevice_->SetVolume(handle, Attenuation(handle, percent, mute));
    }
}

// Looks up the slider's mute and hands it on as an override, so the channel's usual mute is not
// consulted. A row with 0 in sliderMute therefore plays its sample even while the channel is
// muted.
void RQSysMain::SetSliderVolume(SoundHandle handle, int percent) {
    int mute = 0;
    if (const MuteRow* row = FindMuteRow(handle)) {
        mute = row->sliderMute != 0 ? Mute(row->sliderMute) : 0;
    } else if (handle == bgmHandle_ && bgmHandle_ != 0) {
        mute = Mute(117);
    }
    SetChannelVolume(handle, percent, 1, mute);
}

// Only the level comes from the type; the mute still comes from the handle's row. Type 5, for
// example, reads level byte 21, and type 12 goes back to 20.
void RQSysMain::ApplyAmbientVolume(int type, SoundHandle handle) {
    SetChannelVolume(handle, Level(AmbientGroupLevel(type)), 0, 0);
}

// ---- Voice ----

int RQSysMain::GetSpeakerIndex(const char* voiceName) {
    // The bound of 8 keeps the read within short names and is enough to know that the eighth
    // character exists.
    if (voiceName == nullptr || strnlen(voiceName, 8) < 8) {
        return 9;
    }
    const char c = voiceName[7];
    // The eighth character names the speaker: 'a' gives 0, 'c' gives 2 and 'i' gives 8. Everything
    // else shares index 9.
    return c >= 'a' && c <= 'i' ? c - 'a' : 9;
}

int RQSysMain::GetVoiceVolume(const char* voiceName) {
    // Unlike GetSpeakerIndex, this wants exactly eight characters. Other names belong to no
    // speaker and play at 100 percent, before the voice and master levels.
    if (voiceName == nullptr || std::strlen(voiceName) != 8) {
        return 100;
    }
    return Level(25 + GetSpeakerIndex(voiceName));
}

bool RQSysMain::MayPlayVoice(const char* voiceName, bool* wantLipSync) {
    // Cleared before the first return, so a refusal never leaves an old true with the caller. The
    // pointer may be null.
    if (wantLipSync != nullptr) {
        *wantLipSync = false;
    }
    // Skipping plays no voice at all, whatever its name.
    if (RQStage* play = GetStage(STAGE_PLAY);
        play != nullptr && play->GetPlayMode() == PLAYMODE_SKIP) {
        return false;
    }
    // A name that is not eight characters long has no speaker switch to obey: it may play, but
    // without lip sync.
    if (voiceName == nullptr || std::strlen(voiceName) != 8) {
        return true;
    }
    const int speaker = GetSpeakerIndex(voiceName);
    // Speaker 2 is silenced by mute 127; index 9, for all other letters, by 134.
    if (Mute(125 + speaker) == 1) {
        return false;
    }
    if (wantLipSync != nullptr) {
        // Only a voice that is heard moves a mouth.
        *wantLipSync = Level(25 + speaker) > 0 && Level(16) > 0 && Level(18) > 0 &&
                       Mute(kMasterMute) != 1 && Mute(kVoiceMute) != 1;
    }
    return true;
}

void RQSysMain::PlayVoice(const char* voiceName, int loop) {
    if (!SafeName(voiceName, "PlayVoice")) {
        return;
    }
    bool lipSync = false;
    if (!MayPlayVoice(voiceName, &lipSync) || soundDevice_ == nullptr) {
        return;
    }
    const std::string name = voiceName;
    // Tried in order: a loose .eog in the program's voice folder, the bare name as LoadNamedSound
    // uses it for the archive, and last a loose .wav. A loose file thus replaces an archived one.
    const std::string candidates[] = {
        std::string(GetExeDir()) + "voice\\" + name + ".eog",
        name + ".eog",
        voiceFolder_ + name + ".wav",
    };
    for (const std::string& path : candidates) {
        if (soundDevice_->LoadInto(CHANNEL_VOICE, path.c_str()) != 1) {
            continue;
        }
        // The level goes on before the sound starts, so no mixer period plays at full volume.
        SetChannelVolume(CHANNEL_VOICE, GetVoiceVolume(voiceName), 0, 0);
        // Lip sync is loaded only once a sound file has been found, so no mouth moves for a
        // missing voice.
        if (lipSync) {
            LoadLipSync(voiceName);
        }
        if (loop == 0) {
            soundDevice_->Play(CHANNEL_VOICE);
        } else {
            soundDevice_->PlayLoop(CHANNEL_VOICE, 0);
        }
        return;
    }
}

void RQSysMain::StopVoice() {
    StopChannel(CHANNEL_VOICE);
}

// ---- Music ----

bool RQSysMain::BgmPlaying() {
    return bgmHandle_ != 0 && soundDevice_ != nullptr && soundDevice_->IsPlaying(bgmHandle_) == 1;
}

int RQSysMain::LocateBgmFile(std::string& path, const char* fileName) {
    // Writes path only on success, so a caller can try a second extension with the same string.
    // Both places are searched for one file name before the caller moves on to the next extension.
    const std::string local = std::string(GetExeDir()) + "bgm\\" + fileName;
    if (CanOpen(local)) {
        path = local;
        return 1;
    }
    const std::string disc = FindDataDisc();
    if (!disc.empty() && CanOpen(disc + "setup\\bgm\\" + fileName)) {
        path = disc + "setup\\bgm\\" + fileName;
        return 1;
    }
    return 0;
}

void RQSysMain::ReplaceBgmStream(const std::string& path) {
    // Whatever the old channel held (a track that failed to open holds none), it is freed
    // first, so music never leaks a channel and always lives on the first free one.
    if (bgmHandle_ != 0) {
        // The callers have already checked soundDevice_; this method relies on that.
        soundDevice_->FreeChannel(bgmHandle_);
    }
    const int32_t channel = soundDevice_->OpenStream(path.c_str());
    // A negative channel means that the stream did not open. The handle then becomes 0, which the
    // other methods read as no music.
    bgmHandle_ = channel >= 0 ? soundDevice_->CreateBuffer(channel) : 0;
    if (bgmHandle_ != 0) {
        SetChannelVolume(bgmHandle_, Level(kBgmLevel), 0, 0);
    }
}

void RQSysMain::PlayBgm(int number, int loop, int remember) {
    if (soundDevice_ == nullptr) {
        return;
    }
    SaveRecord& record = *g_SysSave.GetCurrentRecord();
    // The number in the record may outlive its track. Without this reset, asking again for a track
    // that has ended would look like asking for the one now playing.
    if (!BgmPlaying()) {
        record.bgmNumber = 0;
    }
    // The same track is left alone only when it is not fading. During a fade the request goes on,
    // so the music comes back instead of dying away.
    if (record.bgmNumber == number && soundDevice_->GetFadeState(bgmHandle_) == 0) {
        if (number == 0) {
            StopBgm(1);
        }
        return;
    }
    if (number == 0) {
        StopBgm(1);
        return;
    }
    std::string stem;
    std::string path;
    // The file is looked for before anything is stopped, so a number without a file leaves the
    // current music playing.
    if (!BgmFileStem(number, stem) || (LocateBgmFile(path, (stem + ".eog").c_str()) == 0 &&
                                       LocateBgmFile(path, (stem + ".wav").c_str()) == 0)) {
        return;
    }
    plat::Sleep(100);
    if (BgmPlaying()) {
        StopBgm(1);
        // Must follow StopBgm, which empties the queue. UpdateBgm starts the track once the old
        // one no longer plays.
        queuedBgm_ = number;
        queuedBgmLoop_ = loop;
        return;
    }
    ReplaceBgmStream(path);
    if (remember == 1) {
        record.bgmNumber = static_cast<uint8_t>(number);
    }
    if (loop == 1) {
        if (soundDevice_->IsPlaying(bgmHandle_) != 1) {
            soundDevice_->PlayLoop(bgmHandle_, 0);
        }
    } else {
        // A track played once is never remembered.
        StopBgm(1);
        if (soundDevice_->IsPlaying(bgmHandle_) != 1) {
            soundDevice_->Play(bgmHandle_);
        }
    }
}

void RQSysMain::UpdateBgm(int force) {
    // Waits for the old music to end unless force is set. Both 0 and -1 count as an empty queue.
    if (soundDevice_ == nullptr || (force == 0 && BgmPlaying()) || queuedBgm_ <= 0) {
        return;
    }
    std::string stem;
    std::string path;
    if (!BgmFileStem(queuedBgm_, stem) || (LocateBgmFile(path, (stem + ".eog").c_str()) == 0 &&
                                           LocateBgmFile(path, (stem + ".wav").c_str()) == 0)) {
        // A missing file empties the queue, or every later call would search the folders and the
        // disc again.
        queuedBgm_ = -1;
        return;
    }
    ReplaceBgmStream(path);
    // PlayBgm cleared the number when it stopped the old track, so it is entered here, now that
    // the new one is open.
    g_SysSave.GetCurrentRecord()->bgmNumber = static_cast<uint8_t>(queuedBgm_);
    if (queuedBgmLoop_ == 1) {
        soundDevice_->PlayLoop(bgmHandle_, 0);
    } else {
        soundDevice_->Play(bgmHandle_);
    }
    queuedBgm_ = -1;
}

void RQSysMain::PlayBgmByName(const char* name, int forget) {
    if (soundDevice_ == nullptr || !SafeName(name, "PlayBgmByName")) {
        return;
    }
    plat::Sleep(100);
    // The fade starts before the file is looked for, so a name without a file still ends the
    // current music.
    FadeOutBgm(1, forget);
    std::string path;
    // The .wav is preferred here, the reverse of the order used for numbered music.
    if (LocateBgmFile(path, (std::string(name) + ".wav").c_str()) == 0 &&
        LocateBgmFile(path, (std::string(name) + ".eog").c_str()) == 0) {
        return;
    }
    if (BgmPlaying()) {
        // The track waits in the fading stream at the level the music would be set to now.
        soundDevice_->QueueNextTrack(bgmHandle_, path.c_str(),
                                     Attenuation(bgmHandle_, Level(kBgmLevel), Mute(117)), 1);
        return;
    }
    ReplaceBgmStream(path);
    soundDevice_->PlayLoop(bgmHandle_, 0);
}

void RQSysMain::FadeOutBgm(int seconds, int forget) {
    // A fade needs a playing stream, but the record and the queue are cleared even in silence.
    // With forget at 0 the record keeps the number for RestoreSound.
    if (BgmPlaying()) {
        soundDevice_->FadeOutChecked(bgmHandle_, seconds);
    }
    if (forget == 1) {
        g_SysSave.GetCurrentRecord()->bgmNumber = 0;
        queuedBgm_ = -1;
    }
}

void RQSysMain::StopBgm(int forget) {
    if (soundDevice_ != nullptr && bgmHandle_ != 0) {
        soundDevice_->Stop(bgmHandle_);
    }
    if (forget == 1) {
        g_SysSave.GetCurrentRecord()->bgmNumber = 0;
    }
    // The queue is emptied whatever forget says, so a stopped track is not followed by one queued
    // earlier.
    queuedBgm_ = -1;
}

void RQSysMain::ClearQueuedBgm() {
    if (soundDevice_ != nullptr && bgmHandle_ != 0) {
        // Acts on the track waiting inside the stream, which PlayBgmByName sets. The number that
        // PlayBgm leaves in queuedBgm_ for UpdateBgm is not touched.
        soundDevice_->QueueNextTrack(bgmHandle_, "", -9999, 1);
    }
}

// ---- Effects, system and ambient sounds ----

SoundHandle RQSysMain::GetSeChannel(int type) {
    if (type >= 1 && type <= 5) {
        // Channels lie 0x10000 apart, so type 3 is the first effect channel plus 0x20000. A new
        // type would also need its row in kMuteRows, or it would play unmuted.
        return CHANNEL_SE_FIRST + static_cast<uint32_t>(type - 1) * 0x10000;
    }
    // "効果音再生チャンネルのパラメータが間違っています。"
    ShowTypeError(
        "\x8c\xf8\x89\xca\x89\xb9\x8d\xc4\x90\xb6\x83\x60\x83\x83\x83\x93\x83\x6c\x83"
        "\x8b\x82\xcc\x83\x70\x83\x89\x83\x81\x81\x5b\x83\x5e\x82\xaa\x8a\xd4\x88\xe1"
        "\x82\xc1\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x42");
    return CHANNEL_NONE;
}

SoundHandle RQSysMain::GetAmbientChannel(int type) {
    // Type 21 is the first ambient channel plus 0x140000. The range has to agree with
    // kAmbientGroupLevel and with the loops up to kAmbientTypeCount.
    if (type >= 1 && type <= 21) {
        return CHANNEL_AMBIENT_FIRST + static_cast<uint32_t>(type - 1) * 0x10000;
    }
    // "環境音のパラメータが間違っています。"
    ShowTypeError(
        "\x8a\xc2\x8b\xab\x89\xb9\x82\xcc\x83\x70\x83\x89\x83\x81\x81\x5b\x83\x5e\x82"
        "\xaa\x8a\xd4\x88\xe1\x82\xc1\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x42");
    return CHANNEL_NONE;
}

bool RQSysMain::LoadNamedSound(SoundHandle handle, const char* name) {
    // Returning false without a device lets the callers use soundDevice_ after a successful load
    // without a check of their own.
    if (soundDevice_ == nullptr || !SafeName(name, "sound")) {
        return false;
    }
    const std::string stem = name;
    // With an archive the bare name comes first and the loose files of the voice folder serve as
    // fallback; without one, the loose .wav leads.
    const std::string candidates[] = {
        packPresent_ != 0 ? stem + ".eog" : voiceFolder_ + stem + ".wav",
        voiceFolder_ + stem + ".eog",
        voiceFolder_ + stem + ".wav",
    };
    for (const std::string& path : candidates) {
        if (soundDevice_->LoadInto(handle, path.c_str()) == 1) {
            return true;
        }
    }
    return false;
}

void RQSysMain::PlaySe(int type, const char* name) {
    const SoundHandle channel = GetSeChannel(type);
    if (channel == CHANNEL_NONE || !LoadNamedSound(channel, name)) {
        return;
    }
    // Set between load and start, so the effect is never heard at a level left from an earlier
    // sound.
    SetChannelVolume(channel, Level(kSeLevel), 0, 0);
    soundDevice_->Play(channel);
}

void RQSysMain::StopSe(int type) {
    const SoundHandle channel = GetSeChannel(type);
    if (channel != CHANNEL_NONE) {
        StopChannel(channel);
    }
}

void RQSysMain::PlaySystemSe(const char* name) {
    if (!LoadNamedSound(CHANNEL_SYSTEM_SE, name)) {
        return;
    }
    SetChannelVolume(CHANNEL_SYSTEM_SE, Level(kSeLevel), 0, 0);
    soundDevice_->Play(CHANNEL_SYSTEM_SE);
}

void RQSysMain::StopSystemSe() {
    StopChannel(CHANNEL_SYSTEM_SE);
}

void RQSysMain::PlayAmbient(const char* name, int type) {
    const SoundHandle channel = GetAmbientChannel(type);
    if (channel == CHANNEL_NONE || !LoadNamedSound(channel, name)) {
        return;
    }
    ApplyAmbientVolume(type, channel);
    soundDevice_->PlayLoop(channel, 0);
}

void RQSysMain::StopAmbient(int type) {
    const SoundHandle channel = GetAmbientChannel(type);
    if (channel != CHANNEL_NONE) {
        StopChannel(channel);
    }
}

void RQSysMain::LoopSample(const char* name, SoundHandle handle, int percent) {
    if (!LoadNamedSound(handle, name)) {
        return;
    }
    // The percentage is the caller's and the mute is the slider's, so the player hears the setting
    // being changed on the volume screen.
    SetSliderVolume(handle, percent);
    soundDevice_->PlayLoop(handle, 0);
}

void RQSysMain::LoopSeSample(const char* name) {
    LoopSample(name, CHANNEL_SYSTEM_SE, Level(kSeLevel));
}

void RQSysMain::StopChannel(SoundHandle handle) {
    if (soundDevice_ != nullptr) {
        // The channel is left at full attenuation, so whoever starts it again must set its volume
        // first, as PlayVoice, PlaySe and PlayAmbient do.
        soundDevice_->SetVolume(handle, -10000);
        soundDevice_->Stop(handle);
    }
}

// ---- Screen changes and restore ----

void RQSysMain::StopBgmAndAmbient() {
    // With 0 the music number stays in the record, and the ambient names are not touched below, so
    // RestoreSound can start everything again.
    StopBgm(0);
    for (int type = 1; type <= kAmbientTypeCount; ++type) {
        StopAmbient(type);
    }
}

void RQSysMain::RestoreSound() {
    SaveRecord& record = *g_SysSave.GetCurrentRecord();
    const int number = record.bgmNumber;
    // The number is copied and then cleared, because PlayBgm ignores a request for the number
    // already in the record while music plays. A copied 0 makes PlayBgm stop the music.
    record.bgmNumber = 0;
    PlayBgm(number, 1, 1);
    for (int type = 1; type <= kAmbientTypeCount; ++type) {
        const std::string name = FieldText(record.ambientName[static_cast<size_t>(type - 1)]);
        if (name.empty()) {
            // An empty name also has work to do: it ends an ambient sound still running from
            // before the load. Type 1 is stored at index 0.
            StopAmbient(type);
        } else {
            PlayAmbient(name.c_str(), type);
        }
    }
}
