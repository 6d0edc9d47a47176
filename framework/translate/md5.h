#pragma once
// MD5 message digest (RFC 1321) written as 32 lowercase hexadecimal characters.
// The web API receives an operator's password only as this digest.

#include <string>

// The digest of exactly `length` bytes at `data`. A negative length counts as 0.
std::string md5_hex(const void* data, int length);

// md5_hex of the text's bytes (its length, no terminator).
std::string md5_hex_string(const std::string& text);
