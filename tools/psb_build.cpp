// psb_build DESCRIPTION PNGFOLDER OUT.psb: builds an animated-character file from a text
// description and its parts' PNG pictures (the language is in platform/emote/FORMAT.md).
// Errors print "FILE:LINE: message", exit 1 and leave OUT untouched.
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/emote/psb_format.h"

namespace {

namespace psb = plat::psb;

constexpr uint32_t kMaxSourceSide = psb::kMaxPictureSide - 2;  // room for the border

// Thrown by Builder::Fail from any depth and caught in main, which adds the description's file
// name and ends the run.
struct BuildError {
    int line;
    std::string message;
};

// Turns the description into a document one line at a time. Names become table indices as soon as
// they are read, so a part or variable must be declared before the line that uses it, and records
// must stay in the order they were added. A throw can leave half a line behind, such as keys
// without their track, so the document is of no use after a BuildError.
class Builder {
public:
    Builder(std::string pngFolder) : pngFolder_(std::move(pngFolder)) {}

    // Needs at least one word, since words[0] is read unchecked; main skips blank lines for this
    // reason.
    void Line(int number, const std::vector<std::string>& words) {
        line_ = number;
        const std::string& key = words[0];
        if (key == "centre") {
            Expect(words, 3, 3);
            doc_.centreX = Number(words[1]);
            doc_.centreY = Number(words[2]);
        } else if (key == "part") {
            PartLine(words);
        } else if (key == "var") {
            Expect(words, 5, 5);
            psb::Variable v;
            // Ignoring case here means "Eye" is refused once "eye" exists. Find still compares
            // exactly, so later lines must repeat the declared spelling.
            v.name = Name(words[1], psb::kVariableNameSize, variables_, "variable", false);
            v.defaultValue = Number(words[2]);
            v.minValue = Number(words[3]);
            v.maxValue = Number(words[4]);
            if (!(v.minValue <= v.defaultValue && v.defaultValue <= v.maxValue)) {
                Fail("needs MIN <= DEFAULT <= MAX");
            }
            Room(doc_.variables.size(), 1, psb::kMaxVariables, "variables");
            // The index is the table's size before the push, so this must come first: the first
            // variable gets 0.
            variables_[v.name] = static_cast<uint32_t>(doc_.variables.size());
            doc_.variables.push_back(v);
        } else if (key == "bind") {
            Expect(words, 8, 8);
            psb::Binding b;
            b.variable = Find(variables_, words[1], "variable");
            b.part = Find(parts_, words[2], "part");
            static const std::map<std::string, psb::BindKind> kinds = {
                {"x", psb::BindKind::X},
                {"y", psb::BindKind::Y},
                {"alpha", psb::BindKind::Alpha},
                {"frame", psb::BindKind::Frame}};
            const auto kind = kinds.find(words[3]);
            if (kind == kinds.end()) {
                Fail("unknown binding kind \"" + words[3] + "\" (x, y, alpha or frame)");
            }
            b.kind = kind->second;
            b.in0 = Number(words[4]);
            b.in1 = Number(words[5]);
            b.out0 = Number(words[6]);
            b.out1 = Number(words[7]);
            // Only equality is refused: a falling input range such as 10 to 5 passes.
            if (b.in0 == b.in1) {
                Fail("IN0 and IN1 must differ");
            }
            Room(doc_.bindings.size(), 1, psb::kMaxBindings, "bindings");
            doc_.bindings.push_back(b);
        } else if (key == "track") {
            // Four words mean at least one key, so the count below cannot wrap and keys.back()
            // after the loop has a key of this track to read.
            Expect(words, 4, SIZE_MAX);
            psb::Track t;
            t.variable = Find(variables_, words[1], "variable");
            if (words[2] != "loop" && words[2] != "once") {
                Fail("a track is loop or once");
            }
            t.flags = words[2] == "loop" ? psb::kTrackLoop : 0;
            Room(doc_.tracks.size(), 1, psb::kMaxTracks, "tracks");
            Room(doc_.keys.size(), words.size() - 3, psb::kMaxKeys, "keys");
            // All tracks share one key table and each owns a run of it. With 5 keys stored, a
            // track of 3 gets firstKey 5 and keyCount 3, and the next track starts at 8.
            t.firstKey = static_cast<uint32_t>(doc_.keys.size());
            for (size_t i = 3; i < words.size(); ++i) {
                // "10:0.5" splits into frame 10 and value 0.5. A missing half, as in "10:",
                // reaches Number as an empty word and is refused there.
                const size_t colon = words[i].find(':');
                if (colon == std::string::npos) {
                    Fail("a key is FRAME:VALUE");
                }
                const psb::Key k{Number(words[i].substr(0, colon)),
                                 Number(words[i].substr(colon + 1))};
                // At i == 3 the table is empty or ends with another track's key, so the order test
                // starts at the second key. Two keys on the same frame are allowed.
                if (k.frame < 0.0f || (i > 3 && k.frame < doc_.keys.back().frame)) {
                    Fail("key frames start at 0 or later and never go back");
                }
                doc_.keys.push_back(k);
            }
            t.keyCount = static_cast<uint32_t>(words.size() - 3);
            // Frames never go back, so the last key has the highest one and testing it is enough:
            // a loop of just "0:1" is refused, "0:1 30:0" passes.
            if (t.flags == psb::kTrackLoop && !(doc_.keys.back().frame > 0.0f)) {
                Fail("a looping track ends after frame 0");
            }
            doc_.tracks.push_back(t);
        } else {
            Fail("unknown keyword \"" + key + "\"");
        }
    }

