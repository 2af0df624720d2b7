// eog_tool: makes the game's sound files from 16-bit RIFF WAVE files.
//   eog_tool encode IN.wav OUT.eog    the ".eog" form: "CRM", a free byte, the u32 LE size of the
//                                     PCM our decoder gives back, then the Ogg Vorbis stream
//   eog_tool lipsync IN.wav OUT.csv   the voice's mouth table: one value 0-4 per 1/60 s
// The same input always gives the same bytes (fixed stream serial and quality). Outputs are
// written under a temporary name and renamed, so a failed run leaves no file behind.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/sound/eog_encoder.h"
#include "base/sound/g_media_object_base.h"
#include "tools/tool_support.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kTool = "eog_tool";
constexpr float kQuality = 0.4f;
// RMS levels in dBFS at which the mouth opens one step further: below the first it is shut.
constexpr double kThresholds[] = {-45.0, -33.0, -26.0, -20.0};
constexpr int kValuesPerLine = 30;

using tool::Fail;

int Usage() {
    std::fprintf(stderr,
                 "usage:\n"
                 "  eog_tool encode IN.wav OUT.eog    Ogg Vorbis in the game's \".eog\" wrapper\n"
                 "  eog_tool lipsync IN.wav OUT.csv   mouth values 0-4, one per 1/60 s\n"
                 "IN.wav must be 16-bit PCM.\n");
    return 2;
}

struct Pcm {
    std::vector<int16_t> samples;  // interleaved
    int channels = 0;
    uint32_t rate = 0;
};

// The WAV as the program's own reader takes it; false (with the line printed) when it refuses.
bool ReadWav(const std::string& path, Pcm& out, int& status) {
    std::string enginePath;
    if (!tool::EnginePath(path, enginePath)) {
        status = Fail(kTool, path + ": the path has no CP932 form");
        return false;
    }
    GMediaObjectBase reader;
    if (reader.ReadWav(enginePath.c_str()) != 1) {
        status = Fail(kTool, path + ": not a RIFF WAVE file the game can read");
        return false;
    }
    const plat::WAVEFORMATEX& format = reader.GetFormat();
    if (format.wBitsPerSample != 16 || format.nChannels < 1 || format.nChannels > 2) {
        status = Fail(kTool, path + ": only 16-bit mono or stereo PCM is encoded");
        return false;
    }
    const std::vector<uint8_t>& bytes = reader.GetPcm();
    out.channels = format.nChannels;
    out.rate = format.nSamplesPerSec;
    out.samples.resize(bytes.size() / 2);
    std::memcpy(out.samples.data(), bytes.data(), out.samples.size() * 2);
    if (out.samples.empty()) {
        status = Fail(kTool, path + ": the sound holds no samples");
        return false;
    }
    return true;
}

bool WriteBytes(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.flush();
    return static_cast<bool>(out);
}

// Writes through a temporary file in the target's folder, renamed over the target.
bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    if (!WriteBytes(temporary, bytes.data(), bytes.size())) {
        std::error_code ec;
        fs::remove(temporary, ec);
        return false;
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

int Encode(const std::string& in, const std::string& out) {
    Pcm pcm;
    int status = 1;
    if (!ReadWav(in, pcm, status)) {
        return status;
    }
    const std::vector<uint8_t> ogg =
        eog::EncodeOggVorbis(pcm.samples, pcm.channels, pcm.rate, kQuality);
    if (ogg.empty()) {
        return Fail(kTool, in + ": the encoder refuses " + std::to_string(pcm.rate) + " Hz");
    }
    // The header carries what our decoder yields, so a stream and a whole read agree.
    const std::string probe = out + ".ogg" + std::to_string(::getpid());
    std::string engineProbe;
    if (!WriteBytes(probe, ogg.data(), ogg.size()) || !tool::EnginePath(probe, engineProbe)) {
        std::error_code ec;
        fs::remove(probe, ec);
        return Fail(kTool, out + ": cannot write next to it");
    }
    GMediaObjectBase decoder;
    const int32_t decoded = decoder.ReadOggVorbis(engineProbe.c_str());
    const uint32_t pcmBytes = static_cast<uint32_t>(decoder.GetPcm().size());
    std::error_code ec;
    fs::remove(probe, ec);
    if (decoded != 1) {
        return Fail(kTool, in + ": the encoded stream does not decode");
    }
    if (!WriteWhole(out, eog::WrapEog(ogg, pcmBytes))) {
        return Fail(kTool, out + ": cannot write the file");
    }
    return 0;
}

int MouthValue(double rms) {
    const double db = rms > 0.0 ? 20.0 * std::log10(rms / 32768.0) : -200.0;
    int value = 0;
    for (double threshold : kThresholds) {
        if (db >= threshold) {
            ++value;
        }
    }
    return value;
}

int LipSync(const std::string& in, const std::string& out) {
    Pcm pcm;
    int status = 1;
    if (!ReadWav(in, pcm, status)) {
        return status;
    }
    const size_t frames = pcm.samples.size() / static_cast<size_t>(pcm.channels);
    const size_t window = std::max<size_t>(1, pcm.rate / 60);
    std::vector<int> values;
    for (size_t start = 0; start < frames; start += window) {
        const size_t end = std::min(frames, start + window);
        double sum = 0.0;
        for (size_t i = start * pcm.channels; i < end * pcm.channels; ++i) {
            sum += static_cast<double>(pcm.samples[i]) * pcm.samples[i];
        }
        values.push_back(
            MouthValue(std::sqrt(sum / static_cast<double>((end - start) * pcm.channels))));
    }
    values.push_back(0);  // the mouth closes at the end whatever the last window held

    std::string text = "// " + fs::path(in).filename().string() + "\r\n";
    for (size_t i = 0; i < values.size(); ++i) {
        text += std::to_string(values[i]);
        text += (i + 1) % kValuesPerLine == 0 || i + 1 == values.size() ? "\r\n" : ",";
    }
    if (!WriteWhole(out, {text.begin(), text.end()})) {
        return Fail(kTool, out + ": cannot write the file");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return Usage();
    }
    const std::string command = argv[1];
    if (command == "encode") {
        return Encode(argv[2], argv[3]);
    }
    if (command == "lipsync") {
        return LipSync(argv[2], argv[3]);
    }
    return Usage();
}
