// The log lines' rule (logger::masked_text) written as plainly as it reads: every search starts
// afresh and reads as far as it needs, which costs time that grows with the square of the
// text's length on some texts. The fuzz target holds the linear one to it.
#pragma once

#include <string>

namespace fuzz {

std::string plain_masked_text(const std::string& text);

}  // namespace fuzz
