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
    if (!m_sourceFile) {
        m_sourceFile = std::make_unique<GFileRW>();
    }
    PackEntry entry;
    if (FindSoundPackEntry(m_pack, m_packPath, name, &entry)) {
        if (m_sourceFile->OpenAlways(m_packPath->GetText()) != FILE_OK) {
            return false;
        }
        m_packEntry = entry;
        m_sourceBase = entry.offset;
        m_sourceSize = entry.size;
    } else {
        if (m_sourceFile->OpenAlways(name) != FILE_OK) {
            return false;
        }
        m_packEntry = PackEntry{};
        m_sourceBase = 0;
        m_sourceSize = m_sourceFile->GetSize();
    }
    return SourceSeek(0);
}

bool GMediaObjectStream::SourceSeek(uint32_t position) {
    if (!m_sourceFile || !m_sourceFile->IsOpen() || position > m_sourceSize) {
        return false;
    }
    if (m_sourceFile->Seek(static_cast<int32_t>(m_sourceBase + position)) != FILE_OK) {
        return false;
    }
    m_sourcePos = position;
    return true;
}

uint32_t GMediaObjectStream::SourceRead(void* out, uint32_t count) {
    if (!m_sourceFile || !m_sourceFile->IsOpen() || m_sourcePos >= m_sourceSize) {
        return 0;
    }
    const uint32_t wanted = std::min(count, m_sourceSize - m_sourcePos);
    const int32_t before = m_sourceFile->GetPosition();
    if (m_sourceFile->Read(out, wanted) != FILE_OK) {
        return 0;
    }
    const uint32_t got = static_cast<uint32_t>(m_sourceFile->GetPosition() - before);
    m_sourcePos += got;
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
    if (!WalkWav(read, m_sourceSize, &layout)) {
        return 0;
    }
    m_format = layout.format;
    m_dataStart = layout.dataOffset;
    m_pcmSize = layout.dataSize;
    m_dataKind = SOUND_DATA_WAV;
    m_wavPos = 0;
    return SourceSeek(m_dataStart) ? 1 : 0;
}

int32_t GMediaObjectStream::FillWholeBuffer() {
    plat::IDirectSoundBuffer8* b = Copy(0);
    if (b == nullptr || m_bufferSize == 0) {
        return 0;
    }
    plat::LPVOID p1 = nullptr;
    plat::DWORD n1 = 0;
    if (plat::FAILED(b->Lock(0, m_bufferSize, &p1, &n1, nullptr, nullptr, 0))) {
        return 0;
    }
    if (m_dataKind == SOUND_DATA_OGG && !m_chunkBuffer) {
        for (int attempt = 0; attempt < 10 && !m_chunkBuffer; ++attempt) {
            m_chunkBuffer.reset(new (std::nothrow) uint8_t[m_bufferSize]);
            if (!m_chunkBuffer) {
                plat::Sleep(2);
            }
        }
        if (!m_chunkBuffer) {
            b->Unlock(p1, n1, nullptr, 0);
            return 0;
        }
        m_chunkBufferSize = m_bufferSize;
    }
    b->SetCurrentPosition(0);
    m_lastCursor = 0;
    if (m_dataKind == SOUND_DATA_OGG) {
        while (!m_chunkReady && !m_sourceEnded) {
            DecodeChunk(n1);
        }
    }
    FillFromSource(static_cast<uint8_t*>(p1), n1);
    b->Unlock(p1, n1, nullptr, 0);
    m_writePosition = 0;
    m_chunkBoundary = 0;
    m_fresh = false;
    return 1;
}

void GMediaObjectStream::EndSource(uint32_t bytesOfThisFill) {
    m_sourceEnded = 1;
    m_endAt = m_written + bytesOfThisFill;
}

int32_t GMediaObjectStream::FillFromSource(uint8_t* destination, uint32_t count) {
    std::memset(destination, SilenceByte(), count);
    if (m_dataKind == SOUND_DATA_WAV) {
        uint32_t filled = 0;
        while (filled < count && !m_sourceEnded) {
            if (m_wavPos >= m_pcmSize) {
                // A pass that gave nothing would loop forever: it ends as a play-once source.
                if (m_playMode == 2 && m_passBytes > 0 && m_loopStart < m_pcmSize) {
                    m_wavPos = m_loopStart;
                    m_passBytes = 0;
                    SourceSeek(m_dataStart + m_wavPos);
                    continue;
                }
                EndSource(filled);
                break;
            }
            // Never past "data": chunks after it are not sound.
            const uint32_t wanted = std::min(count - filled, m_pcmSize - m_wavPos);
            const uint32_t got = SourceRead(destination + filled, wanted);
            filled += got;
            m_wavPos += got;
            m_passBytes += got;
            if (got < wanted) {
                m_wavPos = m_pcmSize;  // a short read ends the data
            }
        }
    } else if (m_dataKind == SOUND_DATA_OGG && !m_tailCopied && m_chunkReady && m_chunkBuffer) {
        std::memcpy(destination, m_chunkBuffer.get(), std::min(count, m_chunkBufferSize));
        m_chunkReady = 0;
        if (m_sourceEnded) {
            m_tailCopied = true;
            m_endAt = m_written + m_tailBytes;
        }
    }
    m_written += count;
    return 1;
}

int32_t GMediaObjectStream::AdvanceChunk() {
    plat::IDirectSoundBuffer8* b = Copy(0);
    plat::DWORD cursor = 0;
    if (b == nullptr || m_bufferSize == 0 ||
        plat::FAILED(b->GetCurrentPosition(&cursor, nullptr))) {
        return -1;
    }
    const uint32_t passed = (cursor + m_bufferSize - m_chunkBoundary) % m_bufferSize;
    if (passed < m_chunkSize) {
        return 0;
    }
    m_chunkBoundary = (m_chunkBoundary + m_chunkSize) % m_bufferSize;
    return 1;
}

void GMediaObjectStream::Refill() {
    plat::IDirectSoundBuffer8* b = Copy(0);
    if (b == nullptr || !IsRunning()) {
        return;
    }
    if (GetVolume(0) <= plat::DSBVOLUME_MIN) {
        GMMTimer::Stop();
        b->Stop();
        ClearFade();
        if (m_queuedName.GetLength() > 0 || m_playMode == 1) {
            Stop(0);
        } else {
            Rewind();
        }
        return;
    }
    UpdatePlayPosition(0);
    if (m_sourceEnded && m_played >= m_endAt) {
        // The ring has played out the last of the sound.
        GMMTimer::Stop();
        b->Stop();
        Rewind();
        m_lastPositionMs = m_lengthMs;
        return;
    }
    const uint32_t boundary = m_chunkBoundary;
    if (AdvanceChunk() != 1) {
        return;
    }
    plat::LPVOID p1 = nullptr;
    plat::DWORD n1 = 0;
    if (plat::FAILED(b->Lock(m_writePosition, m_chunkSize, &p1, &n1, nullptr, nullptr, 0))) {
        m_chunkBoundary = boundary;  // tried again at the next tick
        return;
    }
    if (m_dataKind == SOUND_DATA_OGG) {
        while (!m_chunkReady && !m_sourceEnded) {
            DecodeChunk(n1);
        }
    }
    FillFromSource(static_cast<uint8_t*>(p1), n1);
    b->Unlock(p1, n1, nullptr, 0);
    m_writePosition = (m_writePosition + n1) % m_bufferSize;
}