    // Refers to the builder's own document, so it is valid only while the builder lives.
    psb::Document& Doc() { return doc_; }

private:
    // Never returns, so the code after a failed check can rely on what was checked.
    [[noreturn]] void Fail(const std::string& message) const { throw BuildError{line_, message}; }

    // Both limits count the keyword, but the message does not: "centre" with limits 3 and 3 is
    // said to take 2 values. Any max other than min reads as "or more", which suits the calls that
    // pass SIZE_MAX.
    void Expect(const std::vector<std::string>& words, size_t min, size_t max) const {
        if (words.size() < min || words.size() > max) {
            Fail("\"" + words[0] + "\" takes " + std::to_string(min - 1) +
                 (max == min ? "" : " or more") + " values");
        }
    }

    // A table of the format holds at most `cap` records.
    void Room(size_t have, size_t adding, uint32_t cap, const char* what) const {
        if (have + adding > cap) {
            Fail("more than " + std::to_string(cap) + " " + what + " in one character");
        }
    }

    // The whole word must be a number, so "1.5x", "+1" and an empty word fail. from_chars ignores
    // the locale but does accept "inf" and "nan", hence the isfinite test.
    float Number(const std::string& word) const {
        float v = 0.0f;
        const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
        if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(v)) {
            Fail("\"" + word + "\" is not a number");
        }
        return v;
    }

