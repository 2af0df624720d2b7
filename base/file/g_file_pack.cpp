// GFilePack: tables, opening and the reading side. The builder is in g_file_pack_build.cpp.
#include "base/file/g_file_pack.h"

#include <cstring>
#include <new>

#include "platform/text/cp932.h"

// Opens a pack archive and serves its entries by name or key. Open empties the object, then
// ReadHeader checks the count, records and names and fills parallel tables in which one index
// means the same entry. The lookups turn a name or key into that index, and the reads use the
// entry's offset and size to fetch its data from the file. They all depend on count_, which stays
// 0 until the whole header has been accepted. GFilePackWaveCheck adds a cursor that walks the
// names.
GFilePack::GFilePack() = default;
// Reset is virtual, but a call from a destructor runs this class's version, so an override in a
// derived class is not reached from here.
GFilePack::~GFilePack() {
    Reset();
}

// Leaves state_ alone, which is why Reset and AllocTable set it themselves. Names handed out
// earlier point into nameStore_ or nameBlock_ and dangle after this call.
void GFilePack::Clear() {
    copies_.reset();
    sources_.reset();
    nameStore_.reset();
    names_.reset();
    entries_.reset();
    nameBlock_.reset();
    capacity_ = 0;
    count_ = 0;
    writeIndex_ = 0;
}

FileResult GFilePack::ResizeTables(uint32_t capacity) {
    std::unique_ptr<std::unique_ptr<GFileMem>[]> copies(new (std::nothrow)
                                                            std::unique_ptr<GFileMem>[capacity]);
    std::unique_ptr<std::unique_ptr<char[]>[]> sources(new (std::nothrow)
                                                           std::unique_ptr<char[]>[capacity]);
    std::unique_ptr<std::unique_ptr<char[]>[]> nameStore(new (std::nothrow)
                                                             std::unique_ptr<char[]>[capacity]);
    std::unique_ptr<const char*[]> names(new (std::nothrow) const char*[capacity]());
    std::unique_ptr<PackEntry[]> entries(new (std::nothrow) PackEntry[capacity]);
    // All five allocations are checked before anything is moved, so running out of memory leaves
    // the old tables whole.
    if (!copies || !sources || !nameStore || !names || !entries) {
        return FILE_NO_MEMORY;
    }
    // Moving a unique_ptr leaves the text at its address, so the copied names_ pointers stay
    // valid. After Clear count_ is 0, and the loop never touches the old tables, which are null
    // then.
    for (int32_t i = 0; i < count_; ++i) {
        copies[i] = std::move(copies_[i]);
        sources[i] = std::move(sources_[i]);
        nameStore[i] = std::move(nameStore_[i]);
        names[i] = names_[i];
        entries[i] = entries_[i];
    }
    copies_ = std::move(copies);
    sources_ = std::move(sources);
    nameStore_ = std::move(nameStore);
    names_ = std::move(names);
    entries_ = std::move(entries);
    capacity_ = static_cast<int32_t>(capacity);
    return FILE_OK;
}

FileResult GFilePack::AllocTable(uint32_t count) {
    if (count == 0) {
        return FILE_ZERO_LENGTH;
    }
    // A count of 0 has already returned with the old tables kept. From here on they are gone, even
    // if the new allocation fails.
    Clear();
    state_ = kIdle;
    if (count > INT32_MAX) {
        return FILE_NO_MEMORY;
    }
    return ResizeTables(count);
}

FileResult GFilePack::GrowTable(uint32_t count) {
    if (count == 0) {
        return FILE_ZERO_LENGTH;
    }
    if (!entries_) {
        return FILE_NOT_READY;
    }
    // Subtracting from the limit avoids the overflow that adding first could cause. A capacity of
    // 100 grown by 100 asks for 200 slots.
    if (count > static_cast<uint32_t>(INT32_MAX - capacity_)) {
        return FILE_NO_MEMORY;
    }
    return ResizeTables(static_cast<uint32_t>(capacity_) + count);
}

void GFilePack::Reset() {
    state_ = kIdle;
    Clear();
}

std::span<const char* const> GFilePack::GetEntryNames() const {
    return {names_.get(), static_cast<size_t>(count_)};
}

std::span<const PackEntry> GFilePack::GetEntries() const {
    return {entries_.get(), static_cast<size_t>(count_)};
}

FileResult GFilePack::Open(const char* path) {
    Reset();
    if (FileResult r = SetPath(path); r != FILE_OK) {
        return r;
    }
    const FileResult r = ReadHeader();
    // ReadHeader can fail with the tables already allocated and partly filled; this second Reset
    // frees them.
    if (r != FILE_OK) {
        Reset();
    }
    return r;
}

