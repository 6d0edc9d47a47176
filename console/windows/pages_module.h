// Loads the console's page windows from the module in the program folder (console/pages/pages.h).
#pragma once

#include <memory>
#include <string>

#include "console/pages/pages.h"

namespace tovik {

// The page windows of the context, from <program dir>/k_console_pages_module; null with the
// reason in `error` ("<path>: <why>") when the module is missing, damaged or made for another
// machine (checked before it is mapped: load_shared_object), cannot be loaded or has no entry
// point. The module stays loaded for the rest of the process: the context keeps callbacks
// whose code lies in it.
std::unique_ptr<console_pages_t> load_console_pages(console_context_t& context, std::string& error);

}  // namespace tovik
