// GFilePack: tables, opening and the reading side. The builder is in g_file_pack_build.cpp.
#include "base/file/g_file_pack.h"

#include <cstring>
#include <new>

#include "platform/text/cp932.h"

GFilePack::GFilePack() = default;
GFilePack::~GFilePack() {
    Reset();
}

void GFilePack::Clear() {
    m_copies.reset();
    m_sources.reset();
    m_nameStore.reset();
    m_names.reset();
    m_entries.reset();
    m_nameBlock.reset();
    m_capacity = 0;
    m_count = 0;
    m_writeIndex = 0;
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
    if (!copies || !sources || !nameStore || !names || !entries) {
        return FILE_NO_MEMORY;
    }
    for (int32_t i = 0; i < m_count; ++i) {
        copies[i] = std::move(m_copies[i]);
        sources[i] = std::move(m_sources[i]);
        nameStore[i] = std::move(m_nameStore[i]);
        names[i] = m_names[i];
        entries[i] = m_entries[i];
    }
    m_copies = std::move(copies);
    m_sources = std::move(sources);
    m_nameStore = std::move(nameStore);
    m_names = std::move(names);
    m_entries = std::move(entries);
    m_capacity = static_cast<int32_t>(capacity);
    return FILE_OK;
}

FileResult GFilePack::AllocTable(uint32_t count) {
    if (count == 0) {
        return FILE_ZERO_LENGTH;
    }
    Clear();
    m_state = kIdle;
    if (count > INT32_MAX) {
        return FILE_NO_MEMORY;
    }
    return ResizeTables(count);
}

FileResult GFilePack::GrowTable(uint32_t count) {
    if (count == 0) {
        return FILE_ZERO_LENGTH;
    }
    if (!m_entries) {
        return FILE_NOT_READY;
    }
    if (count > static_cast<uint32_t>(INT32_MAX - m_capacity)) {
        return FILE_NO_MEMORY;
    }
    return ResizeTables(static_cast<uint32_t>(m_capacity) + count);
}

void GFilePack::Reset() {
    m_state = kIdle;
    Clear();
}

std::span<const char* const> GFilePack::GetEntryNames() const {
    return {m_names.get(), static_cast<size_t>(m_count)};
}

std::span<const PackEntry> GFilePack::GetEntries() const {
    return {m_entries.get(), static_cast<size_t>(m_count)};
}

FileResult GFilePack::Open(const char* path) {
    Reset();
    if (FileResult r = SetPath(path); r != FILE_OK) {
        return r;
    }
    const FileResult r = ReadHeader();
    if (r != FILE_OK) {
        Reset();
    }
    return r;
}

FileResult GFilePack::ReadHeader() {
    if (!m_path) {
        return FILE_OPEN_FAILED;
    }
    if (FileResult r = OpenRead(m_path.get()); r != FILE_OK) {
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
        m_entries[i] = PackEntry::Load(record);
        if (uint64_t{m_entries[i].offset} + m_entries[i].size > fileSize) {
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
    m_nameBlock.reset(new (std::nothrow) char[at]);
    if (!m_nameBlock) {
        return fail(FILE_NO_MEMORY);
    }
    std::memcpy(m_nameBlock.get(), area.get(), at);
    const char* name = m_nameBlock.get();
    for (uint32_t i = 0; i < count; ++i) {
        m_names[i] = name;
        name += std::strlen(name) + 1;
    }
    m_count = static_cast<int32_t>(count);
    return Close();
}

int32_t GFilePack::FindName(const char* name) const {
    if (name == nullptr) {
        return -1;
    }
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_names[i] != nullptr && plat::lstrcmpiA(m_names[i], name) == 0) {
            return i;
        }
    }
    return -1;
}

int32_t GFilePack::FindKey(uint32_t key) const {
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_entries[i].key == key) {
            return i;
        }
    }
    return -1;
}

const PackEntry* GFilePack::EntryAt(int32_t index) const {
    if (index < 0 || index >= m_count) {
        return nullptr;
    }
    return &m_entries[index];
}

FileResult GFilePack::GetEntryByName(const char* name, PackEntry* out) const {
    if (m_count == 0) {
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
    if (m_count == 0) {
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
    return ReadBlock(buffer.data(), entry->offset, entry->size);
}

FileResult GFilePack::ReadIntoMem(int32_t index, GFileMem* out) {
    if (index < 0) {
        return FILE_OPEN_FAILED;
    }
    const uint32_t size = m_entries[index].size;
    FileResult r = out->Alloc(size);
    if (r == FILE_OK && out->GetBuffer() == nullptr) {
        r = FILE_NULL_ARGUMENT;  // an entry of size 0 gives no buffer to read into
    }
    if (r == FILE_OK) {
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
    if (buffer.size() < m_entries[index].size) {
        return FILE_BUFFER_TOO_SMALL;
    }
    return ReadEntryData(index, buffer);
}

FileResult GFilePack::ReadByName(const char* name, GFileMem* out) {
    if (m_count == 0) {
        return FILE_NOT_READY;
    }
    if (name == nullptr || out == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    return ReadIntoMem(FindName(name), out);
}

FileResult GFilePack::ReadByKey(uint32_t key, GFileMem* out) {
    if (m_count == 0) {
        return FILE_NOT_READY;
    }
    if (out == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    return ReadIntoMem(FindKey(key), out);
}

FileResult GFilePack::ReadByNameInto(const char* name, std::span<uint8_t> buffer) {
    if (m_count == 0) {
        return FILE_NOT_READY;
    }
    if (name == nullptr || buffer.data() == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    return ReadIntoSpan(FindName(name), buffer);
}

FileResult GFilePack::ReadByKeyInto(uint32_t key, std::span<uint8_t> buffer) {
    if (m_count == 0) {
        return FILE_NOT_READY;
    }
    if (buffer.data() == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    return ReadIntoSpan(FindKey(key), buffer);
}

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
    m_nameCursor = 0;
    return r;
}

const char* GFilePackWaveCheck::NextName() {
    const std::span<const char* const> names = GetEntryNames();
    if (m_nameCursor < 0 || static_cast<size_t>(m_nameCursor) >= names.size()) {
        return nullptr;
    }
    return names[m_nameCursor++];
}
