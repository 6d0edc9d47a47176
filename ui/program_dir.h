// Stand-in for the program directory of the utilities until they land.
#pragma once

#include <string>

// The directory of the running program, with a trailing slash.
std::string UIProgramDir();
