// Test helpers of the define data: temporary folders, a writer of plain record streams (built
// by hand, never by the compiler under test), and shortcuts that compile a source text or load
// a plain stream on a given object.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/file/g_file_bin.h"
#include "base/file/g_secret.h"
#include "platform/win/win_control.h"
#include "scenario/define/rq_sce_system.h"

namespace define_test {

// A fresh folder under the temporary folder, removed with its contents.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "define_XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // With a trailing separator, as the engine joins folders and names.
    std::string Folder() const { return path_.string() + "/"; }
    std::filesystem::path operator/(const char* name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Little-endian plain records: int32, string + NUL, float64, raw bytes.
class PlainWriter {
public:
    PlainWriter& I32(int32_t v) {
        const auto u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) {
            bytes_.push_back(static_cast<uint8_t>(u >> (8 * i)));
        }
        return *this;
    }
    PlainWriter& Str(std::string_view s) {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        bytes_.push_back(0);
        return *this;
    }
    PlainWriter& F64(double d) {
        uint64_t u = 0;
        std::memcpy(&u, &d, 8);
        for (int i = 0; i < 8; ++i) {
            bytes_.push_back(static_cast<uint8_t>(u >> (8 * i)));
        }
        return *this;
    }
    PlainWriter& Bytes(std::span<const uint8_t> b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    const std::vector<uint8_t>& Data() const { return bytes_; }
    size_t Size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

// The source text goes into the object's tokeniser as a load would put it there.
inline void SetSource(RQSceSystem& sys, std::string_view cp932) {
    GFileAnalyzeCpp& src = sys.GetSource();
    src.Free();
    if (!cp932.empty()) {
        src.Alloc(static_cast<uint32_t>(cp932.size()));
        src.WriteBytes(cp932.data(), static_cast<uint32_t>(cp932.size()), nullptr);
    }
    src.Seek(0);
    src.SetLine(0);
}

// The plain bytes of a scrambled file; empty when there is no file.
inline std::vector<uint8_t> UnscrambleFile(const std::filesystem::path& path) {
    if (!std::filesystem::exists(path)) {
        return {};
    }
    const std::vector<uint8_t> raw = ReadBytes(path);
    GFileMem in;
    in.Alloc(static_cast<uint32_t>(raw.size()));
    in.WriteBytes(raw.data(), static_cast<uint32_t>(raw.size()), nullptr);
    GFileMem out;
    GSecretFile secret;
    EXPECT_EQ(secret.Unscramble(&in, &out), FILE_OK) << path;
    return {out.GetBuffer(), out.GetBuffer() + out.GetBufferSize()};
}

struct Compiled {
    int32_t result = 0;
    std::vector<uint8_t> plain;  // of "mira_define.dat"; empty when none was written
    std::string diagnostics;     // everything written to stderr
};

// Compiles a CP932 source into the folder and reads the result back.
inline Compiled Compile(RQSceSystem& sys, std::string_view source, const TempFolder& out) {
    sys.SetOutputFolder(out.Folder());
    SetSource(sys, source);
    testing::internal::CaptureStderr();
    Compiled c;
    c.result = sys.CompileDefine();
    c.diagnostics = testing::internal::GetCapturedStderr();
    c.plain = UnscrambleFile(out / "mira_define.dat");
    return c;
}

// Loads a plain stream; returns what went to stderr.
inline std::string Load(RQSceSystem& sys, std::span<const uint8_t> plain) {
    GFileBin& data = sys.GetData();
    data.Free();
    if (!plain.empty()) {
        data.Alloc(static_cast<uint32_t>(plain.size()));
        data.WriteBytes(plain.data(), static_cast<uint32_t>(plain.size()), nullptr);
    }
    testing::internal::CaptureStderr();
    sys.LoadDefineRecords();
    return testing::internal::GetCapturedStderr();
}

inline std::string FieldText(std::span<const char> field) {
    return std::string(field.data(), strnlen(field.data(), field.size()));
}

}  // namespace define_test
