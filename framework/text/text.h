#pragma once
// Text conversions between wide text, the GBK code page (936) and UTF-8, and number
// conversions that report failures with the texts the programs log.
//
// Narrow strings inside the programs are GBK; pages and the web API use UTF-8. A wide string
// holds one code point per wchar_t. Each conversion converts what can be converted and puts a
// replacement in place of the rest, keeping the text around it: in GBK output '?' (the code
// page's default character) stands for a character GBK cannot represent, in wide and UTF-8
// output U+FFFD stands for a malformed or truncated sequence. UTF-8 input is read a sequence
// at a time: a lead byte and the continuation bytes that follow it, up to the length it
// announces (the old five- and six-byte forms included), give one character or, when cut
// short, overlong, a surrogate or beyond U+10FFFF, one U+FFFD; a byte that starts no sequence
// gives one U+FFFD of its own. Nothing is logged. All of them are safe to call from several threads at once.
#include <cstddef>
#include <cstdint>
#include <string>

std::wstring utf8_to_wstring(const std::string& utf8);
std::wstring gbk_to_wstring(const std::string& gbk);
std::string wstring_to_gbk(const std::wstring& wide);
std::string gbk_to_utf8(const std::string& gbk);

namespace text {

// Like std::stoul with a 32-bit unsigned long: leading blanks and a sign accepted, trailing
// characters ignored, a minus sign negates modulo 2^32. Throws std::invalid_argument
// "invalid stoul argument" without digits and std::out_of_range "stoul argument out of range"
// beyond 4294967295. *idx receives the number of characters used.
std::uint32_t stoul(const std::string& s, std::size_t* idx = nullptr, int base = 10);

// Like std::stoi with a 32-bit int: "invalid stoi argument" / "stoi argument out of range".
std::int32_t stoi(const std::string& s, std::size_t* idx = nullptr, int base = 10);

}  // namespace text
