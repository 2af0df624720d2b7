// GFilePack: building and writing an archive (the tools' side).
#include <cstring>
#include <new>

#include "base/file/g_file_pack.h"
#include "platform/text/cp932_path.h"

namespace {

// Builds a pack archive in two phases. After BeginBuild, each Add method appends an entry whose
// offset follows the previous one, keeping either a copy of the data or the path of its source
// file. BeginWrite then writes the complete header and moves the state from building to writing,
// after which WriteNextEntry appends the data one entry at a time in table order. state_ enforces
// this order, and writeIndex_ records how many entries have reached the file. WriteAll runs the
// second phase in one call.
std::unique_ptr<char[]> CopyText(const char* text) {
    const size_t n = std::strlen(text) + 1;
    std::unique_ptr<char[]> copy(new (std::nothrow) char[n]);
    if (copy) {
        std::memcpy(copy.get(), text, n);
    }
    return copy;
}

}  // namespace

FileResult GFilePack::BeginBuild(uint32_t count) {
    if (FileResult r = AllocTable(count); r != FILE_OK) {
        return r;
    }
    // Must follow AllocTable, which sets the state to idle. The count is only a starting capacity:
    // after BeginBuild(2) a third entry grows the tables to 102 slots.
    state_ = kBuilding;
    return FILE_OK;
}

// Makes room without claiming it, since count_ does not change. The Add methods can therefore call
// it early, to fail before any copying or file access, and AddEntryRecord can call it again.
FileResult GFilePack::ReserveOne() {
    if (state_ != kBuilding) {
        return FILE_WRONG_STATE;
    }
    if (!entries_) {
        return FILE_NOT_READY;
    }
    if (count_ >= capacity_) {
        return GrowTable(kGrowStep);
    }
    return FILE_OK;
}