    // Folds A to Z only; other bytes, including those of UTF-8 letters, must match exactly. Sizes
    // are compared first because std::equal reads as many characters of b as a has.
    static bool SameIgnoringCase(std::string_view a, std::string_view b) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(),
                          [&](char x, char y) { return fold(x) == fold(y); });
    }

    std::string Name(const std::string& word, uint32_t field,
                     const std::map<std::string, uint32_t>& taken, const char* what,
                     bool caseMatters) const {
        if (word.find('\0') != std::string::npos) {
            Fail(std::string(what) + " name holds a NUL byte, which would end it in the file");
        }
        // The field also holds the ending NUL, so a field of 16 bytes takes a name of at most 15.
        // Bytes are counted, not characters.
        if (word.size() >= field) {
            Fail(std::string(what) + " name \"" + word + "\" is longer than " +
                 std::to_string(field - 1) + " bytes");
        }
        // The player finds variables by name ignoring ASCII case, and so does the validator.
        for (const auto& entry : taken) {
            if (caseMatters ? entry.first == word : SameIgnoringCase(entry.first, word)) {
                Fail("duplicate " + std::string(what) + " name \"" + word + "\"");
            }
        }
        // Applies to parts too, and ignores case even when caseMatters is true.
        if (SameIgnoringCase(word, psb::kLayerAlphaName)) {
            Fail("\"layer_alpha\" is every player's own variable");
        }
        return word;
    }

    // The maps hold only what earlier lines declared, so a forward reference fails here.
    uint32_t Find(const std::map<std::string, uint32_t>& names, const std::string& word,
                  const char* what) const {
        const auto it = names.find(word);
        if (it == names.end()) {
            Fail(std::string("no earlier ") + what + " \"" + word + "\"");
        }
        return it->second;
    }

    void PartLine(const std::vector<std::string>& words) {
        Expect(words, 9, SIZE_MAX);
        psb::Part p;
        p.name = Name(words[1], psb::kPartNameSize, parts_, "part", true);
        // The part's own name is not registered until the end of this method, so it cannot be its
        // own parent. Parents therefore always have a lower index than their children, and no
        // cycle can form. A part named "-" could not be used as a parent.
        p.parent = words[2] == "-" ? -1 : static_cast<int32_t>(Find(parts_, words[2], "part"));
        p.x = Number(words[3]);
        p.y = Number(words[4]);
        p.opacity = Number(words[5]);
        const float pivotX = Number(words[6]);
        const float pivotY = Number(words[7]);
        const float frame = Number(words[8]);
        p.firstPicture = static_cast<uint32_t>(doc_.pictures.size());
        p.pictureCount = static_cast<uint32_t>(words.size() - 9);
        // Tested as a float, so a negative or huge value never reaches the cast below. With 3
        // pictures 0, 1 and 2 pass while 3 and 1.5 fail; a part without pictures must give 0.
        if (frame < 0.0f || frame != std::floor(frame) ||
            (p.pictureCount == 0 ? frame != 0.0f : frame >= static_cast<float>(p.pictureCount))) {
            Fail("FRAME must be one of the part's pictures (from 0)");
        }
        p.defaultFrame = static_cast<uint32_t>(frame);
        Room(doc_.parts.size(), 1, psb::kMaxParts, "parts");
        // Comes before the loop so that a list that is too long fails without decoding a PNG.
        Room(doc_.pictures.size(), p.pictureCount, psb::kMaxPictures, "pictures");
        for (size_t i = 9; i < words.size(); ++i) {
            doc_.pictures.push_back(ReadPicture(words[i], pivotX, pivotY));
            // Counts the stored size, border included: a 2 x 2 PNG adds 4 * 4 * 4 = 64 bytes. The
            // total runs over all parts, and testing it after each picture stops the build at the
            // first one past the limit.
            pixelBytes_ += doc_.pictures.back().pixels.size();
            if (pixelBytes_ > psb::kMaxPixelBytes) {
                Fail("the pictures come to more than " + std::to_string(psb::kMaxPixelBytes) +
                     " bytes of pixels, more than one character holds");
            }
        }
        parts_[p.name] = static_cast<uint32_t>(doc_.parts.size());
        doc_.parts.push_back(p);
    }

    // The PNG as B, G, R, A with a transparent one-texel border, the pivot moved with it.
    psb::Picture ReadPicture(const std::string& file, float pivotX, float pivotY) const {
        const std::string path = pngFolder_ + "/" + file;
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        // Reads only the header, so the size can be checked before any pixel memory is allocated.
        if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
            Fail("cannot read " + path + ": " + image.message);
        }
        if (image.width > kMaxSourceSide || image.height > kMaxSourceSide) {
            png_image_free(&image);
            Fail(path + " is " + std::to_string(image.width) + " x " +
                 std::to_string(image.height) + ": at most " + std::to_string(kMaxSourceSide) +
                 " pixels a side");
        }
        // Must be set before PNG_IMAGE_SIZE, which works from it. libpng converts every kind of
        // PNG to these four 8-bit channels.
        image.format = PNG_FORMAT_BGRA;
        std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
        // A row stride of 0 means rows packed without gaps, which the copy below counts on.
        if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
            const std::string message = image.message;
            png_image_free(&image);
            Fail("cannot read " + path + ": " + message);
        }
        psb::Picture pic;
        pic.width = image.width + 2;
        pic.height = image.height + 2;
        pic.pivotX = pivotX + 1.0f;
        pic.pivotY = pivotY + 1.0f;
        // The zero fill is what makes the border transparent; the copy leaves the outer texels
        // alone.
        pic.pixels.assign(size_t{pic.width} * pic.height * 4, 0);
        // Source row y lands on row y + 1, starting at column 1. A 3 x 2 picture becomes 5 x 4,
        // and its first row starts at texel 1 * 5 + 1 = 6, byte 24.
        for (uint32_t y = 0; y < image.height; ++y) {
            std::copy_n(pixels.data() + size_t{y} * image.width * 4, size_t{image.width} * 4,
                        pic.pixels.data() + (size_t{y + 1} * pic.width + 1) * 4);
        }
        return pic;
    }

    std::string pngFolder_;
    psb::Document doc_;
    // Name to index in doc_.parts; serves both the duplicate check and Find. variables_ does the
    // same for doc_.variables.
    std::map<std::string, uint32_t> parts_;
    std::map<std::string, uint32_t> variables_;
    uint64_t pixelBytes_ = 0;
    int line_ = 0;
};

