#include "console/windows/pages_module.h"

#include <dlfcn.h>

#include "framework/util/shared_object.h"
#include "framework/util/util.h"

namespace tovik {

std::unique_ptr<console_pages_t> load_console_pages(console_context_t& context, std::string& error) {
  const std::string dir = get_module_dir();
  if (dir.empty()) {
    error = "the program folder is not known";
    return nullptr;
  }
  // By its full path in the program folder, never by a name the loader would search for; a
  // damaged or foreign file is refused with its reason before it is mapped. Every symbol is
  // bound now, so that a module that does not fit this program fails here and not at some
  // later call.
  const std::string path = dir + k_console_pages_module;
  void* module = load_shared_object(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE, error);
  if (!module) return nullptr;
  auto make = reinterpret_cast<make_console_pages_fn>(::dlsym(module, k_console_pages_entry));
  if (!make) {
    error = path + ": no entry point " + k_console_pages_entry;
    return nullptr;
  }
  return std::unique_ptr<console_pages_t>(make(context));
}

}  // namespace tovik
