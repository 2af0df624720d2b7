/*
 * Keeps a NUL-terminated byte string in a heap buffer it owns, with positions, lengths and
 * capacities all counted in bytes. Assign and Append grow through Reserve, which rounds the size
 * up and hands it to ReserveExact, the one place that allocates. While there is a buffer, length_
 * is below capacity_ and text_[length_] is NUL. A string may also have no buffer, after a null
 * text or a move, and the editing methods then do nothing or allocate one. The cutting methods
 * never leave half of a double-byte character at a cut they make.
 */
#include "base/file/g_string.h"

#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "platform/text/cp932.h"

namespace {

// Shared by every string of the process; nothing changes them in the engine, so no lock.
int32_t g_initialCapacity = 16;
// Reserve divides by this, so it must stay positive.
int32_t g_growthStep = 16;

int32_t LengthOf(const char* text) {
    const size_t n = std::strlen(text);
    return n > static_cast<size_t>(INT32_MAX - 1) ? -1 : static_cast<int32_t>(n);
}

}  // namespace

GString::GString() {
    ReserveExact(g_initialCapacity);
}

GString::GString(const char* text, int32_t minCapacity) {
    if (text == nullptr) {
        return;
    }
    const int32_t n = LengthOf(text);
    if (n < 0) {
        return;
    }
    // An explicit minimum is taken exactly: minCapacity 100 with a 5-byte text allocates 101
    // bytes. Without one, Reserve rounds up and leaves room to grow.
    const bool ok =
        minCapacity > 0 ? ReserveExact((minCapacity > n ? minCapacity : n) + 1) : Reserve(n + 1);
    if (ok) {
        CopyFrom(text, n);
    }
}

GString::GString(const GString& other, int32_t minCapacity)
    : GString(other.GetText(), minCapacity) {}

GString::GString(const GString& other) : GString(other.GetText(), 0) {}

// The source ends up without a buffer but stays usable: with capacity_ at 0, its next Assign or
// Append of a text allocates again.
GString::GString(GString&& other) noexcept
    : text_(std::move(other.text_)), length_(other.length_), capacity_(other.capacity_) {
    other.length_ = 0;
    other.capacity_ = 0;
}

GString& GString::operator=(const GString& other) {
    Assign(other);
    return *this;
}

GString& GString::operator=(GString&& other) noexcept {
    // A source without a buffer leaves this string as it was, just as copy assignment does.
    if (this != &other && other.text_) {
        text_ = std::move(other.text_);
        length_ = other.length_;
        capacity_ = other.capacity_;
        other.length_ = 0;
        other.capacity_ = 0;
    }
    return *this;
}

GString::~GString() = default;

// The bytes 0xA0 to 0xDF between the two ranges count as single characters; in code page 932 the
// half-width katakana lie there.
bool GString::IsLeadByte(uint8_t byte) {
    return (byte >= 0x81 && byte <= 0x9F) || byte >= 0xE0;
}

// Needs a buffer of more than n bytes. The text may be part of this same buffer, hence memmove.
bool GString::CopyFrom(const char* text, int32_t n) {
    std::memmove(text_.get(), text, static_cast<size_t>(n));
    text_[n] = '\0';
    length_ = n;
    return true;
}

bool GString::Assign(const char* text) {
    if (text == nullptr) {
        return true;
    }
    const int32_t n = LengthOf(text);
    if (n < 0) {
        return false;
    }
    // n equal to capacity_ already needs growth, because the NUL takes a byte: 16 bytes hold 15 of
    // text.
    if (n >= capacity_) {
        // The text may lie in the buffer that the growth replaces.
        const std::vector<char> copy(text, text + n);
        if (!Reserve(n + 1)) {
            return false;
        }
        return CopyFrom(copy.data(), n);
    }
    return CopyFrom(text, n);
}

bool GString::Assign(const GString& other) {
    if (&other == this || !other.text_) {
        return true;
    }
    return Assign(other.GetText());
}

bool GString::Append(const char* text) {
    if (text == nullptr) {
        return true;
    }
    const int32_t add = LengthOf(text);
    // Subtracting on the right keeps the test itself from overflowing, and the limit leaves m + 1
    // within int32_t.
    if (add < 0 || add > INT32_MAX - 1 - length_) {
        return false;
    }
    const int32_t m = length_ + add;
    if (m >= capacity_) {
        const std::vector<char> copy(text, text + add);
        if (!Reserve(m + 1)) {
            return false;
        }
        std::memcpy(text_.get() + length_, copy.data(), static_cast<size_t>(add));
    } else {
        std::memmove(text_.get() + length_, text, static_cast<size_t>(add));
    }
    text_[m] = '\0';
    length_ = m;
    return true;
}

// Returns the first character boundary at or after pos. It has to walk from the start, since a
// trail byte can have the value of a lead byte and so cannot be recognised alone. With the bytes
// 82 A0 41, pos 1 gives 2 and pos 2 gives 2.
int32_t GString::CharEndAt(int32_t pos) const {
    int32_t i = 0;
    while (i < pos) {
        // A lead byte just before the NUL is a character of its own.
        const bool pair = IsLeadByte(static_cast<uint8_t>(text_[i])) && i + 1 < length_;
        i += pair ? 2 : 1;
    }
    return i;
}

