// Whole-string text conversions and whole-file reading of the toolkit.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// UTF-8 to wide text by the framework's rule: each malformed sequence becomes one U+FFFD.
std::wstring UIUtf8ToWide(const std::string& text);
// Wide text to UTF-8; a value that is no Unicode scalar becomes U+FFFD.
std::string UIWideToUtf8(const std::wstring& text);
// The largest file UIReadWholeFile reads.
constexpr size_t kUIMaxFileBytes = size_t{256} << 20;
// The whole file plus a terminating zero byte, or null when it cannot be read whole, is no
// regular file (nothing waits for a FIFO or device) or is larger than kUIMaxFileBytes.
std::unique_ptr<std::vector<char>> UIReadWholeFile(const std::string& path);
