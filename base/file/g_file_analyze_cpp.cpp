#include "base/file/g_file_analyze_cpp.h"

GFileAnalyzeCpp::GFileAnalyzeCpp() = default;
GFileAnalyzeCpp::~GFileAnalyzeCpp() = default;

void GFileAnalyzeCpp::SkipComments() {
    while (m_cursor + 1 < m_size && m_buffer[m_cursor] == '/') {
        const uint8_t kind = m_buffer[m_cursor + 1];
        if (kind == '/') {
            m_cursor += 2;
            while (!AtEnd() && m_buffer[m_cursor] != 0) {
                const bool lineEnd = m_buffer[m_cursor] == '\n';
                Advance();
                if (lineEnd) {
                    break;
                }
            }
        } else if (kind == '*') {
            m_cursor += 2;
            while (!AtEnd() && m_buffer[m_cursor] != 0) {
                if (m_buffer[m_cursor] == '*' && m_cursor + 1 < m_size &&
                    m_buffer[m_cursor + 1] == '/') {
                    m_cursor += 2;
                    break;
                }
                Advance();
            }
        } else {
            return;
        }
    }
}

void GFileAnalyzeCpp::SkipSeparators(const SeparatorSet& separators) {
    for (;;) {
        SkipComments();
        if (AtEnd() || !separators.Has(m_buffer[m_cursor])) {
            return;
        }
        Advance();
    }
}

void GFileAnalyzeCpp::ReadQuoted(std::span<char> dst, bool split) {
    m_tokenQuoted = true;
    ++m_cursor;  // the opening quote
    const uint32_t start = m_cursor;
    TokenSink sink(dst);
    while (!AtEnd() && m_buffer[m_cursor] != '"' && m_buffer[m_cursor] != 0) {
        if (split && sink.IsFull()) {
            // The rest is read as further tokens, starting on a whole character: a lead byte
            // that lost its second byte goes back to the text (it is never an LF).
            m_cursor = start + static_cast<uint32_t>(sink.KeepWholeCharacters());
            sink.Finish();
            return;
        }
        sink.Put(m_buffer[m_cursor]);
        Advance();
    }
    if (!AtEnd() && m_buffer[m_cursor] == '"') {
        ++m_cursor;  // the closing quote
    }
    m_tokenCut = sink.Finish();
}

void GFileAnalyzeCpp::ReadWithRules(const SeparatorSet& separators, std::span<char> dst,
                                    bool splitQuoted) {
    TokenSink sink(dst);
    bool taken = false;
    for (;;) {
        // Bytes that end no token, start no comment or quote and pass no line go in one copy.
        uint32_t end = m_cursor;
        while (end < m_size) {
            const uint8_t b = m_buffer[end];
            if (separators.Has(b) || b == '"' || b == '/' || b == '\n') {
                break;
            }
            ++end;
        }
        if (end != m_cursor) {
            sink.PutRun(m_buffer.get() + m_cursor, end - m_cursor);
            m_cursor = end;
            taken = true;
        }
        SkipComments();
        if (AtEnd()) {
            break;
        }
        const uint8_t byte = m_buffer[m_cursor];
        if (byte == '"') {
            if (!taken) {
                ReadQuoted(dst, splitQuoted);
                return;
            }
            break;  // the quote starts the next token
        }
        if (separators.Has(byte)) {
            break;
        }
        sink.Put(byte);
        taken = true;
        Advance();
    }
    m_tokenCut = sink.Finish();
}

void GFileAnalyzeCpp::ReadToken(const SeparatorSet& separators, std::span<char> dst) {
    ReadWithRules(separators, dst, false);
}

void GFileAnalyzeCpp::ReadTokenBounded(const SeparatorSet& separators, std::span<char> dst) {
    ReadWithRules(separators, dst, true);
}
