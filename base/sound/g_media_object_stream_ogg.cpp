// The Ogg Vorbis source of the streamed sound, decoded a chunk at a time.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/sound/g_media_object_stream.h"
#include "base/sound/sound_data.h"
#include "platform/core/debug_out.h"

namespace {

// "D-MUSIC(VorbisDecode) : 領域の限界を超えている可能性\n"
constexpr char kStoreOverrun[] =
    "D-MUSIC(VorbisDecode) : "
    "\x97\xcc\x88\xe6\x82\xcc\x8c\xc0\x8a\x45\x82\xf0\x92\xb4\x82\xa6\x82\xc4\x82\xa2\x82\xe9"
    "\x89\xc2\x94\x5c\x90\xab\n";

uint32_t LoadU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

uint32_t GMediaObjectStream::FeedSync() {
    char* buffer = ogg_sync_buffer(&m_oggSync, kReadBlock);
    if (buffer == nullptr) {
        return 0;
    }
    const uint32_t got = SourceRead(buffer, kReadBlock);
    OnDataBlock(reinterpret_cast<const uint8_t*>(buffer), got);
    ogg_sync_wrote(&m_oggSync, static_cast<long>(got));
    return got;
}

int32_t GMediaObjectStream::ReadMoreData() {
    return FeedSync() > 0 ? 1 : 0;
}

int32_t GMediaObjectStream::ReadPage() {
    if (m_dataKind != SOUND_DATA_OGG && !m_decoderLive) {
        return -1;
    }
    const int result = ogg_sync_pageout(&m_oggSync, &m_oggPage);
    if (result == 1 && ogg_stream_pagein(&m_oggStream, &m_oggPage) == 0 &&
        ogg_page_eos(&m_oggPage)) {
        m_eosPage = true;
    }
    return result;
}

int32_t GMediaObjectStream::ReadOggHeaders(uint32_t* extraBytes) {
    ClearDecoder();
    m_decoderLive = true;
    ogg_sync_init(&m_oggSync);
    if (FeedSync() == 0 || ogg_sync_pageout(&m_oggSync, &m_oggPage) != 1) {
        return -1;
    }
    ogg_stream_init(&m_oggStream, ogg_page_serialno(&m_oggPage));
    vorbis_info_init(&m_vorbisInfo);
    vorbis_comment_init(&m_vorbisComment);
    if (ogg_stream_pagein(&m_oggStream, &m_oggPage) != 0 ||
        ogg_stream_packetout(&m_oggStream, &m_oggPacket) != 1 ||
        vorbis_synthesis_headerin(&m_vorbisInfo, &m_vorbisComment, &m_oggPacket) < 0) {
        return -1;
    }
    if (ogg_page_eos(&m_oggPage)) {
        m_eosPage = true;
    }
    int headers = 1;
    for (;;) {
        while (headers < 3) {
            const int packet = ogg_stream_packetout(&m_oggStream, &m_oggPacket);
            if (packet < 0) {
                return -1;
            }
            if (packet == 1) {
                if (vorbis_synthesis_headerin(&m_vorbisInfo, &m_vorbisComment, &m_oggPacket) < 0) {
                    return -1;
                }
                ++headers;
                continue;
            }
            if (ReadPage() != 1) {
                break;
            }
        }
        const uint32_t got = FeedSync();
        if (extraBytes != nullptr) {
            *extraBytes += kReadBlock;
        }
        // The block after the headers may be short or empty: a short sound ends there.
        if (headers == 3) {
            return 1;
        }
        if (got == 0) {
            return -1;
        }
    }
}

uint64_t GMediaObjectStream::ScanDecodedSize(int serial, uint32_t frameBytes) {
    const uint32_t tail = std::min<uint32_t>(m_sourceSize, 65536);
    std::vector<uint8_t> bytes(tail);
    if (!SourceSeek(m_sourceSize - tail) || SourceRead(bytes.data(), tail) != tail) {
        return 0;
    }
    for (uint32_t i = tail >= 27 ? tail - 27 : 0; i + 27 <= tail; --i) {
        if (std::memcmp(&bytes[i], "OggS", 4) == 0 && bytes[i + 4] == 0 &&
            static_cast<int>(LoadU32(&bytes[i + 14])) == serial) {
            const uint64_t granule =
                uint64_t{LoadU32(&bytes[i + 6])} | uint64_t{LoadU32(&bytes[i + 10])} << 32;
            if (granule != ~uint64_t{0}) {
                return granule * frameBytes;
            }
        }
        if (i == 0) {
            break;
        }
    }
    return 0;
}

int32_t GMediaObjectStream::OpenOggStream(const char* name) {
    if (!OpenSource(name)) {
        return 0;
    }
    uint8_t head[8];
    const uint32_t got = SourceRead(head, 8);
    uint64_t headerSize = 0;
    bool eog = false;
    if (got >= 4 && std::memcmp(head, "OggS", 4) == 0) {
        m_streamStart = 0;
    } else if (got == 8 && std::memcmp(head, "CRM", 3) == 0) {
        eog = true;
        headerSize = LoadU32(head + 4);
        uint32_t pos = 8;
        uint8_t word[4];
        for (;;) {
            if (SourceRead(word, 4) != 4) {
                return 0;
            }
            if (std::memcmp(word, "OggS", 4) == 0) {
                break;
            }
            OnDataBlock(word, 4);
            pos += 4;
        }
        m_streamStart = pos;
    } else {
        return 0;
    }
    m_eosPage = false;
    uint32_t extra = 0;
    if (!SourceSeek(m_streamStart) || ReadOggHeaders(&extra) != 1) {
        ClearDecoder();
        return 0;
    }
    const int channels = m_vorbisInfo.channels;
    const long rate = m_vorbisInfo.rate;
    if (channels < 1 || channels > 2 || rate < 100 || rate > 100000) {
        ClearDecoder();
        return 0;
    }
    // Counted from the start of the source; the entry's offset is added only when seeking.
    m_dataStart = m_sourcePos;
    const uint32_t frameBytes = static_cast<uint32_t>(channels) * 2;
    m_format.wFormatTag = plat::WAVE_FORMAT_PCM;
    m_format.nChannels = static_cast<uint16_t>(channels);
    m_format.nSamplesPerSec = static_cast<uint32_t>(rate);
    m_format.wBitsPerSample = 16;
    m_format.nBlockAlign = static_cast<uint16_t>(frameBytes);
    m_format.nAvgBytesPerSec = frameBytes * static_cast<uint32_t>(rate);
    m_format.cbSize = 0;
    if (!eog) {
        headerSize = ScanDecodedSize(m_oggStream.serialno, frameBytes);
        SourceSeek(m_dataStart);
    }
    uint64_t size = std::min<uint64_t>(headerSize, kMaxPcmBytes);
    m_pcmSize = static_cast<uint32_t>(size - size % frameBytes);
    vorbis_synthesis_init(&m_vorbisDsp, &m_vorbisInfo);
    vorbis_block_init(&m_vorbisDsp, &m_vorbisBlock);
    m_dataKind = SOUND_DATA_OGG;
    m_decodeBroken = false;
    return 1;
}

void GMediaObjectStream::ResetDecoder() {
    m_eosPage = false;
    uint32_t extra = 0;
    if (!SourceSeek(m_streamStart) || ReadOggHeaders(&extra) != 1) {
        ClearDecoder();
        m_decodeBroken = true;
        return;
    }
    vorbis_synthesis_init(&m_vorbisDsp, &m_vorbisInfo);
    vorbis_block_init(&m_vorbisDsp, &m_vorbisBlock);
    m_decodeBroken = false;
    // The sync layer holds what was read; reading goes on from where the headers left the file.
}

bool GMediaObjectStream::TakeDecoded(const uint8_t* bytes, uint32_t count, uint32_t target) {
    const uint32_t room = target - m_chunkFill;
    if (count < room) {
        std::memcpy(m_chunkBuffer.get() + m_chunkFill, bytes, count);
        m_chunkFill += count;
        return false;
    }
    std::memcpy(m_chunkBuffer.get() + m_chunkFill, bytes, room);
    m_chunkFill = 0;
    m_chunkReady = 1;
    uint32_t excess = count - room;
    if (excess > kLeftoverBytes - m_leftoverCount) {
        plat::OutputDebugStringA(kStoreOverrun);
        excess = kLeftoverBytes - m_leftoverCount;
    }
    std::memcpy(m_leftover.data() + m_leftoverCount, bytes + room, excess);
    m_leftoverCount += excess;
    return true;
}

void GMediaObjectStream::DrainPcm(uint32_t target, bool* chunkDone) {
    const int32_t channels = m_format.nChannels;
    const uint32_t frameBytes = m_format.nBlockAlign;
    uint8_t batch[kBatchBytes];
    float** pcm = nullptr;
    int available;
    while ((available = vorbis_synthesis_pcmout(&m_vorbisDsp, &pcm)) > 0) {
        const int32_t taken = ConvertBatch(pcm, channels, available, batch);
        vorbis_synthesis_read(&m_vorbisDsp, taken);
        const uint8_t* p = batch;
        uint32_t bytes = static_cast<uint32_t>(taken) * frameBytes;
        if (m_dropBytes > 0) {
            const uint32_t dropped = static_cast<uint32_t>(std::min<uint64_t>(m_dropBytes, bytes));
            m_dropBytes -= dropped;
            p += dropped;
            bytes -= dropped;
        }
        m_passBytes += bytes;
        if (bytes > 0 && TakeDecoded(p, bytes, target)) {
            *chunkDone = true;
            return;
        }
    }
}

void GMediaObjectStream::LoopBackOgg() {
    ResetDecoder();
    m_passBytes = 0;
    m_dropBytes = m_loopStart;
}

void GMediaObjectStream::EndOgg() {
    // The decoded tail plays; only the rest of the chunk is silence.
    m_sourceEnded = 1;
    m_tailBytes = m_chunkFill;
    if (m_chunkBuffer) {
        std::memset(m_chunkBuffer.get() + m_chunkFill, 0, m_chunkBufferSize - m_chunkFill);
    }
    m_chunkFill = 0;
    m_chunkReady = 1;
}

void GMediaObjectStream::DecodeChunk(uint32_t target) {
    if (m_format.nChannels == 0 || !m_chunkBuffer || target == 0 || target > m_chunkBufferSize) {
        return;
    }
    // No live decoder (it broke, or nothing opened one): the source has ended.
    if (m_decodeBroken || !m_decoderLive) {
        EndOgg();
        return;
    }
    // A new chunk starts with the bytes the last one could not take, once.
    if (m_chunkFill == 0 && m_leftoverCount > 0) {
        const uint32_t n = std::min(m_leftoverCount, target);
        std::memcpy(m_chunkBuffer.get(), m_leftover.data(), n);
        std::memmove(m_leftover.data(), m_leftover.data() + n, m_leftoverCount - n);
        m_leftoverCount -= n;
        m_chunkFill = n;
        if (m_chunkFill == target) {
            m_chunkFill = 0;
            m_chunkReady = 1;
            return;
        }
    }
    bool done = false;
    DrainPcm(target, &done);
    if (done) {
        return;
    }
    const int packet = ogg_stream_packetout(&m_oggStream, &m_oggPacket);
    if (packet == 1) {
        if (vorbis_synthesis(&m_vorbisBlock, &m_oggPacket) == 0) {
            vorbis_synthesis_blockin(&m_vorbisDsp, &m_vorbisBlock);
        }
        DrainPcm(target, &done);
        return;
    }
    if (packet < 0) {
        return;  // a hole: the packet is skipped
    }
    if (!m_eosPage) {
        if (ReadPage() != 0) {
            return;
        }
        if (ReadMoreData() == 1) {
            return;
        }
    }
    // End of the stream. A looping source goes back to its start, unless its pass gave nothing.
    if (m_playMode == 2 && m_passBytes > 0) {
        LoopBackOgg();
        return;
    }
    EndOgg();
}
