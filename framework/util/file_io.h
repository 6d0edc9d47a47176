// Whole-file reading and complete writes over POSIX descriptors, for the framework parts
// that keep their own files (profiles, updates). Neither function throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reads the whole regular file at path into out (replacing its content). False when the
// file cannot be opened or read, is no regular file (a folder, FIFO, device or socket is
// neither waited for nor read), or holds more than max_bytes; *missing (when given) tells
// whether it failed because the file does not exist.
bool read_whole_file(const std::string& path, std::string& out, bool* missing = nullptr,
                     size_t max_bytes = SIZE_MAX);

// Writes all of data to fd, resuming after interrupted and partial writes. False on an
// error or when nothing more can be written.
bool write_all(int fd, const char* data, size_t size);
bool write_all(int fd, const std::string& data);
