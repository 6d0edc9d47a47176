/*
 * Loads libcurl at run time and hands out a table of its functions. The first call to curl_library
 * does the loading and global set-up; later calls return the same table or repeat the same error
 * text.
 */
#include "framework/http/curl_library.h"

#include <dlfcn.h>

namespace http {
namespace {

// The run-time name of the libcurl the program was built against.
constexpr const char* k_soname = "libcurl.so.4";

struct loaded_t {
  curl_library_t functions{};
  std::string error;  // empty when loaded
};

// A failed lookup fills the error text, which is all curl_library tests to tell failure from
// success.
template <typename F>
bool find(void* library, const char* name, F& function, std::string& error) {
  function = reinterpret_cast<F>(::dlsym(library, name));
  if (!function) error = std::string(k_soname) + " has no " + name;
  return function != nullptr;
}

loaded_t load() {
  loaded_t result;
  // RTLD_NOW makes unresolved symbols fail here, not at a later call; the handle can be dropped as
  // nothing unloads the library.
  void* library = ::dlopen(k_soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!library) {
    const char* reason = ::dlerror();
    result.error = reason ? reason : std::string(k_soname) + " cannot be loaded";
    return result;
  }
  curl_library_t& f = result.functions;
  std::string& e = result.error;
// The member name also forms the symbol: multi_poll looks up "curl_multi_poll".
#define TOVIK_FIND(member) find(library, "curl_" #member, f.member, e)
  // Stops at the first missing symbol. A table member not listed here stays null without an error.
  const bool complete = TOVIK_FIND(global_init) && TOVIK_FIND(easy_init) && TOVIK_FIND(easy_reset) &&
                        TOVIK_FIND(easy_cleanup) && TOVIK_FIND(easy_setopt) && TOVIK_FIND(easy_strerror) &&
                        TOVIK_FIND(multi_init) && TOVIK_FIND(multi_add_handle) &&
                        TOVIK_FIND(multi_remove_handle) && TOVIK_FIND(multi_perform) &&
                        TOVIK_FIND(multi_poll) && TOVIK_FIND(multi_info_read) && TOVIK_FIND(multi_cleanup) &&
                        TOVIK_FIND(slist_append) && TOVIK_FIND(slist_free_all) && TOVIK_FIND(url) &&
                        TOVIK_FIND(url_set) && TOVIK_FIND(url_get) && TOVIK_FIND(url_cleanup) &&
                        TOVIK_FIND(free);
#undef TOVIK_FIND
  if (!complete) return result;
  const CURLcode code = f.global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) e = std::string(k_soname) + ": global set-up failed: " + f.easy_strerror(code);
  return result;
}

}  // namespace

const curl_library_t* curl_library(std::string& error) {
  // Concurrent first callers wait for one load; a failure is kept, never retried.
  static const loaded_t loaded = load();
  if (!loaded.error.empty()) {
    error = loaded.error;
    return nullptr;
  }
  return &loaded.functions;
}

}  // namespace http
