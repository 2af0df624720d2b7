// pack_tool: builds, lists and extracts pack archives (voice packs, "cg\psbpack.dat").
//   pack_tool build OUT (DIR | FILE...)
//   pack_tool list ARCHIVE
//   pack_tool extract ARCHIVE DIR [NAME...]
// Paths are ordinary Linux paths; entry names are the file names in CP932.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "base/file/g_file_pack.h"
#include "platform/text/cp932.h"
#include "tools/tool_support.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kTool = "pack_tool";

using tool::Fail;

// A wrong command line ends with status 2, set apart from failures of the work itself, which go
// through Fail.
int Usage() {
    std::fprintf(
        stderr,
        "usage:\n"
        "  pack_tool build OUT (DIR | FILE...)   archive the regular files of DIR in name\n"
        "                                        order, or the files given, in order\n"
        "  pack_tool list ARCHIVE                index, key, offset, size and name\n"
        "  pack_tool extract ARCHIVE DIR [NAME...]  write entries as DIR/name\n"
        "Entries are named after their files, in CP932, with key 0. Archives are not\n"
        "scrambled; scramble_tool's scrambling hides data but does not protect it:\n"
        "anyone with the program can read and edit such files.\n");
    return 2;
}

// One input file with the entry name it gets.
struct Input {
    std::string path;   // as the engine takes it (CP932)
    std::string name;   // CP932
    std::string shown;  // as given, for messages
};

// Fills files in archive order and returns 0, or the exit status after printing the reason. One
// argument that is a folder stands for its files; a single file, or several arguments, goes to the
// loop below, where a folder among several is refused.
int CollectInputs(const std::vector<std::string>& args, std::vector<std::string>& files) {
    std::error_code ec;
    if (args.size() == 1 && fs::is_directory(args[0], ec)) {
        for (const fs::directory_entry& e : fs::directory_iterator(args[0], ec)) {
            // Subfolders are passed over without a message, and their content is not visited.
            if (e.is_regular_file(ec)) {
                files.push_back(e.path().string());
            }
        }
        // A folder that cannot be opened yields an iterator already at its end, so the loop is
        // skipped and the error shows up here.
        if (ec) {
            return Fail(kTool, "cannot read the folder " + args[0]);
        }
        // Iteration order is not fixed, so sorting gives the same folder the same entry order each
        // time. The comparison is by bytes of the UTF-8 name, before conversion: "B" comes before
        // "a".
        std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
            return fs::path(a).filename().string() < fs::path(b).filename().string();
        });
        return 0;
    }
    for (const std::string& a : args) {
        if (!fs::is_regular_file(a, ec)) {
            return Fail(kTool, a + " is not a regular file");
        }
        files.push_back(a);
    }
    return 0;
}

// Checks all names before the archive is begun, so a refused input costs no writing and touches no
// file.
int Build(const std::string& out, const std::vector<std::string>& args) {
    std::vector<std::string> files;
    if (int r = CollectInputs(args, files); r != 0) {
        return r;
    }
    if (files.empty()) {
        return Fail(kTool, "nothing to archive: an archive of no entries cannot be opened");
    }
    std::vector<Input> inputs;
    for (const std::string& file : files) {
        Input in;
        in.shown = file;
        const std::string utf8Name = fs::path(file).filename().string();
        if (!plat::Utf8ToCp932(utf8Name, in.name) || !tool::EnginePath(file, in.path)) {
            return Fail(kTool, file + ": the name has no CP932 form");
        }
        // The 259 in the message is written out by hand and has to change together with
        // kNameLimit.
        if (in.name.size() >= PackFile::kNameLimit) {
            return Fail(kTool, file + ": the name is longer than 259 bytes");
        }
        // Looked for in the UTF-8 name: in CP932 the second byte of "ソ" or "表" is 0x5C.
        if (utf8Name.find('\\') != std::string::npos) {
            return Fail(kTool, file + ": the name holds a backslash");
        }
        // Names are looked up ignoring case, so of two such entries only one could be reached by
        // name. Files from different folders can clash too: x/a.bin and y/A.bin both become an
        // entry called a.bin to a search.
        for (const Input& earlier : inputs) {
            if (plat::lstrcmpiA(earlier.name.c_str(), in.name.c_str()) == 0) {
                return Fail(kTool,
                            file + " and " + earlier.shown + " have the same name ignoring case");
            }
        }
        inputs.push_back(std::move(in));
    }

    // Written beside OUT and renamed, so a failed build leaves no half archive and keeps the
    // old one.
    const std::string temporary = out + ".partial";
    // The same path in two encodings: GFilePack takes the CP932 form, while the std::filesystem
    // calls below need the original one.
    std::string enginePath;
    if (!tool::EnginePath(temporary, enginePath)) {
        return Fail(kTool, out + ": the path has no CP932 form");
    }
    GFilePack pack;
    FileResult r = pack.BeginBuild(static_cast<uint32_t>(inputs.size()));
    if (r != FILE_OK) {
        return Fail(kTool, "begin build", r);
    }
    for (const Input& in : inputs) {
        // Only the path is handed over, so GFilePack takes the entry name from it; in.name serves
        // just the checks above.
        if (r = pack.AddFromFileNoKey(in.path.c_str()); r != FILE_OK) {
            return Fail(kTool, "add " + in.shown, r);
        }
    }
    r = pack.WriteAll(enginePath.c_str());
    std::error_code ec;
    if (r != FILE_OK) {
        fs::remove(temporary, ec);
        return Fail(kTool, "write " + out, r);
    }
    // The temporary file lies in the same folder as OUT, so the rename stays on one file system
    // and replaces an old archive in one step.
    fs::rename(temporary, out, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return Fail(kTool, "rename to " + out + ": " + ec.message());
    }
    return 0;
}

