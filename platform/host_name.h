// The name of this computer as the system knows it.
#pragma once

#include <string>

namespace tovik::platform {

// The host name (gethostname); empty when it cannot be read.
std::string computer_name();

}  // namespace tovik::platform