FileResult GFilePack::ReadHeader() {
    if (!path_) {
        return FILE_OPEN_FAILED;
    }
    if (FileResult r = OpenRead(path_.get()); r != FILE_OK) {
        return r;
    }
    // Every check runs against the file's real size before anything is allocated, so a damaged
    // count can neither take memory nor send a later read outside the file.
    const auto fail = [this](FileResult r) {
        Close();
        return r;
    };
    const uint64_t fileSize = GetSize();
    uint8_t countBytes[PackFile::kCountSize];
    // The position is compared as well as the result, so a read that stopped short of the full
    // count is refused.
    if (fileSize < PackFile::kCountSize || Read(countBytes, sizeof countBytes) != FILE_OK ||
        GetPosition() != static_cast<int32_t>(PackFile::kCountSize)) {
        return fail(FILE_END);
    }
    const uint32_t count = PackFile::LoadU32(countBytes);
    if (count == 0) {
        return fail(FILE_ZERO_LENGTH);
    }
    const uint64_t nameStart = PackFile::NameTableOffset(count);
    if (nameStart > fileSize) {
        return fail(FILE_END);
    }
    if (FileResult r = AllocTable(count); r != FILE_OK) {
        return fail(r);
    }

    // The records in one read.
    const uint32_t tableBytes = static_cast<uint32_t>(nameStart) - PackFile::kCountSize;
    std::unique_ptr<uint8_t[]> table(new (std::nothrow) uint8_t[tableBytes]);
    if (!table) {
        return fail(FILE_NO_MEMORY);
    }
    if (Read(table.get(), tableBytes) != FILE_OK ||
        static_cast<uint64_t>(GetPosition()) != nameStart) {
        return fail(FILE_END);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const auto record =
            std::span<const uint8_t, PackEntry::kRecordSize>(table.get() + i * 12, 12);
        entries_[i] = PackEntry::Load(record);
        // The sum is taken in 64 bits because it could wrap in 32: offset 0xFFFFFFF0 with size
        // 0x20 would come out as 0x10 and pass. An entry that ends exactly at the end of the file
        // is accepted.
        if (uint64_t{entries_[i].offset} + entries_[i].size > fileSize) {
            return fail(FILE_END);
        }
    }
    table.reset();

    // The names in one read of what they can span at most: count x 260 bytes, or the rest of
    // the file when that is shorter.
    const uint64_t rest = fileSize - nameStart;
    const uint64_t most = uint64_t{count} * PackFile::kNameLimit;
    const uint32_t span = static_cast<uint32_t>(rest < most ? rest : most);
    if (span == 0) {
        return fail(FILE_END);
    }
    std::unique_ptr<char[]> area(new (std::nothrow) char[span]);
    if (!area) {
        return fail(FILE_NO_MEMORY);
    }
    if (Read(area.get(), span) != FILE_OK ||
        static_cast<uint64_t>(GetPosition()) != nameStart + span) {
        return fail(FILE_END);
    }
    // This pass only proves that count terminated names exist and measures them. The names "a" and
    // "bc" move `at` from 0 to 2 to 5, and 5 bytes are then kept. If the span is used up too
    // early, bound is 0, memchr finds nothing and the open fails.
    uint32_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t left = span - at;
        const uint32_t bound = left < PackFile::kNameLimit ? left : PackFile::kNameLimit;
        const void* nul = std::memchr(area.get() + at, 0, bound);
        if (nul == nullptr) {
            // Runs to the end of the file, or past 259 bytes.
            return fail(FILE_END);
        }
        at = static_cast<uint32_t>(static_cast<const char*>(nul) - area.get()) + 1;
    }
    // Keep exactly the name table, in one block.
    nameBlock_.reset(new (std::nothrow) char[at]);
    if (!nameBlock_) {
        return fail(FILE_NO_MEMORY);
    }
    std::memcpy(nameBlock_.get(), area.get(), at);
    const char* name = nameBlock_.get();
    // strlen needs no bound here, because the pass above found a terminator for each of the count
    // names within the copied bytes.
    for (uint32_t i = 0; i < count; ++i) {
        names_[i] = name;
        name += std::strlen(name) + 1;
    }
    // Set last on purpose: AllocTable left count_ at 0, so no lookup can see a half-filled table
    // if an earlier step fails.
    count_ = static_cast<int32_t>(count);
    return Close();
}

// A linear scan in entry order, so the first of several names that differ only in case wins and
// the later ones can be reached only by key or index.
int32_t GFilePack::FindName(const char* name) const {
    if (name == nullptr) {
        return -1;
    }
    for (int32_t i = 0; i < count_; ++i) {
        if (names_[i] != nullptr && plat::lstrcmpiA(names_[i], name) == 0) {
            return i;
        }
    }
    return -1;
}

// Entries added without a key are stored with key 0, so looking up 0 finds the first of those
// rather than nothing.
int32_t GFilePack::FindKey(uint32_t key) const {
    for (int32_t i = 0; i < count_; ++i) {
        if (entries_[i].key == key) {
            return i;
        }
    }
    return -1;
}

// Accepts the -1 of FindName and FindKey and turns it into null, so callers can chain the calls.
// The pointer goes into entries_ and does not survive a resize or Clear.
const PackEntry* GFilePack::EntryAt(int32_t index) const {
    if (index < 0 || index >= count_) {
        return nullptr;
    }
    return &entries_[index];
}