bool GString::SplitsDoubleByte(int32_t pos) const {
    if (pos <= 0 || pos > length_ || !text_) {
        return false;
    }
    return CharEndAt(pos) != pos;
}

int32_t GString::GetLength() const {
    return length_;
}

int32_t GString::GetCapacity() const {
    return capacity_;
}

const char* GString::GetText() const {
    return text_.get();
}

int32_t GString::FindString(const GString& other, int32_t start) const {
    return FindText(other.GetText(), start);
}

int32_t GString::FindText(const char* text, int32_t start) const {
    // An empty text counts as not found, whereas string_view::find would report a match at start.
    if (start < 0 || start >= length_ || !text_ || text == nullptr || text[0] == '\0') {
        return -1;
    }
    const std::string_view hay(text_.get(), static_cast<size_t>(length_));
    const size_t at = hay.find(text, static_cast<size_t>(start));
    return at == std::string_view::npos ? -1 : static_cast<int32_t>(at);
}

int32_t GString::FindChar(char byte, int32_t start) const {
    if (start < 0 || start >= length_ || !text_) {
        return -1;
    }
    const void* at = std::memchr(text_.get() + start, byte, static_cast<size_t>(length_ - start));
    return at == nullptr ? -1 : static_cast<int32_t>(static_cast<const char*>(at) - text_.get());
}

int32_t GString::CompareString(const GString& other) const {
    return CompareText(other.GetText());
}

int32_t GString::CompareText(const char* text) const {
    return plat::lstrcmpiA(GetText(), text);
}

void GString::Fill(char byte) {
    if (!text_) {
        return;
    }
    // Fills the whole capacity, not just the current length: a 16-byte buffer becomes 15
    // characters and the NUL.
    std::memset(text_.get(), byte, static_cast<size_t>(capacity_ - 1));
    text_[capacity_ - 1] = '\0';
    length_ = capacity_ - 1;
}

void GString::Truncate(int32_t pos) {
    if (!text_ || pos < 0 || pos >= length_) {
        return;
    }
    if (SplitsDoubleByte(pos)) {
        --pos;
    }
    text_[pos] = '\0';
    length_ = pos;
}

void GString::KeepRight(int32_t count) {
    if (!text_ || count < 0 || count >= length_) {
        return;
    }
    int32_t from = length_ - count;
    // The cut moves right past a split character, so the result may be one byte shorter than
    // count.
    if (SplitsDoubleByte(from)) {
        ++from;
    }
    const int32_t kept = length_ - from;
    // The extra byte carries the NUL along.
    std::memmove(text_.get(), text_.get() + from, static_cast<size_t>(kept) + 1);
    length_ = kept;
}

void GString::KeepMiddle(int32_t start, int32_t count) {
    if (count < 1) {
        return;
    }
    if (start < 0) {
        // The part of the range before the text is dropped, not shifted: start -2 with count 5
        // keeps the first 3 bytes.
        count += start;
        start = 0;
        if (count < 1) {
            return;
        }
    }
    if (!text_ || start > length_) {
        return;
    }
    // Compares with the remaining length so that start + count is only computed when it cannot
    // overflow.
    int32_t end = count > length_ - start ? length_ : start + count;
    if (SplitsDoubleByte(start)) {
        ++start;
    }
    if (SplitsDoubleByte(end)) {
        --end;
    }
    // Both ends move inwards, so a range covering just half of a double-byte character becomes
    // empty.
    const int32_t kept = end > start ? end - start : 0;
    std::memmove(text_.get(), text_.get() + start, static_cast<size_t>(kept));
    text_[kept] = '\0';
    length_ = kept;
}

bool GString::Reserve(int32_t wanted) {
    // The result is always above `wanted`. With both settings at 16, wanted 6 gives 32 and wanted
    // 32 gives 48. The 64-bit arithmetic lets the limit be tested before narrowing.
    const int64_t steps = (static_cast<int64_t>(wanted) - g_initialCapacity) / g_growthStep + 1;
    const int64_t capacity = steps * g_growthStep + g_initialCapacity;
    if (capacity > INT32_MAX) {
        return false;
    }
    return ReserveExact(static_cast<int32_t>(capacity));
}

bool GString::ReserveExact(int32_t bytes) {
    if (text_ && length_ >= bytes) {
        bytes = length_ + 1;  // never cuts the text; may shrink the buffer to fit it
    }
    if (bytes < 1) {
        bytes = 1;  // room for the NUL of an empty text
    }
    if (text_ && bytes == capacity_) {
        return true;
    }
    std::unique_ptr<char[]> fresh(new (std::nothrow) char[static_cast<size_t>(bytes)]);
    if (!fresh) {
        return false;  // the old buffer and text stay as they were
    }
    if (text_) {
        std::memcpy(fresh.get(), text_.get(), static_cast<size_t>(length_) + 1);
    } else {
        fresh[0] = '\0';
        length_ = 0;
    }
    // This frees the old buffer, so pointers obtained earlier from GetText are no longer valid.
    text_ = std::move(fresh);
    capacity_ = bytes;
    return true;
}

void GString::SetInitialCapacity(int32_t bytes) {
    if (bytes > 0) {
        g_initialCapacity = bytes;
    }
}

void GString::SetGrowthStep(int32_t bytes) {
    if (bytes > 0) {
        g_growthStep = bytes;
    }
}
