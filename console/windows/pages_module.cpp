#include "console/windows/pages_module.h"

#include <dlfcn.h>

#include "framework/util/util.h"

namespace tovik {

std::unique_ptr<console_pages_t> load_console_pages(console_context_t& context, std::string& error) {
  const std::string dir = get_module_dir();
  if (dir.empty()) {
    error = "the program folder is not known";
    return nullptr;
  }
  // By its full path in the program folder, never by a name the loader would search for.
  const std::string path = dir + k_console_pages_module;
  // Every symbol is bound now, so that a module that does not fit this program fails here
  // and not at some later call.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!module) {
    const char* reason = ::dlerror();
    error = reason ? reason : path + ": cannot be loaded";
    return nullptr;
  }
  auto make = reinterpret_cast<make_console_pages_fn>(::dlsym(module, k_console_pages_entry));
  if (!make) {
    error = path + ": no entry point " + k_console_pages_entry;
    return nullptr;
  }
  return std::unique_ptr<console_pages_t>(make(context));
}

}  // namespace tovik
