// The language table: every text the toolkit's windows show passes through it. The key is
// the source text as the program writes it; the table gives the text for the current
// language from skin/lang.json under the program directory, and collects the texts the file
// does not know, writing the whole table back at most once per three seconds.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/logger/write_log.h"

namespace Json {
class Value;
}

class UILang {
 public:
  using Clock = std::function<int64_t()>;  // seconds since 1970
  using Pairs = std::vector<std::pair<std::wstring, std::wstring>>;

  // An empty path means skin/lang.json under the program directory; an empty clock the
  // system clock.
  explicit UILang(std::string path = {}, Clock clock = {});
  ~UILang();
  UILang(const UILang&) = delete;
  UILang& operator=(const UILang&) = delete;

  // The process-wide table.
  static UILang& Global();

  // The entry point for every visible text: loads the file on the first call.
  std::wstring GetText(const std::wstring& key);
  void Load();
  std::wstring Lookup(const std::wstring& key);
  void Save();

  // Where a file that cannot be read or parsed is reported.
  void SetLogFunction(logger::log_fn_t log) { m_log = std::move(log); }
  const std::wstring& language() const { return m_language; }
  const std::map<std::wstring, Pairs>& table() const { return m_table; }
  const std::string& path() const;

 private:
  void LogReadFailure(const std::string& reason);

  mutable std::string m_path;
  Clock m_clock;
  logger::log_fn_t m_log;
  std::map<std::wstring, Pairs> m_table;
  std::wstring m_language = L"chs";
  int64_t m_last_write = 0;
  bool m_not_loaded = true;
  // False once the file existed but could not be read or parsed: the table then lacks its
  // texts and must never replace it.
  bool m_write_back = true;
  // The file as loaded; members the table cannot hold are written back unchanged.
  std::unique_ptr<Json::Value> m_document;
};
