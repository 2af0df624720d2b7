// The ring of the streamed sound: the whole fill at play time, the refill of one chunk per tick,
// and the WAV source read as it goes.
#include <algorithm>
#include <cstring>
#include <new>

#include "base/sound/g_media_object_stream.h"
#include "base/sound/sound_data.h"
#include "platform/core/clock.h"

bool GMediaObjectStream::OpenSource(const char* name) {
    if (name == nullptr) {
        return false;
    }
    if (!sourceFile_) {
        sourceFile_ = std::make_unique<GFileRW>();
    }
    PackEntry entry;
    // A pack entry wins over a loose file. sourceBase_ then holds the entry's offset, so positions
    // elsewhere count from 0 either way.
    if (FindSoundPackEntry(pack_, packPath_, name, &entry)) {
        if (sourceFile_->OpenAlways(packPath_->GetText()) != FILE_OK) {
            return false;
        }
        packEntry_ = entry;
        sourceBase_ = entry.offset;
        sourceSize_ = entry.size;
    } else {
        if (sourceFile_->OpenAlways(name) != FILE_OK) {
            return false;
        }
        packEntry_ = PackEntry{};
        sourceBase_ = 0;
        sourceSize_ = sourceFile_->GetSize();
    }
    return SourceSeek(0);
}

// A position equal to sourceSize_ is accepted, and SourceRead then returns 0. sourcePos_ moves
// only after the file has moved, so the two stay in step.
bool GMediaObjectStream::SourceSeek(uint32_t position) {
    if (!sourceFile_ || !sourceFile_->IsOpen() || position > sourceSize_) {
        return false;
    }
    if (sourceFile_->Seek(static_cast<int32_t>(sourceBase_ + position)) != FILE_OK) {
        return false;
    }
    sourcePos_ = position;
    return true;
}

uint32_t GMediaObjectStream::SourceRead(void* out, uint32_t count) {
    if (!sourceFile_ || !sourceFile_->IsOpen() || sourcePos_ >= sourceSize_) {
        return 0;
    }
    // Cut to the source's own end: with 100 bytes left, a request for 4,096 reads 100 and not the
    // next pack entry.
    const uint32_t wanted = std::min(count, sourceSize_ - sourcePos_);
    const int32_t before = sourceFile_->GetPosition();
    if (sourceFile_->Read(out, wanted) != FILE_OK) {
        return 0;
    }
    // Read reports only a status, so the count comes from how far the file position moved.
    const uint32_t got = static_cast<uint32_t>(sourceFile_->GetPosition() - before);
    sourcePos_ += got;
    return got;
}

int32_t GMediaObjectStream::OpenWavStream(const char* name) {
    if (!OpenSource(name)) {
        return 0;
    }
    SourceReader read = [this](uint32_t offset, void* out, uint32_t count) -> uint32_t {
        return SourceSeek(offset) ? SourceRead(out, count) : 0;
    };
    WavLayout layout;
    if (!WalkWav(read, sourceSize_, &layout)) {
        return 0;
    }
    format_ = layout.format;
    dataStart_ = layout.dataOffset;
    pcmSize_ = layout.dataSize;
    dataKind_ = SOUND_DATA_WAV;
    wavPos_ = 0;
    // Walking the chunks moved the file, so it is put back at the first byte of sound.
    return SourceSeek(dataStart_) ? 1 : 0;
}

int32_t GMediaObjectStream::FillWholeBuffer() {
    plat::IDirectSoundBuffer8* b = Copy(0);
    if (b == nullptr || bufferSize_ == 0) {
        return 0;
    }
    plat::LPVOID p1 = nullptr;
    plat::DWORD n1 = 0;
    if (plat::FAILED(b->Lock(0, bufferSize_, &p1, &n1, nullptr, nullptr, 0))) {
        return 0;
    }
    if (dataKind_ == SOUND_DATA_OGG && !chunkBuffer_) {
        for (int attempt = 0; attempt < 10 && !chunkBuffer_; ++attempt) {
            // Sized for the whole ring, since the first fill decodes all 16 chunks at once and
            // later refills need only one.
            chunkBuffer_.reset(new (std::nothrow) uint8_t[bufferSize_]);
            if (!chunkBuffer_) {
                plat::Sleep(2);
            }
        }
        if (!chunkBuffer_) {
            b->Unlock(p1, n1, nullptr, 0);
            return 0;
        }
        chunkBufferSize_ = bufferSize_;
    }
    b->SetCurrentPosition(0);
    // Reset together with the cursor, or UpdatePlayPosition would count a jump that was never
    // played.
    lastCursor_ = 0;
    if (dataKind_ == SOUND_DATA_OGG) {
        while (!chunkReady_ && !sourceEnded_) {
            DecodeChunk(n1);
        }
    }
    FillFromSource(static_cast<uint8_t*>(p1), n1);
    b->Unlock(p1, n1, nullptr, 0);
    writePosition_ = 0;
    chunkBoundary_ = 0;
    fresh_ = false;
    return 1;
}