// Returns 0 with the pack open, or an exit status with the message already printed, so callers
// just pass a nonzero result on.
int OpenArchive(GFilePack& pack, const std::string& archive) {
    std::string path;
    if (!tool::EnginePath(archive, path)) {
        return Fail(kTool, archive + ": the path has no CP932 form");
    }
    if (FileResult r = pack.Open(path.c_str()); r != FILE_OK) {
        return Fail(kTool, "open " + archive, r);
    }
    return 0;
}

int List(const std::string& archive) {
    GFilePack pack;
    if (int r = OpenArchive(pack, archive); r != 0) {
        return r;
    }
    // Names and entries run in parallel: the same index in both means the same entry.
    const auto names = pack.GetEntryNames();
    const auto entries = pack.GetEntries();
    for (size_t i = 0; i < entries.size(); ++i) {
        std::printf("%zu\t%u\t%u\t%u\t%s\n", i, entries[i].key, entries[i].offset, entries[i].size,
                    tool::PrintableName(names[i]).c_str());
    }
    return 0;
}

// Entry names come from the archive, so each must be one plain component of the output folder.
bool SafeComponent(const std::string& cp932, std::string& utf8) {
    // Joined to the output folder, an empty name or "." would mean the folder itself, and ".." its
    // parent.
    if (cp932.empty() || cp932 == "." || cp932 == "..") {
        return false;
    }
    // By characters: a second byte of 0x5C ("ソ", "表") is no separator. A pair whose second byte
    // is not a valid one (a '/', ':' or control byte) fails the conversion below.
    for (size_t i = 0; i < cp932.size(); ++i) {
        // Has to be unsigned: where char is signed, bytes from 0x80 up are negative, and the test
        // for values below 0x20 would refuse Japanese names.
        const auto c = static_cast<unsigned char>(cp932[i]);
        // Steps over both bytes of a pair: in 0x83 0x5C the lead byte 0x83 is seen, 0x5C is
        // skipped, and the loop goes on after it. A lead byte at the very end has nothing to skip
        // and goes through the tests below.
        if (plat::IsDBCSLeadByte(c) && i + 1 < cp932.size()) {
            ++i;
            continue;
        }
        if (c == '\\' || c == '/' || c == ':' || c < 0x20) {
            return false;
        }
    }
    // After conversion too: a character of CP932 never becomes a separator, but be sure.
    return plat::Cp932ToUtf8(cp932, utf8) && utf8.find('/') == std::string::npos;
}

// Carries on after a missing name or a bad entry, so one fault does not keep the rest from being
// written. The status then holds the last failure, and 0 means that all went well.
int Extract(const std::string& archive, const std::string& dir,
            const std::vector<std::string>& wanted) {
    GFilePack pack;
    if (int r = OpenArchive(pack, archive); r != 0) {
        return r;
    }
    std::vector<int32_t> indices;
    int status = 0;
    if (wanted.empty()) {
        for (int32_t i = 0; i < pack.GetEntryCount(); ++i) {
            indices.push_back(i);
        }
    } else {
        for (const std::string& name : wanted) {
            std::string cp932;
            // Names on the command line are UTF-8. One that has no CP932 form cannot be in the
            // archive and counts as not found.
            const int32_t i = plat::Utf8ToCp932(name, cp932) ? pack.FindName(cp932.c_str()) : -1;
            if (i < 0) {
                status = Fail(kTool, "find " + name, FILE_OPEN_FAILED);
            } else {
                indices.push_back(i);
            }
        }
    }
    std::error_code ec;
    // Done only after the archive has opened, so a missing archive leaves no empty folder behind.
    fs::create_directories(dir, ec);
    // Asks for the result, not for the return value above, which is also false when the folder was
    // already there.
    if (!fs::is_directory(dir, ec)) {
        return Fail(kTool, "cannot make the folder " + dir);
    }
    for (const int32_t i : indices) {
        const std::string name = pack.GetEntryNames()[i];
        const PackEntry entry = pack.GetEntries()[i];
        std::string utf8;
        if (!SafeComponent(name, utf8)) {
            status = Fail(kTool, "entry " + std::to_string(i) + " \"" + tool::PrintableName(name) +
                                     "\" is not a plain file name; skipped");
            continue;
        }
        std::vector<uint8_t> data(entry.size);
        // An entry of size 0 needs no read and still produces an empty file.
        if (entry.size != 0) {
            if (FileResult r = pack.ReadEntryData(i, data); r != FILE_OK) {
                status = Fail(kTool, "read " + utf8, r);
                // Leaves before the target is opened, so a failed read neither creates a file nor
                // empties an existing one.
                continue;
            }
        }
        // With an absolute right side this operator would drop dir altogether; SafeComponent has
        // ruled that out by refusing any slash.
        const fs::path target = fs::path(dir) / utf8;
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()),
                  static_cast<std::streamsize>(data.size()));
        // Closing flushes the buffered data, so a late failure such as a full disk is seen by the
        // test that follows.
        out.close();
        if (!out) {
            status = Fail(kTool, "write " + target.string() + ": " + std::strerror(errno));
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 3 && args[0] == "build") {
        return Build(args[1], {args.begin() + 2, args.end()});
    }
    if (args.size() == 2 && args[0] == "list") {
        return List(args[1]);
    }
    if (args.size() >= 3 && args[0] == "extract") {
        // With exactly three arguments the list of names is empty, which Extract takes as a
        // request for all entries.
        return Extract(args[1], args[2], {args.begin() + 3, args.end()});
    }
    return Usage();
}
