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

// Assembles the value lowest byte first, so p needs no alignment and the host's byte order does
// not matter: 00 01 00 00 gives 256.
uint32_t LoadU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

// Reads one block straight into the sync layer's own buffer. A return of 0 means no buffer or no
// more source bytes; the callers take both as the end of the data.
uint32_t GMediaObjectStream::FeedSync() {
    char* buffer = ogg_sync_buffer(&oggSync_, kReadBlock);
    if (buffer == nullptr) {
        return 0;
    }
    const uint32_t got = SourceRead(buffer, kReadBlock);
    OnDataBlock(reinterpret_cast<const uint8_t*>(buffer), got);
    ogg_sync_wrote(&oggSync_, static_cast<long>(got));
    return got;
}

int32_t GMediaObjectStream::ReadMoreData() {
    return FeedSync() > 0 ? 1 : 0;
}

// Returns 1 for a page, 0 when more data is needed and -1 when bytes were skipped or there is no
// decoder. OpenOggStream sets dataKind_ only after the headers, so while they are read
// decoderLive_ lets the call through.
int32_t GMediaObjectStream::ReadPage() {
    if (dataKind_ != SOUND_DATA_OGG && !decoderLive_) {
        return -1;
    }
    const int result = ogg_sync_pageout(&oggSync_, &oggPage_);
    // A page with another serial number is refused by ogg_stream_pagein, so its end mark does not
    // end this stream.
    if (result == 1 && ogg_stream_pagein(&oggStream_, &oggPage_) == 0 && ogg_page_eos(&oggPage_)) {
        eosPage_ = true;
    }
    return result;
}