void GMediaObjectStream::EndSource(uint32_t bytesOfThisFill) {
    sourceEnded_ = 1;
    // written_ does not yet include this fill. A 1 s sound of 176,400 bytes gets endAt_ 176,400,
    // although the fill then raises written_ to the full 705,600.
    endAt_ = written_ + bytesOfThisFill;
}

int32_t GMediaObjectStream::FillFromSource(uint8_t* destination, uint32_t count) {
    // Silence goes in first, so whatever the source does not cover stays silent instead of
    // repeating old sound.
    std::memset(destination, SilenceByte(), count);
    if (dataKind_ == SOUND_DATA_WAV) {
        uint32_t filled = 0;
        while (filled < count && !sourceEnded_) {
            if (wavPos_ >= pcmSize_) {
                // A pass that gave nothing would loop forever: it ends as a play-once source.
                if (playMode_ == 2 && passBytes_ > 0 && loopStart_ < pcmSize_) {
                    // The loop goes on inside the same fill, so the loop point follows the last
                    // byte with no gap.
                    wavPos_ = loopStart_;
                    passBytes_ = 0;
                    SourceSeek(dataStart_ + wavPos_);
                    continue;
                }
                EndSource(filled);
                break;
            }
            // Never past "data": chunks after it are not sound.
            const uint32_t wanted = std::min(count - filled, pcmSize_ - wavPos_);
            const uint32_t got = SourceRead(destination + filled, wanted);
            filled += got;
            wavPos_ += got;
            passBytes_ += got;
            if (got < wanted) {
                wavPos_ = pcmSize_;  // a short read ends the data
            }
        }
    } else if (dataKind_ == SOUND_DATA_OGG && !tailCopied_ && chunkReady_ && chunkBuffer_) {
        std::memcpy(destination, chunkBuffer_.get(), std::min(count, chunkBufferSize_));
        chunkReady_ = 0;
        if (sourceEnded_) {
            tailCopied_ = true;
            // The sound ends tailBytes_ into this last chunk, which starts at the current
            // written_.
            endAt_ = written_ + tailBytes_;
        }
    }
    // Silence counts too, so written_ and played_ measure the same bytes.
    written_ += count;
    return 1;
}

int32_t GMediaObjectStream::AdvanceChunk() {
    plat::IDirectSoundBuffer8* b = Copy(0);
    plat::DWORD cursor = 0;
    if (b == nullptr || bufferSize_ == 0 || plat::FAILED(b->GetCurrentPosition(&cursor, nullptr))) {
        return -1;
    }
    // With 44,100-byte chunks, a boundary of 44,100 and the cursor at 90,000, 45,900 bytes have
    // passed and the boundary moves to 88,200. One call moves one chunk; a late tick is caught up
    // by the following ones.
    const uint32_t passed = (cursor + bufferSize_ - chunkBoundary_) % bufferSize_;
    if (passed < chunkSize_) {
        return 0;
    }
    chunkBoundary_ = (chunkBoundary_ + chunkSize_) % bufferSize_;
    return 1;
}

void GMediaObjectStream::Refill() {
    plat::IDirectSoundBuffer8* b = Copy(0);
    if (b == nullptr || !IsRunning()) {
        return;
    }
    // The minimum volume works as a stop. A queued track or a play-once sound goes through Stop,
    // which may open the next track, while a loop rewinds and waits.
    if (GetVolume(0) <= plat::DSBVOLUME_MIN) {
        GMMTimer::Stop();
        b->Stop();
        ClearFade();
        if (queuedName_.GetLength() > 0 || playMode_ == 1) {
            Stop(0);
        } else {
            Rewind();
        }
        return;
    }
    UpdatePlayPosition(0);
    if (sourceEnded_ && played_ >= endAt_) {
        // The ring has played out the last of the sound.
        GMMTimer::Stop();
        b->Stop();
        Rewind();
        lastPositionMs_ = lengthMs_;
        return;
    }
    const uint32_t boundary = chunkBoundary_;
    if (AdvanceChunk() != 1) {
        return;
    }
    plat::LPVOID p1 = nullptr;
    plat::DWORD n1 = 0;
    // The cursor has left this chunk, which is not heard again until the other 15, about 3.75 s,
    // have played.
    if (plat::FAILED(b->Lock(writePosition_, chunkSize_, &p1, &n1, nullptr, nullptr, 0))) {
        chunkBoundary_ = boundary;  // tried again at the next tick
        return;
    }
    if (dataKind_ == SOUND_DATA_OGG) {
        while (!chunkReady_ && !sourceEnded_) {
            DecodeChunk(n1);
        }
    }
    FillFromSource(static_cast<uint8_t*>(p1), n1);
    b->Unlock(p1, n1, nullptr, 0);
    writePosition_ = (writePosition_ + n1) % bufferSize_;
}
