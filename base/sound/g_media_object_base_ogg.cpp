// Whole-file Ogg Vorbis decode of the readers.
#include <algorithm>
#include <cstring>

#include "base/sound/g_media_object_base.h"
#include "base/sound/sound_data.h"

namespace {

constexpr uint32_t kBlock = 4096;

// Little-endian whatever the host: E8 03 00 00 gives 1,000. Widening each byte first keeps the
// shift by 24 out of the sign bit of an int.
uint32_t LoadU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

// Runs in three steps: find the Ogg stream, take in the three Vorbis headers, then decode until
// the cap or the end of the data. The refusals all come before pcm_ is cleared, so they leave the
// earlier sound in place; after that the result is 1 even if the stream breaks off.
int32_t GMediaObjectBase::ReadOggVorbis(const char* name) {
    GFileMem file;
    if (!LoadWhole(name, &file)) {
        return 0;
    }
    const uint8_t* bytes = file.GetBuffer();
    const uint32_t size = file.GetBufferSize();

    // Header: ".eog" ("CRM", any byte, u32 decoded size, then words up to "OggS") or plain Ogg.
    uint64_t cap = kMaxPcmBytes;
    uint32_t cursor = 0;
    if (size >= 8 && std::memcmp(bytes, "CRM", 3) == 0) {
        cap = std::min<uint64_t>(cap, LoadU32(bytes + 4));
        cursor = 8;
        // Steps in whole words, so OggS is found only at offsets 8, 12, 16 and so on. A 12-byte
        // file without it moves the cursor to 12, where 4 more bytes do not fit, and is refused.
        while (cursor + 4 <= size && std::memcmp(bytes + cursor, "OggS", 4) != 0) {
            OnDataBlock(bytes + cursor, 4);
            cursor += 4;
        }
        if (cursor + 4 > size) {
            return 0;
        }
    } else if (size < 4 || std::memcmp(bytes, "OggS", 4) != 0) {
        return 0;
    }

    ClearDecoder();
    // Set before the first init call, so that fail() also frees a half-built decoder.
    decoderLive_ = true;
    ogg_sync_init(&oggSync_);
    // Only the bytes that remain are handed on: the last block is usually short.
    auto feed = [&]() -> bool {
        if (cursor >= size) {
            return false;
        }
        const uint32_t n = std::min(kBlock, size - cursor);
        char* buffer = ogg_sync_buffer(&oggSync_, n);
        std::memcpy(buffer, bytes + cursor, n);
        OnDataBlock(reinterpret_cast<const uint8_t*>(buffer), n);
        ogg_sync_wrote(&oggSync_, n);
        cursor += n;
        return true;
    };
    auto fail = [&]() {
        ClearDecoder();
        return 0;
    };

    feed();
    // The first page has to be complete within the first block of up to 4,096 bytes; no second
    // block is tried.
    if (ogg_sync_pageout(&oggSync_, &oggPage_) != 1) {
        return fail();
    }
    ogg_stream_init(&oggStream_, ogg_page_serialno(&oggPage_));
    vorbis_info_init(&vorbisInfo_);
    vorbis_comment_init(&vorbisComment_);
    if (ogg_stream_pagein(&oggStream_, &oggPage_) != 0 ||
        ogg_stream_packetout(&oggStream_, &oggPacket_) != 1 ||
        vorbis_synthesis_headerin(&vorbisInfo_, &vorbisComment_, &oggPacket_) < 0) {
        return fail();
    }
    int headers = 1;
    while (headers < 3) {
        const int packet = ogg_stream_packetout(&oggStream_, &oggPacket_);
        if (packet < 0) {
            return fail();
        }
        if (packet == 1) {
            if (vorbis_synthesis_headerin(&vorbisInfo_, &vorbisComment_, &oggPacket_) < 0) {
                return fail();
            }
            ++headers;
            continue;
        }
        // A result below 0 means the sync layer skipped bytes to find a page again; the loop
        // simply asks once more.
        const int page = ogg_sync_pageout(&oggSync_, &oggPage_);
        if (page == 1) {
            ogg_stream_pagein(&oggStream_, &oggPage_);
        } else if (page == 0 && !feed()) {
            return fail();
        }
    }
    const int channels = vorbisInfo_.channels;
    const long rate = vorbisInfo_.rate;
    if (channels < 1 || channels > 2 || rate < 100 || rate > 100000) {
        return fail();
    }
    const uint32_t frameBytes = static_cast<uint32_t>(channels) * 2;
    // Rounds down to whole frames, so that the cap never falls inside one: a stereo cap of 1,002
    // becomes 1,000.
    cap -= cap % frameBytes;

    vorbis_synthesis_init(&vorbisDsp_, &vorbisInfo_);
    vorbis_block_init(&vorbisDsp_, &vorbisBlock_);
    pcm_.clear();
    uint8_t batch[kBatchBytes];
    bool eosPage = false;
    while (pcm_.size() < cap) {
        // Packets already in the stream state first, then the next page, then more bytes.
        const int packet = ogg_stream_packetout(&oggStream_, &oggPacket_);
        if (packet == 1) {
            if (vorbis_synthesis(&vorbisBlock_, &oggPacket_) == 0) {
                vorbis_synthesis_blockin(&vorbisDsp_, &vorbisBlock_);
            }
            float** pcm = nullptr;
            int n;
            while ((n = vorbis_synthesis_pcmout(&vorbisDsp_, &pcm)) > 0) {
                // Only the samples taken are marked as read, so if ConvertBatch takes fewer than
                // n, the rest come back on the next pass. Once the cap is reached keep is 0, and
                // the packet is drained without adding bytes.
                const int32_t taken = ConvertBatch(pcm, channels, n, batch);
                const uint64_t room = cap - pcm_.size();
                const uint32_t keep = static_cast<uint32_t>(
                    std::min<uint64_t>(room, static_cast<uint64_t>(taken) * frameBytes));
                pcm_.insert(pcm_.end(), batch, batch + keep);
                vorbis_synthesis_read(&vorbisDsp_, taken);
            }
            continue;
        }
        if (packet < 0) {
            continue;  // a hole in the data: the packet is skipped
        }
        if (eosPage) {
            break;  // the end-of-stream page's packets are decoded
        }
        const int page = ogg_sync_pageout(&oggSync_, &oggPage_);
        if (page == 1) {
            if (ogg_stream_pagein(&oggStream_, &oggPage_) == 0) {
                eosPage = ogg_page_eos(&oggPage_) != 0;
            }
        } else if (page == 0 && !feed()) {
            // Data that ends without an end-of-stream page keeps what was decoded so far.
            break;
        }
    }

    format_ = PcmFormat(channels, static_cast<int32_t>(rate), 16);
    ClearDecoder();
    pcm_.shrink_to_fit();
    pcmSize_ = static_cast<uint32_t>(pcm_.size());
    dataKind_ = SOUND_DATA_OGG;
    inUse_ = 1;
    return 1;
}