int Error(const std::string& file, int line, const std::string& message) {
    std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), line, message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: psb_build DESCRIPTION PNGFOLDER OUT.psb\n");
        return 1;
    }
    const std::string description = argv[1];
    const std::string out = argv[3];
    std::ifstream in(description, std::ios::binary);
    if (!in) {
        return Error(description, 0, "cannot open the description");
    }
    Builder builder(argv[2]);
    int number = 0;
    try {
        std::string line;
        while (std::getline(in, line)) {
            ++number;
            // A '#' starts a comment even inside a word, so no name or picture file can contain
            // one.
            const size_t hash = line.find('#');
            if (hash != std::string::npos) {
                line.resize(hash);
            }
            std::istringstream words(line);
            std::vector<std::string> list;
            // Splitting at white space also drops the '\r' of CRLF lines, which the binary read
            // keeps. There is no quoting, so names cannot hold spaces.
            for (std::string w; words >> w;) {
                list.push_back(w);
            }
            if (!list.empty()) {
                builder.Line(number, list);
            }
        }
    } catch (const BuildError& e) {
        return Error(description, e.line, e.message);
    }
    psb::Document& doc = builder.Doc();
    if (doc.parts.empty()) {
        return Error(description, number, "no part");
    }
    const std::vector<uint8_t> bytes = psb::Write(doc);
    psb::Document check;
    std::string why;
    // Reads the finished bytes back before anything is written to disk, which catches format rules
    // that the builder does not test itself. Such an error is reported at the last line read.
    if (!psb::Parse(bytes, check, &why)) {
        return Error(description, number, "the result breaks a rule of the format: " + why);
    }
    // Written beside the output and renamed over it, so OUT is never half written.
    const std::string temp = out + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        // A failed open or write leaves the stream in a failed state, so this one test covers them
        // all. The block around it closes the file before the rename.
        if (!file.flush()) {
            std::remove(temp.c_str());
            return Error(out, 0, "cannot write");
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, out, ec);
    if (ec) {
        std::remove(temp.c_str());
        return Error(out, 0, "cannot write: " + ec.message());
    }
    std::printf(
        "%s: %zu parts, %zu pictures, %zu variables, %zu bindings, %zu tracks, %zu keys, "
        "%zu bytes\n",
        out.c_str(), doc.parts.size(), doc.pictures.size(), doc.variables.size(),
        doc.bindings.size(), doc.tracks.size(), doc.keys.size(), bytes.size());
    return 0;
}
