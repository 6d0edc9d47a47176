// Whole-file reading and complete writes over POSIX descriptors, for the framework parts
// that keep their own files (profiles, updates). Neither function throws.
#pragma once

#include <string>

// Reads the whole file at path into out (replacing its content). False when the file
// cannot be opened or read; *missing (when given) tells whether it failed because the file
// does not exist.
bool read_whole_file(const std::string& path, std::string& out, bool* missing = nullptr);

// Writes all of data to fd, resuming after interrupted and partial writes. False on an
// error or when nothing more can be written.
bool write_all(int fd, const std::string& data);