int32_t GMediaObjectStream::ReadOggHeaders(uint32_t* extraBytes) {
    ClearDecoder();
    decoderLive_ = true;
    ogg_sync_init(&oggSync_);
    if (FeedSync() == 0 || ogg_sync_pageout(&oggSync_, &oggPage_) != 1) {
        return -1;
    }
    ogg_stream_init(&oggStream_, ogg_page_serialno(&oggPage_));
    vorbis_info_init(&vorbisInfo_);
    vorbis_comment_init(&vorbisComment_);
    if (ogg_stream_pagein(&oggStream_, &oggPage_) != 0 ||
        ogg_stream_packetout(&oggStream_, &oggPacket_) != 1 ||
        vorbis_synthesis_headerin(&vorbisInfo_, &vorbisComment_, &oggPacket_) < 0) {
        return -1;
    }
    if (ogg_page_eos(&oggPage_)) {
        eosPage_ = true;
    }
    int headers = 1;
    for (;;) {
        // Packets already in the stream go first, then pages from the sync layer; another block is
        // read only when neither gives anything.
        while (headers < 3) {
            const int packet = ogg_stream_packetout(&oggStream_, &oggPacket_);
            if (packet < 0) {
                return -1;
            }
            if (packet == 1) {
                if (vorbis_synthesis_headerin(&vorbisInfo_, &vorbisComment_, &oggPacket_) < 0) {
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

// Finds the decoded length without decoding: walks back through the last 64 KB to a page of this
// stream and takes its granule position, which in Vorbis counts frames. 57000 with 4-byte frames
// gives 228000. Returns 0 if none is found. The source position moves, so the caller must seek
// back.
uint64_t GMediaObjectStream::ScanDecodedSize(int serial, uint32_t frameBytes) {
    const uint32_t tail = std::min<uint32_t>(sourceSize_, 65536);
    std::vector<uint8_t> bytes(tail);
    if (!SourceSeek(sourceSize_ - tail) || SourceRead(bytes.data(), tail) != tail) {
        return 0;
    }
    // The fixed part of an Ogg page header is 27 bytes, so i starts at the last place where one
    // fits.
    for (uint32_t i = tail >= 27 ? tail - 27 : 0; i + 27 <= tail; --i) {
        if (std::memcmp(&bytes[i], "OggS", 4) == 0 && bytes[i + 4] == 0 &&
            static_cast<int>(LoadU32(&bytes[i + 14])) == serial) {
            const uint64_t granule =
                uint64_t{LoadU32(&bytes[i + 6])} | uint64_t{LoadU32(&bytes[i + 10])} << 32;
            // A granule of all ones marks a page on which no packet ends; an earlier page has to
            // give the count.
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
        streamStart_ = 0;
    } else if (got == 8 && std::memcmp(head, "CRM", 3) == 0) {
        eog = true;
        headerSize = LoadU32(head + 4);
        uint32_t pos = 8;
        uint8_t word[4];
        // The search steps in 4-byte words: with OggS right after the head streamStart_ is 8, with
        // one word between it is 12. The OggS word itself is not passed to OnDataBlock, because
        // FeedSync reads it again from streamStart_.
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
        streamStart_ = pos;
    } else {
        return 0;
    }
    eosPage_ = false;
    uint32_t extra = 0;
    if (!SourceSeek(streamStart_) || ReadOggHeaders(&extra) != 1) {
        ClearDecoder();
        return 0;
    }
    const int channels = vorbisInfo_.channels;
    const long rate = vorbisInfo_.rate;
    if (channels < 1 || channels > 2 || rate < 100 || rate > 100000) {
        ClearDecoder();
        return 0;
    }
    // Counted from the start of the source; the entry's offset is added only when seeking.
    dataStart_ = sourcePos_;
    const uint32_t frameBytes = static_cast<uint32_t>(channels) * 2;
    format_ = PcmFormat(channels, static_cast<int32_t>(rate), 16);
    // The CRM head carries the size. A plain stream is scanned for it, so the source must return
    // to the first byte the sync layer has not received.
    if (!eog) {
        headerSize = ScanDecodedSize(oggStream_.serialno, frameBytes);
        SourceSeek(dataStart_);
    }
    // Capped first, then cut to whole frames: 10 bytes at 4 per frame become 8.
    uint64_t size = std::min<uint64_t>(headerSize, kMaxPcmBytes);
    pcmSize_ = static_cast<uint32_t>(size - size % frameBytes);
    vorbis_synthesis_init(&vorbisDsp_, &vorbisInfo_);
    vorbis_block_init(&vorbisDsp_, &vorbisBlock_);
    dataKind_ = SOUND_DATA_OGG;
    decodeBroken_ = false;
    return 1;
}

// Decoding restarts by reading the headers again from streamStart_. On failure decodeBroken_ makes
// the next DecodeChunk end the sound.
void GMediaObjectStream::ResetDecoder() {
    eosPage_ = false;
    uint32_t extra = 0;
    if (!SourceSeek(streamStart_) || ReadOggHeaders(&extra) != 1) {
        ClearDecoder();
        decodeBroken_ = true;
        return;
    }
    vorbis_synthesis_init(&vorbisDsp_, &vorbisInfo_);
    vorbis_block_init(&vorbisDsp_, &vorbisBlock_);
    decodeBroken_ = false;
    // The sync layer holds what was read; reading goes on from where the headers left the file.
}

// Returns true once the chunk is full; an exact fit counts as full. With target 5512 and
// chunkFill_ 5000, 2048 bytes put 512 in the chunk and 1536 in leftover_. chunkFill_ must not
// exceed target, or room would wrap.
bool GMediaObjectStream::TakeDecoded(const uint8_t* bytes, uint32_t count, uint32_t target) {
    const uint32_t room = target - chunkFill_;
    if (count < room) {
        std::memcpy(chunkBuffer_.get() + chunkFill_, bytes, count);
        chunkFill_ += count;
        return false;
    }
    std::memcpy(chunkBuffer_.get() + chunkFill_, bytes, room);
    chunkFill_ = 0;
    chunkReady_ = 1;
    uint32_t excess = count - room;
    if (excess > kLeftoverBytes - leftoverCount_) {
        plat::OutputDebugStringA(kStoreOverrun);
        excess = kLeftoverBytes - leftoverCount_;
    }
    std::memcpy(leftover_.data() + leftoverCount_, bytes + room, excess);
    leftoverCount_ += excess;
    return true;
}

void GMediaObjectStream::DrainPcm(uint32_t target, bool* chunkDone) {
    const int32_t channels = format_.nChannels;
    const uint32_t frameBytes = format_.nBlockAlign;
    uint8_t batch[kBatchBytes];
    float** pcm = nullptr;
    int available;
    while ((available = vorbis_synthesis_pcmout(&vorbisDsp_, &pcm)) > 0) {
        const int32_t taken = ConvertBatch(pcm, channels, available, batch);
        vorbis_synthesis_read(&vorbisDsp_, taken);
        const uint8_t* p = batch;
        uint32_t bytes = static_cast<uint32_t>(taken) * frameBytes;
        if (dropBytes_ > 0) {
            const uint32_t dropped = static_cast<uint32_t>(std::min<uint64_t>(dropBytes_, bytes));
            dropBytes_ -= dropped;
            p += dropped;
            bytes -= dropped;
        }
        // Counts only what is left after the drop, so a pass that lies wholly before the loop
        // point counts as empty in DecodeChunk.
        passBytes_ += bytes;
        if (bytes > 0 && TakeDecoded(p, bytes, target)) {
            *chunkDone = true;
            return;
        }
    }
}

// Looping decodes from the start again and discards loopStart_ bytes. chunkFill_ is kept, so the
// new pass joins the old one inside the same chunk.
void GMediaObjectStream::LoopBackOgg() {
    ResetDecoder();
    passBytes_ = 0;
    dropBytes_ = loopStart_;
}

void GMediaObjectStream::EndOgg() {
    // The decoded tail plays; only the rest of the chunk is silence.
    sourceEnded_ = 1;
    tailBytes_ = chunkFill_;
    if (chunkBuffer_) {
        std::memset(chunkBuffer_.get() + chunkFill_, 0, chunkBufferSize_ - chunkFill_);
    }
    chunkFill_ = 0;
    chunkReady_ = 1;
}

// One call is one step: it may only decode a packet, take in a page or read a block. The chunk is
// complete when chunkReady_ becomes 1, not whenever the call returns.
void GMediaObjectStream::DecodeChunk(uint32_t target) {
    if (format_.nChannels == 0 || !chunkBuffer_ || target == 0 || target > chunkBufferSize_) {
        return;
    }
    // No live decoder (it broke, or nothing opened one): the source has ended.
    if (decodeBroken_ || !decoderLive_) {
        EndOgg();
        return;
    }
    // A new chunk starts with the bytes the last one could not take, once.
    if (chunkFill_ == 0 && leftoverCount_ > 0) {
        const uint32_t n = std::min(leftoverCount_, target);
        std::memcpy(chunkBuffer_.get(), leftover_.data(), n);
        std::memmove(leftover_.data(), leftover_.data() + n, leftoverCount_ - n);
        leftoverCount_ -= n;
        chunkFill_ = n;
        if (chunkFill_ == target) {
            chunkFill_ = 0;
            chunkReady_ = 1;
            return;
        }
    }
    bool done = false;
    // An earlier call may have stopped on a full chunk with PCM still in the decoder; that goes
    // out before the next packet.
    DrainPcm(target, &done);
    if (done) {
        return;
    }
    const int packet = ogg_stream_packetout(&oggStream_, &oggPacket_);
    if (packet == 1) {
        if (vorbis_synthesis(&vorbisBlock_, &oggPacket_) == 0) {
            vorbis_synthesis_blockin(&vorbisDsp_, &vorbisBlock_);
        }
        DrainPcm(target, &done);
        return;
    }
    if (packet < 0) {
        return;  // a hole: the packet is skipped
    }
    if (!eosPage_) {
        // Both 1 (a page) and -1 (bytes skipped) leave more to try on the next call. Only 0 asks
        // for data, and if the source has none the stream ends here even without an end page.
        if (ReadPage() != 0) {
            return;
        }
        if (ReadMoreData() == 1) {
            return;
        }
    }
    // End of the stream. A looping source goes back to its start, unless its pass gave nothing.
    if (playMode_ == 2 && passBytes_ > 0) {
        LoopBackOgg();
        return;
    }
    EndOgg();
}
