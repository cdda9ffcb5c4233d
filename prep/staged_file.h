#pragma once
// A file written through a temporary name beside it and put in place whole,
// so that a failure leaves no partial file.

#include <cstddef>
#include <string>

struct StagedFile {
    std::string path;
    std::string temporary;
    int fd = -1;
};

// Opens a temporary file in path's folder. False with the reason in error.
bool stage_file(const std::string& path, StagedFile& file, std::string& error);

bool write_staged(StagedFile& file, const void* bytes, std::size_t size, std::string& error);

// Closes the temporary file and puts it in place: over an existing path only
// with replace. False with the reason in error; the temporary is gone either
// way.
bool commit_staged(StagedFile& file, bool replace, std::string& error);

// Closes and removes the temporary file, when there is one.
void discard_staged(StagedFile& file);
