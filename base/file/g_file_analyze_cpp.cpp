/*
 * Adds comments and quoted tokens to the base tokeniser by overriding its three steps; the base
 * still drives each read and clears the flags beforehand. Both token steps end in ReadWithRules,
 * which hands over to ReadQuoted when a quote comes first. SkipComments runs before a token and
 * inside one, which is why a comment can join two pieces of text.
 */
#include "base/file/g_file_analyze_cpp.h"

GFileAnalyzeCpp::GFileAnalyzeCpp() = default;
GFileAnalyzeCpp::~GFileAnalyzeCpp() = default;

void GFileAnalyzeCpp::SkipComments() {
    while (cursor_ + 1 < size_ && buffer_[cursor_] == '/') {
        const uint8_t kind = buffer_[cursor_ + 1];
        if (kind == '/') {
            // Neither comment mark holds an LF, so jumping over both bytes with no Advance keeps
            // the line count right.
            cursor_ += 2;
            while (!AtEnd() && buffer_[cursor_] != 0) {
                const bool lineEnd = buffer_[cursor_] == '\n';
                Advance();
                if (lineEnd) {
                    break;
                }
            }
        } else if (kind == '*') {
            cursor_ += 2;
            while (!AtEnd() && buffer_[cursor_] != 0) {
                if (buffer_[cursor_] == '*' && cursor_ + 1 < size_ && buffer_[cursor_ + 1] == '/') {
                    cursor_ += 2;
                    break;
                }
                Advance();
            }
        } else {
            // A slash followed by another byte is ordinary text and stays for the caller to store.
            return;
        }
    }
}

void GFileAnalyzeCpp::SkipSeparators(const SeparatorSet& separators) {
    for (;;) {
        SkipComments();
        if (AtEnd() || !separators.Has(buffer_[cursor_])) {
            return;
        }
        Advance();
    }
}

void GFileAnalyzeCpp::ReadQuoted(std::span<char> dst, bool split) {
    tokenQuoted_ = true;
    ++cursor_;  // the opening quote
    const uint32_t start = cursor_;
    TokenSink sink(dst);
    while (!AtEnd() && buffer_[cursor_] != '"' && buffer_[cursor_] != 0) {
        // Tested after the loop has looked for the closing quote, so a token that exactly fills
        // the span ends normally and is not split.
        if (split && sink.IsFull()) {
            // The rest is read as further tokens, starting on a whole character: a lead byte
            // that lost its second byte goes back to the text (it is never an LF).
            cursor_ = start + static_cast<uint32_t>(sink.KeepWholeCharacters());
            sink.Finish();
            return;
        }
        sink.Put(buffer_[cursor_]);
        Advance();
    }
    if (!AtEnd() && buffer_[cursor_] == '"') {
        ++cursor_;  // the closing quote
    }
    tokenCut_ = sink.Finish();
}

void GFileAnalyzeCpp::ReadWithRules(const SeparatorSet& separators, std::span<char> dst,
                                    bool splitQuoted) {
    TokenSink sink(dst);
    bool taken = false;
    for (;;) {
        // Bytes that end no token, start no comment or quote and pass no line go in one copy.
        uint32_t end = cursor_;
        while (end < size_) {
            const uint8_t b = buffer_[end];
            // LF stops the run even when it is no separator, because PutRun counts no lines; the
            // single-byte path below passes it through Advance.
            if (separators.Has(b) || b == '"' || b == '/' || b == '\n') {
                break;
            }
            ++end;
        }
        if (end != cursor_) {
            sink.PutRun(buffer_.get() + cursor_, end - cursor_);
            cursor_ = end;
            taken = true;
        }
        SkipComments();
        if (AtEnd()) {
            break;
        }
        const uint8_t byte = buffer_[cursor_];
        if (byte == '"') {
            // Nothing has been stored yet, so ReadQuoted can start its own sink on the same span.
            if (!taken) {
                ReadQuoted(dst, splitQuoted);
                return;
            }
            break;  // the quote starts the next token
        }
        if (separators.Has(byte)) {
            break;
        }
        // Reached by a byte that stopped the run but turned out to be plain, such as the slash in
        // "a/b".
        sink.Put(byte);
        taken = true;
        Advance();
    }
    tokenCut_ = sink.Finish();
}

void GFileAnalyzeCpp::ReadToken(const SeparatorSet& separators, std::span<char> dst) {
    ReadWithRules(separators, dst, false);
}

void GFileAnalyzeCpp::ReadTokenBounded(const SeparatorSet& separators, std::span<char> dst) {
    ReadWithRules(separators, dst, true);
}
