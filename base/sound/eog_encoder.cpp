/*
 * Turns PCM held in memory into a complete Ogg Vorbis stream, and puts the small wrapper header
 * before such a stream. Samples go through the Vorbis analysis in chunks, come out as blocks, then
 * packets, and the Ogg layer gathers the packets into pages that are appended to the result.
 */
#include "base/sound/eog_encoder.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>

namespace eog {

namespace {

// Low byte first: 0x11223344 is stored as 44 33 22 11.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

}  // namespace

std::vector<uint8_t> EncodeOggVorbis(const std::vector<int16_t>& pcm, int channels, uint32_t rate,
                                     float quality) {
    std::vector<uint8_t> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    // At this point vi is the one structure set up, so it is the one to clear before returning the
    // empty result.
    if (vorbis_encode_init_vbr(&vi, channels, static_cast<long>(rate), quality) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    // The fixed stream serial number keeps the output from differing between runs.
    ogg_stream_init(&os, 12345);
    ogg_packet header, comments, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &code);
    ogg_page page;
    auto emit = [&](const ogg_page& p) {
        out.insert(out.end(), p.header, p.header + p.header_len);
        out.insert(out.end(), p.body, p.body + p.body_len);
    };
    // Flushing forces the three header packets out even though they do not fill a page, so that
    // the audio starts on a new page as Vorbis in Ogg requires.
    while (ogg_stream_flush(&os, &page) != 0) {
        emit(page);
    }
    // Counts whole frames, one sample for each channel; left-over samples of an incomplete frame
    // are dropped.
    const size_t frames = pcm.size() / channels;
    size_t done = 0;
    bool eos = false;
    while (!eos) {
        const size_t n = std::min<size_t>(1024, frames - done);
        if (n == 0) {
            // Zero samples tell the encoder that the input has ended; it then releases its last
            // blocks and marks the final packet.
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (size_t i = 0; i < n; ++i) {
                for (int c = 0; c < channels; ++c) {
                    // Splits the interleaved samples by channel and scales them to -1.0 up to just
                    // below 1.0: -32768 gives -1.0, 16384 gives 0.5.
                    buffer[c][i] = pcm[(done + i) * channels + c] / 32768.0f;
                }
            }
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            done += n;
        }
        // One chunk may yield no block or several, because the encoder holds samples back until a
        // block is full.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) != 0) {
                    emit(page);
                    eos = ogg_page_eos(&page) != 0;
                }
            }
        }
        // After the end mark nothing more will come in, so what remains is flushed and the loop
        // ends even if no page carried the end flag.
        if (n == 0 && !eos) {
            while (ogg_stream_flush(&os, &page) != 0) {
                emit(page);
                eos = eos || ogg_page_eos(&page) != 0;
            }
            eos = true;
        }
    }
    // The block and the analysis state refer to vi, so they are cleared before it.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

// The stream begins at 8 + 4 * fillerWords: at 8 without filler, at 16 with two words. pcmSize is
// written as given, not worked out from the stream.
std::vector<uint8_t> WrapEog(const std::vector<uint8_t>& ogg, uint32_t pcmSize, uint8_t byte3,
                             uint32_t fillerWords) {
    std::vector<uint8_t> out = {'C', 'R', 'M', byte3};
    PutU32(out, pcmSize);
    for (uint32_t i = 0; i < fillerWords; ++i) {
        PutU32(out, 0x11223344u + i);
    }
    out.insert(out.end(), ogg.begin(), ogg.end());
    return out;
}

}  // namespace eog
