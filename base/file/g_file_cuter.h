// GFileCuter: reads or writes one block of a file at an offset, opening and closing the file in
// each call. The base of the pack archive, whose path it holds.
#pragma once

#include <cstdint>
#include <memory>

#include "base/file/g_file.h"

class GFileCuter : public GFile {
public:
    GFileCuter();
    ~GFileCuter() override;

    // Stores a copy of the path; FILE_NO_MEMORY when it cannot be made.
    virtual FileResult SetPath(const char* path);
    // Opens the file for writing (created when missing, its bytes kept), writes count bytes at
    // the offset, closes. FILE_OPEN_FAILED without a path, FILE_NULL_ARGUMENT for a null buffer,
    // FILE_IO_FAILED when not every byte reached the file.
    virtual FileResult WriteBlock(const void* buffer, uint32_t offset, uint32_t count);
    // Opens the existing file, reads count bytes at the offset, closes. FILE_END when fewer bytes
    // are there. Reading never creates the file.
    virtual FileResult ReadBlock(void* buffer, uint32_t offset, uint32_t count);

protected:
    std::unique_ptr<char[]> path_;
};
