// GFilePack: the pack archive (pack_file.h). Open reads the entry table and the names into memory;
// entries are then found by name (without regard to case, the platform's CP932 comparison) or by
// key, and an entry's data is read from the file by its offset and size when it is needed, never
// kept. The archive file is open only during each call.
//
// Open checks the header against the file before it allocates anything, so a damaged archive
// fails to open (FILE_END) and no later read leaves the file. Any failed Open leaves the object
// empty: lookups then give FILE_PACK_EMPTY and reads FILE_NOT_READY, and the callers use their
// other sources.
//
// The builder side (BeginBuild, Add*, BeginWrite, WriteNextEntry, WriteAll) serves the tools.
// While building, offsets are relative to the data area; writing the header makes them absolute.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "base/file/g_file_cuter.h"
#include "base/file/g_file_mem.h"
#include "base/file/pack_file.h"

class GFilePack : public GFileCuter {
public:
    enum State : int32_t { kIdle = 0, kBuilding = 1, kWriting = 2 };
    // Tables grow by this many entries when a build outgrows them.
    static constexpr int32_t kGrowStep = 100;

    GFilePack();
    ~GFilePack() override;

    // Tables.
    // Frees every data copy, source path and name and the tables; capacity and count 0.
    virtual void Clear();
    // FILE_ZERO_LENGTH for 0; Clear; tables of n empty entries (FILE_NO_MEMORY); state idle.
    virtual FileResult AllocTable(uint32_t count);
    // FILE_ZERO_LENGTH for 0, FILE_NOT_READY without tables; FILE_NO_MEMORY keeps the old ones.
    virtual FileResult GrowTable(uint32_t count);
    // State idle, then Clear.
    virtual void Reset();

    // Reading.
    // Reset, SetPath, then the header. A missing file gives FILE_OPEN_FAILED (and creates none),
    // a count of 0 FILE_ZERO_LENGTH, a header that does not fit the file FILE_END.
    virtual FileResult Open(const char* path);
    // Index of the first entry with that name (case ignored) or key, or -1.
    virtual int32_t FindName(const char* name) const;
    virtual int32_t FindKey(uint32_t key) const;
    // FILE_PACK_EMPTY without entries, FILE_NULL_ARGUMENT for a null name or out record,
    // FILE_OPEN_FAILED when absent; else the entry.
    virtual FileResult GetEntryByName(const char* name, PackEntry* out) const;
    virtual FileResult GetEntryByKey(uint32_t key, PackEntry* out) const;
    // Give `out` a buffer of the entry's size and read the data into it. FILE_NOT_READY without
    // entries, FILE_NULL_ARGUMENT for null arguments and for an entry of size 0, FILE_OPEN_FAILED
    // when absent, FILE_END when the file no longer holds the data. On failure `out` has no
    // buffer.
    virtual FileResult ReadByName(const char* name, GFileMem* out);
    virtual FileResult ReadByKey(uint32_t key, GFileMem* out);
    // Into the caller's buffer: FILE_BUFFER_TOO_SMALL when it is smaller than the entry.
    virtual FileResult ReadByNameInto(const char* name, std::span<uint8_t> buffer);
    virtual FileResult ReadByKeyInto(uint32_t key, std::span<uint8_t> buffer);
    // The data of entry `index` into the first bytes of buffer. FILE_OPEN_FAILED for an index
    // outside the entries, FILE_BUFFER_TOO_SMALL for a smaller buffer.
    virtual FileResult ReadEntryData(int32_t index, std::span<uint8_t> buffer);
    // Blocks of the archive file by offset (GFileCuter).
    virtual FileResult WriteRaw(const void* buffer, uint32_t offset, uint32_t count);
    virtual FileResult ReadRaw(void* buffer, uint32_t offset, uint32_t count);

    int32_t GetEntryCount() const { return count_; }
    // The names, one per entry, in entry order.
    std::span<const char* const> GetEntryNames() const;
    // The entries, in entry order (absolute offsets once opened or written).
    std::span<const PackEntry> GetEntries() const;
    State GetState() const { return state_; }
    int32_t GetCapacity() const { return capacity_; }

    // Building.
    // AllocTable(n), then state building.
    virtual FileResult BeginBuild(uint32_t count);
    // FILE_WRONG_STATE unless building, FILE_NOT_READY without tables; grows a full table.
    virtual FileResult ReserveOne();
    // A name of 260 bytes or more gives FILE_BUFFER_TOO_SMALL: it could not be read back.
    virtual FileResult AddEntryRecord(const char* name, uint32_t key, uint32_t size);
    // A copy of the whole buffer of `data` becomes the entry.
    virtual FileResult AddFromMemory(const char* name, const GFileMem* data, uint32_t key);
    virtual FileResult AddFromMemoryNoKey(const char* name, const GFileMem* data);
    // The file becomes the entry, named after the last component of its path ('\' and '/' both
    // separate, CP932 characters respected). Its data is read when it is written.
    virtual FileResult AddFromFile(const char* path, uint32_t key);
    virtual FileResult AddFromFileNoKey(const char* path);
    // FILE_WRONG_STATE unless building, FILE_NOT_READY without entries; writes the header to a
    // new file at the path; state writing.
    virtual FileResult BeginWrite(const char* path);
    // Appends the next entry's data. FILE_WRONG_STATE unless writing, FILE_ALL_WRITTEN after the
    // last; FILE_IO_FAILED when a source file changed size since it was added or the archive
    // does not end where the entry begins. index and percent (may be null) get the entries
    // written so far and that count x 100 / count.
    virtual FileResult WriteNextEntry(int32_t* index, int32_t* percent);
    // BeginWrite, then WriteNextEntry until every entry is written.
    virtual FileResult WriteAll(const char* path);

private:
    // Reads and checks the header of the file at the path.
    virtual FileResult ReadHeader();
    virtual FileResult WriteHeader();
    // Replaces the tables by ones of `capacity` entries holding the first count_ old ones.
    FileResult ResizeTables(uint32_t capacity);
    // The entry at index in entry order, or null when the index is outside the entries.
    const PackEntry* EntryAt(int32_t index) const;
    FileResult ReadIntoMem(int32_t index, GFileMem* out);
    FileResult ReadIntoSpan(int32_t index, std::span<uint8_t> buffer);

    State state_ = kIdle;
    int32_t capacity_ = 0;
    int32_t count_ = 0;
    int32_t writeIndex_ = 0;
    // One slot per entry in each table. Names point into nameStore_ (built entries) or into
    // nameBlock_ (an opened archive's name table, kept as one block).
    std::unique_ptr<std::unique_ptr<GFileMem>[]> copies_;
    std::unique_ptr<std::unique_ptr<char[]>[]> sources_;
    std::unique_ptr<std::unique_ptr<char[]>[]> nameStore_;
    std::unique_ptr<const char*[]> names_;
    std::unique_ptr<PackEntry[]> entries_;
    std::unique_ptr<char[]> nameBlock_;
};

// GFilePack with a cursor over the entry names (the scenario compiler's voice check).
class GFilePackWaveCheck : public GFilePack {
public:
    GFilePackWaveCheck();
    ~GFilePackWaveCheck() override;

    // GFilePack::Open, then the name cursor at 0.
    virtual FileResult OpenAndRewind(const char* path);
    // The name at the cursor, which then moves on; null once every name was given.
    virtual const char* NextName();

private:
    int32_t nameCursor_ = 0;
};