FileResult GFilePack::AddEntryRecord(const char* name, uint32_t key, uint32_t size) {
    if (name == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    // The limit includes the terminator, so the longest accepted name has 259 bytes, the same
    // bound ReadHeader applies.
    if (std::strlen(name) >= PackFile::kNameLimit) {
        return FILE_BUFFER_TOO_SMALL;
    }
    if (FileResult r = ReserveOne(); r != FILE_OK) {
        return r;
    }
    // Entries lie back to back: sizes 10, 5 and 7 get offsets 0, 10 and 15. `last` may be taken
    // only after ReserveOne, because growing replaces entries_.
    uint64_t offset = 0;
    if (count_ > 0) {
        const PackEntry& last = entries_[count_ - 1];
        offset = uint64_t{last.offset} + last.size;
    }
    // Offsets are 32-bit: the data area, and later the header before it, must fit below 4 GB.
    if (offset + size > UINT32_MAX) {
        return FILE_NO_MEMORY;
    }
    std::unique_ptr<char[]> copy = CopyText(name);
    if (!copy) {
        return FILE_NO_MEMORY;
    }
    // Every failure has returned by now, so a refused entry leaves no trace in the tables. The raw
    // pointer stays valid because moving the unique_ptr does not move the text.
    names_[count_] = copy.get();
    nameStore_[count_] = std::move(copy);
    entries_[count_] = PackEntry{key, static_cast<uint32_t>(offset), size};
    ++count_;
    return FILE_OK;
}

FileResult GFilePack::AddFromMemory(const char* name, const GFileMem* data, uint32_t key) {
    if (FileResult r = ReserveOne(); r != FILE_OK) {
        return r;
    }
    if (data == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    auto copy = std::unique_ptr<GFileMem>(new (std::nothrow) GFileMem);
    if (!copy) {
        return FILE_NO_MEMORY;
    }
    const uint32_t size = data->GetBufferSize();
    // An empty buffer skips the allocation and the copy but still becomes an entry, with size 0.
    if (size != 0) {
        if (copy->Alloc(size) != FILE_OK || copy->GetBufferSize() != size) {
            return FILE_NO_MEMORY;
        }
        std::memcpy(copy->GetBuffer(), data->GetBuffer(), size);
    }
    // Taken before AddEntryRecord, which advances count_. The copy is stored only once the record
    // exists; on failure it is freed on return.
    const int32_t slot = count_;
    if (FileResult r = AddEntryRecord(name, key, size); r != FILE_OK) {
        return r;
    }
    copies_[slot] = std::move(copy);
    return FILE_OK;
}

FileResult GFilePack::AddFromMemoryNoKey(const char* name, const GFileMem* data) {
    return AddFromMemory(name, data, 0);
}

FileResult GFilePack::AddFromFile(const char* path, uint32_t key) {
    if (FileResult r = ReserveOne(); r != FILE_OK) {
        return r;
    }
    if (path == nullptr) {
        return FILE_NULL_ARGUMENT;
    }
    // A byte search for '\' would cut names whose second byte is 0x5C ("ソ", "表").
    const char* separator = plat::FindLastPathSeparator(path);
    // For "bgm/a.dat" the entry is named "a.dat", while the full path is kept in sources_ so that
    // the file can be found again when writing.
    const char* name = separator != nullptr ? separator + 1 : path;
    if (FileResult r = OpenRead(path); r != FILE_OK) {
        return r;
    }
    // The file is opened only to measure it. This uses the pack's own file handle, so it is closed
    // again before going on.
    const uint32_t size = GetSize();
    Close();
    std::unique_ptr<char[]> source = CopyText(path);
    if (!source) {
        return FILE_NO_MEMORY;
    }
    const int32_t slot = count_;
    if (FileResult r = AddEntryRecord(name, key, size); r != FILE_OK) {
        return r;
    }
    sources_[slot] = std::move(source);
    return FILE_OK;
}

FileResult GFilePack::AddFromFileNoKey(const char* path) {
    return AddFromFile(path, 0);
}

FileResult GFilePack::BeginWrite(const char* path) {
    if (state_ != kBuilding) {
        return FILE_WRONG_STATE;
    }
    if (count_ == 0) {
        return FILE_NOT_READY;
    }
    if (FileResult r = SetPath(path); r != FILE_OK) {
        return r;
    }
    if (FileResult r = WriteHeader(); r != FILE_OK) {
        return r;
    }
    writeIndex_ = 0;
    // Reached only with the header on disk. After a failure the state is still building, so
    // BeginWrite can be tried again, perhaps with another path.
    state_ = kWriting;
    return FILE_OK;
}

FileResult GFilePack::WriteHeader() {
    if (!path_) {
        return FILE_OPEN_FAILED;
    }
    const uint32_t count = static_cast<uint32_t>(count_);
    uint64_t namesSize = 0;
    for (uint32_t i = 0; i < count; ++i) {
        namesSize += std::strlen(names_[i]) + 1;
    }
    // The data begins after the count, the records and the names. For the names "a" and "bc" that
    // is the count field plus 24 bytes of records plus 5 bytes of names.
    const uint64_t dataStart = PackFile::NameTableOffset(count) + namesSize;
    // Needs at least one entry, which BeginWrite has ensured. As the entries are contiguous,
    // checking the end of the last one covers the offsets of them all.
    const PackEntry& last = entries_[count - 1];
    if (dataStart + last.offset + last.size > UINT32_MAX) {
        return FILE_NO_MEMORY;
    }
    const uint32_t headerSize = static_cast<uint32_t>(dataStart);
    std::unique_ptr<uint8_t[]> header(new (std::nothrow) uint8_t[headerSize]);
    if (!header) {
        return FILE_NO_MEMORY;
    }
    // Count, records with absolute offsets, then the names: the whole header in one write.
    PackFile::StoreU32(header.get(), count);
    uint8_t* at = header.get() + PackFile::kCountSize;
    for (uint32_t i = 0; i < count; ++i) {
        // Works on a copy so that entries_ keeps its relative offsets until the file is written.
        PackEntry absolute = entries_[i];
        absolute.offset += headerSize;
        absolute.Store(std::span<uint8_t, PackEntry::kRecordSize>(at, PackEntry::kRecordSize));
        at += PackEntry::kRecordSize;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const size_t n = std::strlen(names_[i]) + 1;
        std::memcpy(at, names_[i], n);
        at += n;
    }
    // The file is created only after the header is complete in memory, so running out of memory
    // does not touch an existing file at the path.
    if (FileResult r = CreateWrite(path_.get()); r != FILE_OK) {
        return r;
    }
    FileResult r = Write(header.get(), headerSize);
    if (r == FILE_OK && static_cast<uint32_t>(GetPosition()) != headerSize) {
        r = FILE_IO_FAILED;
    }
    const FileResult closed = Close();
    if (r != FILE_OK || closed != FILE_OK) {
        return r != FILE_OK ? r : closed;
    }
    // Done only after a successful write and close. Doing it earlier would make a retry after a
    // failure add the header size twice.
    for (uint32_t i = 0; i < count; ++i) {
        entries_[i].offset += headerSize;
    }
    return FILE_OK;
}

FileResult GFilePack::WriteNextEntry(int32_t* index, int32_t* percent) {
    if (state_ != kWriting) {
        return FILE_WRONG_STATE;
    }
    if (writeIndex_ >= count_) {
        return FILE_ALL_WRITTEN;
    }
    const int32_t i = writeIndex_;
    const PackEntry& entry = entries_[i];
    // The data of a file entry is read now; it must still be what AddFromFile measured.
    GFileMem loaded;
    const GFileMem* data = copies_[i].get();
    if (data == nullptr && sources_[i]) {
        FileResult r = loaded.LoadFromFile(sources_[i].get(), 0);
        if (r == FILE_NULL_ARGUMENT && entry.size == 0) {
            r = FILE_OK;  // an empty file is an empty entry
        }
        if (r != FILE_OK) {
            return r;
        }
        data = &loaded;
    }
    const uint32_t size = data != nullptr ? data->GetBufferSize() : 0;
    // Checked before the archive is opened, so a source that changed size adds nothing to it.
    if (size != entry.size) {
        return FILE_IO_FAILED;
    }
    if (FileResult r = OpenAlways(path_.get()); r != FILE_OK) {
        return r;
    }
    FileResult r = SeekToEnd();
    // Also stops a retry after a partial write: the file then ends beyond entry.offset, and
    // appending again would shift the data.
    if (r == FILE_OK && static_cast<uint32_t>(GetPosition()) != entry.offset) {
        r = FILE_IO_FAILED;  // the archive does not end where this entry begins
    }
    if (r == FILE_OK && size != 0) {
        r = Write(data->GetBuffer(), size);
        if (r == FILE_OK && static_cast<uint32_t>(GetPosition()) != entry.offset + size) {
            r = FILE_IO_FAILED;
        }
    }
    const FileResult closed = Close();
    if (r != FILE_OK || closed != FILE_OK) {
        return r != FILE_OK ? r : closed;
    }
    // Advances only after the close succeeded, so a failed call leaves the same entry next in
    // line. The reported index is a count: 1 after the first entry.
    ++writeIndex_;
    if (index != nullptr) {
        *index = writeIndex_;
    }
    // Multiplied in 64 bits, since the product would overflow 32 bits beyond 21,474,836 entries.
    // One of 3 entries gives 33, all 3 give 100.
    if (percent != nullptr) {
        *percent = static_cast<int32_t>(int64_t{writeIndex_} * 100 / count_);
    }
    return FILE_OK;
}

FileResult GFilePack::WriteAll(const char* path) {
    if (FileResult r = BeginWrite(path); r != FILE_OK) {
        return r;
    }
    // Ends because each success advances writeIndex_ towards count_. The state stays at writing
    // afterwards, so another archive needs a new BeginBuild.
    for (;;) {
        const FileResult r = WriteNextEntry(nullptr, nullptr);
        if (r == FILE_ALL_WRITTEN) {
            return FILE_OK;
        }
        if (r != FILE_OK) {
            return r;
        }
    }
}
