#include "system/data/rq_sys_save.h"

#include <cstring>
#include <vector>

#include "graphics/effect/rq_sys_draw_effect.h"
#include "platform/core/debug_out.h"
#include "platform/core/local_time.h"
#include "system/data/data_file.h"
#include "system/data/record_codec.h"

RQSysSave g_SysSave;

namespace {

constexpr char kSaveFileName[] = "mira_save.dat";
constexpr char kDefaultWaitPose[] = "sPauseWait01";
constexpr int32_t kDefaultWaitPoseDelay = 2000;

template <size_t N>
void Terminate(std::array<char, N>& text) {
    text.back() = 0;
}

}  // namespace

void RQSysSave::ResetCurrent() {
    current_ = SaveRecord{};
    current_.characterScale.fill(1.0);
    current_.choiceEnabled.fill(1);
    g_SysDrawEffect.ResetPositions();
    for (auto& groups : current_.emotePattern) {
        groups.fill(-1);
    }
    for (auto& name : current_.waitPoseSet) {
        std::strncpy(name.data(), kDefaultWaitPose, name.size() - 1);
    }
    current_.waitPoseDelay.fill(kDefaultWaitPoseDelay);
}

bool RQSysSave::ClearSlot(int slot) {
    if (!IsSlot(slot)) {
        return false;
    }
    slots_[slot] = SaveRecord{};
    return true;
}

bool RQSysSave::SaveToSlot(int slot) {
    if (!IsSlot(slot)) {
        return false;
    }
    plat::SYSTEMTIME now;
    plat::GetLocalTime(&now);
    current_.year = now.wYear;
    current_.month = static_cast<uint8_t>(now.wMonth);
    current_.day = static_cast<uint8_t>(now.wDay);
    current_.hour = static_cast<uint8_t>(now.wHour);
    current_.minute = static_cast<uint8_t>(now.wMinute);
    current_.second = static_cast<uint8_t>(now.wSecond);
    slots_[slot] = current_;
    slots_[slot].used = 1;
    return WriteFile();
}

bool RQSysSave::LoadSlot(int slot) {
    if (!IsSlot(slot)) {
        return false;
    }
    if (!slotsNewerThanFile_ && !ReadFile()) {
        return false;
    }
    current_ = slots_[slot];
    return true;
}

bool RQSysSave::WriteFile() {
    std::vector<uint8_t> plain(kSaveFileBytes);
    for (int i = 0; i < kSaveSlotCount; ++i) {
        EncodeSaveRecord(slots_[i],
                         std::span<uint8_t, kSaveRecordBytes>(
                             plain.data() + size_t{kSaveRecordBytes} * i, kSaveRecordBytes));
    }
    const bool ok = WriteDataFile(kSaveFileName, plain);
    slotsNewerThanFile_ = !ok;
    return ok;
}

bool RQSysSave::ReadFile() {
    std::vector<uint8_t> plain;
    if (ReadDataFile(kSaveFileName, kSaveFileBytes, plain) != DataFileRead::Ok) {
        return false;
    }
    for (int i = 0; i < kSaveSlotCount; ++i) {
        DecodeSaveRecord(std::span<const uint8_t, kSaveRecordBytes>(
                             plain.data() + size_t{kSaveRecordBytes} * i, kSaveRecordBytes),
                         slots_[i]);
        SanitizeSaveRecord(slots_[i]);
    }
    slotsNewerThanFile_ = false;
    return true;
}

void SanitizeSaveRecord(SaveRecord& r) {
    if (r.used != 0) {
        r.used = 1;
    }
    if (r.gosubDepth > kGosubDepthMax) {
        r.gosubDepth = kGosubDepthMax;
    }
    Terminate(r.comment);
    Terminate(r.backgroundName);
    for (auto& name : r.characterName) {
        Terminate(name);
    }
    for (auto& name : r.waitPoseSet) {
        Terminate(name);
    }
    for (auto& name : r.animeName) {
        Terminate(name);
    }
    Terminate(r.movieName);
    for (auto& name : r.ambientName) {
        Terminate(name);
    }
}
