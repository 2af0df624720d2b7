#include "base/file/g_file_analyze.h"

#include <cstring>
#include <new>

#include "base/file/g_string.h"
#include "platform/text/cp932.h"

size_t GFileAnalyze::TokenSink::KeepWholeCharacters() {
    size_t i = 0;
    while (i < m_used) {
        const size_t step = GString::IsLeadByte(static_cast<uint8_t>(m_dst[i])) ? 2 : 1;
        if (i + step > m_used) {
            break;
        }
        i += step;
    }
    m_used = i;
    return i;
}

bool GFileAnalyze::TokenSink::Finish() {
    if (m_overflow) {
        // Only a cut can leave half a character; a whole token is kept byte for byte.
        KeepWholeCharacters();
    }
    m_dst[m_used] = '\0';
    return m_overflow;
}

GFileAnalyze::GFileAnalyze() = default;
GFileAnalyze::~GFileAnalyze() = default;

FileResult GFileAnalyze::Load(const char* path) {
    m_line = 0;
    m_cursor = 0;
    FileResult r = LoadFromFile(path, 0);
    m_cursor = 0;
    return r;
}

FileResult GFileAnalyze::SetSeparators(const char* text) {
    if (text == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    m_ownedSeparators.reset();
    m_separators = {};
    m_hasSeparators = false;
    const size_t n = std::strlen(text);
    m_ownedSeparators.reset(new (std::nothrow) char[n + 1]);
    if (!m_ownedSeparators) {
        return FILE_NO_MEMORY;
    }
    std::memcpy(m_ownedSeparators.get(), text, n + 1);
    m_separators = std::string_view(m_ownedSeparators.get(), n);
    m_separatorSet = SeparatorSet(m_separators);
    m_hasSeparators = true;
    return FILE_OK;
}

FileResult GFileAnalyze::SetDefaultSeparators() {
    m_ownedSeparators.reset();
    m_separators = kDefaultSeparators;
    m_separatorSet = SeparatorSet(m_separators);
    m_hasSeparators = true;
    return FILE_OK;
}

FileResult GFileAnalyze::NextTokenWith(std::span<char> dst, bool bounded) {
    m_tokenCut = false;
    m_tokenQuoted = false;
    if (dst.empty()) {
        return FILE_NULL_ARGUMENT;
    }
    dst[0] = '\0';
    if (!m_buffer || !m_hasSeparators) {
        return FILE_NOT_READY;
    }
    if (AtEnd()) {
        return FILE_END;
    }
    if (m_buffer[m_cursor] == 0) {
        // A NUL at the cursor ends the text: skip to the end so that readers looping until the
        // cursor reaches the end stop.
        m_cursor = m_size;
        return FILE_END;
    }
    SkipSeparators(m_separatorSet);
    if (AtEnd()) {
        return FILE_END;
    }
    if (m_buffer[m_cursor] == 0) {
        m_cursor = m_size;
        return FILE_END;
    }
    if (bounded) {
        ReadTokenBounded(m_separatorSet, dst);
    } else {
        ReadToken(m_separatorSet, dst);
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
    return m_line;
}
void GFileAnalyze::SetLine(int32_t line) {
    m_line = line;
}

void GFileAnalyze::SkipSeparators(const SeparatorSet& separators) {
    while (!AtEnd() && separators.Has(m_buffer[m_cursor])) {
        Advance();
    }
}

void GFileAnalyze::ReadToken(const SeparatorSet& separators, std::span<char> dst) {
    TokenSink sink(dst);
    while (!AtEnd() && !separators.Has(m_buffer[m_cursor])) {
        sink.Put(m_buffer[m_cursor]);
        Advance();
    }
    m_tokenCut = sink.Finish();
}

// Without quotes there is nothing to split: an over-long token is cut like in ReadToken.
void GFileAnalyze::ReadTokenBounded(const SeparatorSet& separators, std::span<char> dst) {
    ReadToken(separators, dst);
}
