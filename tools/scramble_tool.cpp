// scramble_tool: makes and reads the engine's scrambled data files.
//   scramble_tool scramble IN OUT
//   scramble_tool unscramble IN OUT
//   scramble_tool gax IN.png [OUT.gax]
// Key states come from the platform generator seeded with the clock, so two runs give different
// files that unscramble to the same data.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/file/g_file_mem.h"
#include "base/file/g_secret.h"
#include "platform/core/clock.h"
#include "platform/core/crt_rand.h"
#include "tools/tool_support.h"

namespace {

constexpr const char* kTool = "scramble_tool";
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

int Usage() {
    std::fprintf(stderr,
                 "usage:\n"
                 "  scramble_tool scramble IN OUT     scramble a data file\n"
                 "  scramble_tool unscramble IN OUT   give back the plain data\n"
                 "  scramble_tool gax IN.png [OUT]    scramble a PNG into a \".gax\" image\n"
                 "                                    (default OUT: IN with \".gax\")\n"
                 "Scrambling hides data but does not protect it: anyone with the program can\n"
                 "read and edit such files.\n");
    return 2;
}

int Load(const std::string& path, GFileMem& mem) {
    std::string enginePath;
    if (!tool::EnginePath(path, enginePath)) {
        return tool::Fail(kTool, path + ": the path has no CP932 form");
    }
    if (FileResult r = mem.LoadFromFile(enginePath.c_str()); r != FILE_OK) {
        return tool::Fail(kTool, "load " + path, r);
    }
    return 0;
}

int Save(const std::string& path, GFileMem& mem) {
    std::string enginePath;
    if (!tool::EnginePath(path, enginePath)) {
        return tool::Fail(kTool, path + ": the path has no CP932 form");
    }
    // The whole buffer; the save goes through a temporary file, so a failure keeps the old one.
    if (FileResult r = mem.SaveToFile(enginePath.c_str(), mem.GetBufferSize()); r != FILE_OK) {
        return tool::Fail(kTool, "save " + path, r);
    }
    return 0;
}

int Run(bool scramble, const std::string& in, const std::string& out, bool requirePng) {
    GFileMem source;
    if (int r = Load(in, source); r != 0) {
        return r;
    }
    if (requirePng && (source.GetBufferSize() < sizeof kPngSignature ||
                       std::memcmp(source.GetBuffer(), kPngSignature, sizeof kPngSignature))) {
        return tool::Fail(kTool, in + " is not a PNG file");
    }
    GFileMem result;
    GSecretFile secret;
    const FileResult r =
        scramble ? secret.Scramble(&source, &result) : secret.Unscramble(&source, &result);
    if (r != FILE_OK) {
        return tool::Fail(kTool, (scramble ? "scramble " : "unscramble ") + in, r);
    }
    return Save(out, result);
}

std::string GaxName(const std::string& png) {
    const size_t dot = png.find_last_of('.');
    const size_t slash = png.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        return png.substr(0, dot) + ".gax";
    }
    return png + ".gax";
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The process id keeps two runs in the same millisecond apart.
    plat::srand(plat::timeGetTime() ^ static_cast<uint32_t>(getpid()) << 16);
    if (args.size() == 3 && args[0] == "scramble") {
        return Run(true, args[1], args[2], false);
    }
    if (args.size() == 3 && args[0] == "unscramble") {
        return Run(false, args[1], args[2], false);
    }
    if ((args.size() == 2 || args.size() == 3) && args[0] == "gax") {
        return Run(true, args[1], args.size() == 3 ? args[2] : GaxName(args[1]), true);
    }
    return Usage();
}
