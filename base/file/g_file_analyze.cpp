/*
 * Cuts an in-memory text into tokens. NextToken and NextTokenBounded share NextTokenWith, which
 * clears the flags of the last read, rejects unusable states, then calls the virtual steps:
 * SkipSeparators first, then ReadToken or ReadTokenBounded. A derived class changes the token
 * rules by overriding those steps alone. They work on the shared cursor and line count, and a
 * TokenSink limits what reaches the caller's buffer.
 */
#include "base/file/g_file_analyze.h"

#include <cstring>
#include <new>

#include "base/file/g_string.h"
#include "platform/text/cp932.h"

// Walks from the first kept byte because a CP932 second byte can have the value of a lead byte, so
// looking at the last byte alone proves nothing. With four two-byte characters and an 8-byte span,
// 7 bytes are kept; the walk reaches 6, finds 6 + 2 > 7 and stops, leaving three characters.
size_t GFileAnalyze::TokenSink::KeepWholeCharacters() {
    size_t i = 0;
    while (i < used_) {
        const size_t step = GString::IsLeadByte(static_cast<uint8_t>(dst_[i])) ? 2 : 1;
        if (i + step > used_) {
            break;
        }
        i += step;
    }
    used_ = i;
    return i;
}

bool GFileAnalyze::TokenSink::Finish() {
    if (overflow_) {
        // Only a cut can leave half a character; a whole token is kept byte for byte.
        KeepWholeCharacters();
    }
    dst_[used_] = '\0';
    return overflow_;
}

GFileAnalyze::GFileAnalyze() = default;
GFileAnalyze::~GFileAnalyze() = default;

FileResult GFileAnalyze::Load(const char* path) {
    line_ = 0;
    cursor_ = 0;
    FileResult r = LoadFromFile(path, 0);
    // Set again whatever the load did to the cursor, so the first token read starts at byte 0.
    cursor_ = 0;
    return r;
}

FileResult GFileAnalyze::SetSeparators(const char* text) {
    if (text == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    ownedSeparators_.reset();
    // The view points into the owned copy, so it is emptied together with it and never outlives
    // the memory.
    separators_ = {};
    hasSeparators_ = false;
    const size_t n = std::strlen(text);
    ownedSeparators_.reset(new (std::nothrow) char[n + 1]);
    if (!ownedSeparators_) {
        return FILE_NO_MEMORY;
    }
    std::memcpy(ownedSeparators_.get(), text, n + 1);
    separators_ = std::string_view(ownedSeparators_.get(), n);
    // The token steps test bytes against this table, not the text, so it has to be rebuilt
    // whenever separators_ changes.
    separatorSet_ = SeparatorSet(separators_);
    hasSeparators_ = true;
    return FILE_OK;
}

FileResult GFileAnalyze::SetDefaultSeparators() {
    ownedSeparators_.reset();
    separators_ = kDefaultSeparators;
    separatorSet_ = SeparatorSet(separators_);
    hasSeparators_ = true;
    return FILE_OK;
}

FileResult GFileAnalyze::NextTokenWith(std::span<char> dst, bool bounded) {
    tokenCut_ = false;
    tokenQuoted_ = false;
    if (dst.empty()) {
        return FILE_NULL_ARGUMENT;
    }
    // Written before the checks below, so their early returns leave an empty string and not the
    // previous token.
    dst[0] = '\0';
    if (!buffer_ || !hasSeparators_) {
        return FILE_NOT_READY;
    }
    if (AtEnd()) {
        return FILE_END;
    }
    if (buffer_[cursor_] == 0) {
        // A NUL at the cursor ends the text: skip to the end so that readers looping until the
        // cursor reaches the end stop.
        cursor_ = size_;
        return FILE_END;
    }
    SkipSeparators(separatorSet_);
    if (AtEnd()) {
        return FILE_END;
    }
    if (buffer_[cursor_] == 0) {
        cursor_ = size_;
        return FILE_END;
    }
    if (bounded) {
        ReadTokenBounded(separatorSet_, dst);
    } else {
        ReadToken(separatorSet_, dst);
    }
    return FILE_OK;
}

FileResult GFileAnalyze::NextToken(std::span<char> dst) {
    return NextTokenWith(dst, false);
}

FileResult GFileAnalyze::NextTokenBounded(std::span<char> dst) {
    return NextTokenWith(dst, true);
}

int32_t GFileAnalyze::GetLine() const {
    return line_;
}
void GFileAnalyze::SetLine(int32_t line) {
    line_ = line;
}

void GFileAnalyze::SkipSeparators(const SeparatorSet& separators) {
    while (!AtEnd() && separators.Has(buffer_[cursor_])) {
        Advance();
    }
}

void GFileAnalyze::ReadToken(const SeparatorSet& separators, std::span<char> dst) {
    TokenSink sink(dst);
    // The loop runs on after the sink is full. Stopping there would make the dropped tail come
    // back as the next token.
    while (!AtEnd() && !separators.Has(buffer_[cursor_])) {
        sink.Put(buffer_[cursor_]);
        Advance();
    }
    tokenCut_ = sink.Finish();
}

// Without quotes there is nothing to split: an over-long token is cut like in ReadToken.
void GFileAnalyze::ReadTokenBounded(const SeparatorSet& separators, std::span<char> dst) {
    ReadToken(separators, dst);
}
