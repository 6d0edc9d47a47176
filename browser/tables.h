// The registries of the browser layer: browsers by name, page-callable functions by name,
// DOM-visit result callbacks by visit name. Each has its own mutex, held only inside one
// operation; functions are copied out and called outside the lock.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tovik::cef {

// name -> browser, names in ascending byte order. A browser is the same as another when
// it is the same object.
template <typename Browser>
class basic_browser_table_t {
 public:
  using ref_t = std::shared_ptr<Browser>;

  bool find(const std::string& name, ref_t& out) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_browsers.find(name);
    if (it == m_browsers.end()) return false;
    out = it->second;
    return true;
  }
  ref_t find(const std::string& name) const {
    ref_t out;
    find(name, out);
    return out;
  }
  // Inserts, or replaces the browser registered under that name.
  void add(const std::string& name, ref_t browser) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_browsers[name] = std::move(browser);
  }
  // Inserts unless another browser holds the name. Entries live only while their browser
  // does (closing a browser removes it), so a held name belongs to a live browser.
  bool try_add(const std::string& name, ref_t browser) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_browsers.find(name);
    if (it != m_browsers.end() && it->second != browser) return false;
    m_browsers[name] = std::move(browser);
    return true;
  }
  void remove(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_browsers.erase(name);
  }
  // Every name of the browser goes.
  void remove_browser(const ref_t& browser) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_browsers.begin(); it != m_browsers.end();)
      it = it->second == browser ? m_browsers.erase(it) : std::next(it);
  }
  // The last name (in ascending order) under which the browser is registered, or empty.
  std::string find_name(const ref_t& browser) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string name;
    for (const auto& [key, value] : m_browsers)
      if (value == browser) name = key;
    return name;
  }
  bool contains(const ref_t& browser) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& entry : m_browsers)
      if (entry.second == browser) return true;
    return false;
  }
  std::size_t size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_browsers.size();
  }

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, ref_t> m_browsers;
};

// A page-callable function: takes the page's parameter, returns the text for the page's
// callback.
using page_function_t = std::function<std::string(const std::string&)>;

class cpp_function_table_t {
 public:
  // Registers or replaces.
  void set(const std::string& name, page_function_t function) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_functions[name] = std::move(function);
  }
  bool find(const std::string& name, page_function_t& out) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_functions.find(name);
    if (it == m_functions.end() || !it->second) return false;
    out = it->second;
    return true;
  }

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, page_function_t> m_functions;
};

class visit_callback_table_t {
 public:
  using callback_t = std::function<void(const std::string&)>;
  void set(const std::string& name, callback_t callback) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callbacks[name] = std::move(callback);
  }
  // Calls the callback registered under the name (outside the lock, so a callback may
  // register another); false when there is none.
  bool call(const std::string& name, const std::string& text) const {
    callback_t callback;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      auto it = m_callbacks.find(name);
      if (it == m_callbacks.end() || !it->second) return false;
      callback = it->second;
    }
    callback(text);
    return true;
  }

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, callback_t> m_callbacks;
};

}  // namespace tovik::cef