FileResult GFilePack::GetEntryByName(const char* name, PackEntry* out) const {
    if (count_ == 0) {
        return FILE_PACK_EMPTY;
    }
    if (out == nullptr || name == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    const PackEntry* entry = EntryAt(FindName(name));
    if (entry == nullptr) {
        return FILE_OPEN_FAILED;
    }
    *out = *entry;
    return FILE_OK;
}

FileResult GFilePack::GetEntryByKey(uint32_t key, PackEntry* out) const {
    if (count_ == 0) {
        return FILE_PACK_EMPTY;
    }
    if (out == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    const PackEntry* entry = EntryAt(FindKey(key));
    if (entry == nullptr) {
        return FILE_OPEN_FAILED;
    }
    *out = *entry;
    return FILE_OK;
}

FileResult GFilePack::ReadEntryData(int32_t index, std::span<uint8_t> buffer) {
    const PackEntry* entry = EntryAt(index);
    if (entry == nullptr) {
        return FILE_OPEN_FAILED;
    }
    if (buffer.size() < entry->size) {
        return FILE_BUFFER_TOO_SMALL;
    }
    // Only the entry's own size is requested, even when the buffer is larger.
    return ReadBlock(buffer.data(), entry->offset, entry->size);
}

// The index must come from FindName or FindKey: only their -1 is checked, and any other result is
// already below count_.
FileResult GFilePack::ReadIntoMem(int32_t index, GFileMem* out) {
    if (index < 0) {
        return FILE_OPEN_FAILED;
    }
    const uint32_t size = entries_[index].size;
    FileResult r = out->Alloc(size);
    if (r == FILE_OK && out->GetBuffer() == nullptr) {
        r = FILE_NULL_ARGUMENT;  // an entry of size 0 gives no buffer to read into
    }
    if (r == FILE_OK) {
        // The span carries the size `out` really has, so ReadEntryData checks it against the entry
        // once more before reading.
        r = ReadEntryData(index, {out->GetBuffer(), out->GetBufferSize()});
    }
    if (r != FILE_OK) {
        // No half-filled buffer may reach a decoder.
        out->Free();
    }
    return r;
}

FileResult GFilePack::ReadIntoSpan(int32_t index, std::span<uint8_t> buffer) {
    if (index < 0) {
        return FILE_OPEN_FAILED;
    }
    if (buffer.size() < entries_[index].size) {
        return FILE_BUFFER_TOO_SMALL;
    }
    return ReadEntryData(index, buffer);
}

FileResult GFilePack::ReadByName(const char* name, GFileMem* out) {
    if (count_ == 0) {
        return FILE_NOT_READY;
    }
    if (name == nullptr || out == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    return ReadIntoMem(FindName(name), out);
}

FileResult GFilePack::ReadByKey(uint32_t key, GFileMem* out) {
    if (count_ == 0) {
        return FILE_NOT_READY;
    }
    if (out == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    return ReadIntoMem(FindKey(key), out);
}

FileResult GFilePack::ReadByNameInto(const char* name, std::span<uint8_t> buffer) {
    if (count_ == 0) {
        return FILE_NOT_READY;
    }
    // A span without storage is refused before the lookup, whatever the size of the entry.
    if (name == nullptr || buffer.data() == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    return ReadIntoSpan(FindName(name), buffer);
}

FileResult GFilePack::ReadByKeyInto(uint32_t key, std::span<uint8_t> buffer) {
    if (count_ == 0) {
        return FILE_NOT_READY;
    }
    if (buffer.data() == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    return ReadIntoSpan(FindKey(key), buffer);
}

// The offset counts from the start of the archive file, not of an entry. The entry tables are
// neither consulted nor updated.
FileResult GFilePack::WriteRaw(const void* buffer, uint32_t offset, uint32_t count) {
    return WriteBlock(buffer, offset, count);
}

FileResult GFilePack::ReadRaw(void* buffer, uint32_t offset, uint32_t count) {
    return ReadBlock(buffer, offset, count);
}

GFilePackWaveCheck::GFilePackWaveCheck() = default;
GFilePackWaveCheck::~GFilePackWaveCheck() = default;

FileResult GFilePackWaveCheck::OpenAndRewind(const char* path) {
    const FileResult r = Open(path);
    // Rewinds even when Open failed; the name list is empty then, so NextName returns null at
    // once.
    nameCursor_ = 0;
    return r;
}

// At the end the cursor stays where it is, so further calls keep returning null. The returned text
// belongs to the pack and lasts until its tables are cleared, for example by the next Open.
const char* GFilePackWaveCheck::NextName() {
    const std::span<const char* const> names = GetEntryNames();
    if (nameCursor_ < 0 || static_cast<size_t>(nameCursor_) >= names.size()) {
        return nullptr;
    }
    return names[nameCursor_++];
}
