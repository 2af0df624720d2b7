// GFileAnalyze: a whole text file in memory read as a stream of tokens split at separator bytes,
// with a count of the lines passed. GFileAnalyzeCpp (g_file_analyze_cpp.h) adds the comment, quote
// and number rules of the scenario, define and lip-sync sources; the scenario loader reads source
// lines for the developer window with a plain GFileAnalyze whose only separator is LF.
//
// Fill it with Load or with any in-memory read of GFileMem (a pack entry, a test buffer), move it
// with GFileMem::Seek and SetLine. Reads are byte-wise and locale-free.
//
// Destinations are spans: a token keeps at most size() - 1 bytes and is always NUL-terminated;
// an empty span gives FILE_NULL_ARGUMENT and is not written. A token too long for its span is cut
// to its longest prefix of whole CP932 characters, the cursor still passes the whole token (so
// the next token and the line count are those of an unbounded read) and TokenWasCut() is true
// until the next read. A failed read (FILE_END, FILE_NOT_READY) leaves "" in the destination.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "base/file/g_file_mem.h"

class GFileAnalyze : public GFileMem {
public:
    // Separators CR, LF, TAB, space and comma. The NUL byte is always a separator as well.
    static constexpr std::string_view kDefaultSeparators = "\r\n\t ,";

    // Line 0, no text, the default separators (held without an allocation).
    GFileAnalyze();
    ~GFileAnalyze() override;

    // Line 0, cursor 0, then the whole file (GFileMem::LoadFromFile).
    virtual FileResult Load(const char* path);
    // FILE_NULL_ARGUMENT for null; FILE_NO_MEMORY when the copy cannot be made (the tokeniser
    // then has no set and reads give FILE_NOT_READY).
    virtual FileResult SetSeparators(const char* text);
    virtual FileResult SetDefaultSeparators();

    // 0 with the next token in dst; FILE_NULL_ARGUMENT for an empty span; FILE_NOT_READY without
    // text or separator set; FILE_END at the end of the text. A NUL byte at the cursor ends the
    // text for good: the cursor moves to the end (the line count stays). A NUL reached while
    // skipping separators is passed like any separator.
    virtual FileResult NextToken(std::span<char> dst);
    // As NextToken, except that a quoted token longer than the span is split rather than cut:
    // the destination gets its first whole characters and the cursor stays on the first byte
    // that did not fit, so the rest is read as further tokens. No cut is reported for a split.
    virtual FileResult NextTokenBounded(std::span<char> dst);

    // LF bytes the cursor has moved past since the load (a message shows it plus 1).
    virtual int32_t GetLine() const;
    virtual void SetLine(int32_t line);

    // The last read cut a token to fit its destination.
    bool TokenWasCut() const { return tokenCut_; }
    // The last token read was a double-quoted one (always false for the base rules).
    bool LastTokenWasQuoted() const { return tokenQuoted_; }

protected:
    // The bytes of a separator text, NUL always among them, as a table: the readers test every
    // byte of the source against it.
    class SeparatorSet {
    public:
        explicit SeparatorSet(std::string_view separators) {
            bits_[0] = true;
            for (char c : separators) {
                bits_[static_cast<uint8_t>(c)] = true;
            }
        }
        bool Has(uint8_t byte) const { return bits_[byte]; }

    private:
        std::array<bool, 256> bits_{};
    };

    // The steps of a token read against the current separators. The token steps store into dst
    // (never empty) and NUL-terminate it.
    virtual void SkipSeparators(const SeparatorSet& separators);
    virtual void ReadTokenBounded(const SeparatorSet& separators, std::span<char> dst);
    virtual void ReadToken(const SeparatorSet& separators, std::span<char> dst);

    // Moves the cursor one byte on, counting an LF.
    void Advance() {
        if (buffer_[cursor_] == '\n') {
            ++line_;
        }
        ++cursor_;
    }
    bool AtEnd() const { return cursor_ >= size_; }

    // Collects the bytes of one token into a span: keeps what fits, remembers whether more came,
    // and ends on a whole CP932 character when it was cut.
    class TokenSink {
    public:
        explicit TokenSink(std::span<char> dst) : dst_(dst) {}
        void Put(uint8_t byte) {
            if (IsFull()) {
                overflow_ = true;
                return;
            }
            dst_[used_++] = static_cast<char>(byte);
        }
        // Put for each of n bytes, in one copy.
        void PutRun(const uint8_t* bytes, size_t n) {
            const size_t room = dst_.size() - 1 - used_;
            if (n > room) {
                overflow_ = true;
                n = room;
            }
            std::memcpy(dst_.data() + used_, bytes, n);
            used_ += n;
        }
        bool IsFull() const { return used_ + 1 >= dst_.size(); }
        // NUL-terminates and trims a cut token; returns true when bytes were dropped.
        bool Finish();
        // Drops a lead byte at the end of the kept bytes that lost its second byte; returns the
        // bytes kept.
        size_t KeepWholeCharacters();
        size_t Used() const { return used_; }

    private:
        std::span<char> dst_;
        size_t used_ = 0;
        bool overflow_ = false;
    };

    int32_t line_ = 0;
    bool tokenCut_ = false;
    bool tokenQuoted_ = false;

private:
    FileResult NextTokenWith(std::span<char> dst, bool bounded);

    std::unique_ptr<char[]> ownedSeparators_;
    std::string_view separators_ = kDefaultSeparators;
    SeparatorSet separatorSet_{kDefaultSeparators};
    bool hasSeparators_ = true;
};
