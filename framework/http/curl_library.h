#pragma once
// libcurl, loaded on the first request instead of at program start: the libraries it brings
// (TLS, Kerberos, LDAP, SSH and more) take longer to load than the whole window toolkit, and
// the console's logon window shows before it sends any request. The functions the client calls
// are looked up once; the library then stays for the life of the process.

#include <curl/curl.h>

#include <string>

namespace http {

struct curl_library_t {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_free) free;
};

// The library, loaded and globally set up on the first call (any thread; later calls wait for
// the first); null when it cannot be loaded or lacks a function, with the reason in `error`.
const curl_library_t* curl_library(std::string& error);

}  // namespace http
