#include "system/data/rq_sys_save.h"

#include <cstring>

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
// A new game's record names the second word as the last one registered, so a dictionary opened
// before the story registers any word opens on that word, chosen, with the first one above it.
constexpr int32_t kNewGameLastWord = 1;

template <size_t N>
bool Terminate(std::array<char, N>& text) {
    const bool changed = text.back() != 0;
    text.back() = 0;
    return changed;
}

std::span<uint8_t, kSaveRecordBytes> SlotBytes(GFileMem& image, int slot) {
    return std::span<uint8_t, kSaveRecordBytes>(image.GetBuffer() + size_t{kSaveRecordBytes} * slot,
                                                kSaveRecordBytes);
}

}  // namespace

void RQSysSave::ResetCurrent() {
    current_ = SaveRecord{};
    current_.characterScale.fill(1.0);
    current_.choiceEnabled.fill(1);
    current_.lastWord = kNewGameLastWord;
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
    stale_.set(static_cast<size_t>(slot));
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
    stale_.set(static_cast<size_t>(slot));
    return WriteImage();
}

bool RQSysSave::LoadSlot(int slot) {
    if (!IsSlot(slot)) {
        return false;
    }
    FinishWrite();
    if (!slotsNewerThanFile_ && !ReadFile()) {
        return false;
    }
    current_ = slots_[slot];
    return true;
}

bool RQSysSave::FinishWrite() {
    if (writer_.Wait()) {
        return true;
    }
    // The caller was told the save was made once its bytes were in the temporary file, so a
    // late flush or rename failure must not lose it: the same bytes (the image is never touched
    // while a write is pending) are written again at once.
    if (image_.GetBufferSize() == kSaveFileBytes &&
        writer_.Write({image_.GetBuffer(), image_.GetBufferSize()}, false)) {
        plat::OutputDebugStringA("mira_save.dat: written again at once after the failed write\n");
        return true;
    }
    plat::OutputDebugStringA(
        "mira_save.dat: could not be written again; the saves stay in memory until a write "
        "succeeds. Check the free space and the rights of the program folder\n");
    slotsNewerThanFile_ = true;
    imageValid_ = false;
    return false;
}

bool RQSysSave::WriteFile() {
    // Callers write after changing slots in ways of their own (clears, resets): all are encoded.
    imageValid_ = false;
    return WriteImage();
}

bool RQSysSave::WriteImage() {
    FinishWrite();
    if (!imageValid_ || image_.GetBufferSize() != kSaveFileBytes) {
        if (image_.Alloc(kSaveFileBytes) != FILE_OK || image_.GetBufferSize() != kSaveFileBytes) {
            slotsNewerThanFile_ = true;
            return false;
        }
        stale_.set();
    }
    for (int i = 0; i < kSaveSlotCount; ++i) {
        if (stale_.test(static_cast<size_t>(i))) {
            EncodeSaveRecord(slots_[i], SlotBytes(image_, i));
        }
    }
    stale_.reset();
    imageValid_ = true;
    const bool ok = writer_.Write({image_.GetBuffer(), image_.GetBufferSize()}, background_);
    slotsNewerThanFile_ = !ok;
    imageValid_ = ok;
    return ok;
}

bool RQSysSave::ReadFile() {
    FinishWrite();
    // The file's bytes become the image; a record the repairs changed is encoded at the next
    // write, so the file then holds the repaired record, as a full encode would.
    imageValid_ = false;
    if (ReadDataFile(kSaveFileName, kSaveFileBytes, image_) != DataFileRead::Ok) {
        return false;
    }
    stale_.reset();
    for (int i = 0; i < kSaveSlotCount; ++i) {
        DecodeSaveRecord(SlotBytes(image_, i), slots_[i]);
        stale_.set(static_cast<size_t>(i), SanitizeSaveRecord(slots_[i]));
    }
    imageValid_ = true;
    slotsNewerThanFile_ = false;
    return true;
}

bool SanitizeSaveRecord(SaveRecord& r) {
    bool changed = false;
    if (r.used > 1) {
        r.used = 1;
        changed = true;
    }
    if (r.gosubDepth > kGosubDepthMax) {
        r.gosubDepth = kGosubDepthMax;
        changed = true;
    }
    changed |= Terminate(r.comment);
    changed |= Terminate(r.backgroundName);
    for (auto& name : r.characterName) {
        changed |= Terminate(name);
    }
    for (auto& name : r.waitPoseSet) {
        changed |= Terminate(name);
    }
    for (auto& name : r.animeName) {
        changed |= Terminate(name);
    }
    changed |= Terminate(r.movieName);
    for (auto& name : r.ambientName) {
        changed |= Terminate(name);
    }
    return changed;
}
