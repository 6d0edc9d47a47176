/*
 * Turns source texts into texts of the current language through a table read from a JSON file.
 * GetText triggers Load once, then Lookup answers from memory; an unknown key is added to the
 * table and may trigger Save. Save merges the table into m_document, the JSON as last read or
 * written, so members the table cannot represent survive. m_write_back blocks saving after a
 * failed read, and m_last_write spaces the writes.
 */
#include "ui/lang.h"

#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <exception>

#include "framework/logger/write_log.h"
#include "framework/util/util.h"
#include "ui/text_util.h"

namespace {

constexpr int64_t kWriteInterval = 3;

// Writes the file whole beside the target, then renames it over the target.
bool WriteAtomically(const std::string& path, const std::string& content) {
  // The temporary file shares the target's directory so that the rename stays on one file system;
  // the process id keeps two processes from writing the same one.
  const std::string temp = path + ".tmp" + std::to_string(getpid());
  std::FILE* f = std::fopen(temp.c_str(), "wbe");  // e: close-on-exec
  if (!f) return false;
  bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  // Each call stands before "&& ok" so it runs even after an earlier failure; otherwise the stream
  // could stay open. The data is synced before the rename puts it in place.
  ok = std::fflush(f) == 0 && ok;
  ok = fsync(fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
  std::remove(temp.c_str());
  return false;
}

}  // namespace

UILang::UILang(std::string path, Clock clock)
    : m_path(std::move(path)),
      m_clock(clock ? std::move(clock) : Clock([] { return static_cast<int64_t>(std::time(nullptr)); })),
      m_document(std::make_unique<Json::Value>(Json::objectValue)) {}

UILang::~UILang() = default;

UILang& UILang::Global() {
  static UILang lang;
  return lang;
}

const std::string& UILang::path() const {
  if (m_path.empty()) m_path = get_module_dir() + "skin/lang.json";
  return m_path;
}

void UILang::LogReadFailure(const std::string& reason) {
  if (m_log) write_log(m_log, logger::error, "read json failed \"skin\\lang.json\": %s", reason);
}

std::wstring UILang::GetText(const std::wstring& key) {
  if (m_not_loaded) {
    Load();
    // Set here and not in Load, so a direct call to Load does not stop the first GetText from
    // loading again.
    m_not_loaded = false;
  }
  return Lookup(key);
}

void UILang::Load() {
  m_language = L"chs";
  auto bytes = UIReadWholeFile(path());
  if (!bytes) {
    struct stat st {};
    // A missing file is no failure: write-back stays on and Save can create it. m_last_write also
    // keeps its old value, so on a fresh table the first unknown key is saved at once.
    if (stat(path().c_str(), &st) == 0 || errno != ENOENT) {
      m_write_back = false;
      LogReadFailure("the file cannot be read");
    }
    return;
  }
  m_table.clear();
  m_last_write = m_clock();

  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  const char* begin = bytes->data();
  // Leaves out the zero byte that UIReadWholeFile appends, which is not part of the JSON.
  const char* end = begin + bytes->size() - 1;
  bool parsed = false;
  try {
    parsed = reader->parse(begin, end, &root, &errors);
  } catch (const std::exception& e) {
    // The reader throws instead of answering for some malformed files (nesting deeper than
    // its limit): such a file is as malformed as any other.
    errors = e.what();
  }
  if (!parsed || !root.isObject()) {
    if (errors.empty()) errors = "the root is not an object";
    LogReadFailure(errors);
    m_write_back = false;
    return;
  }
  m_write_back = true;
  for (const auto& name : root.getMemberNames()) {
    if (name.empty()) continue;
    const Json::Value& value = root[name];
    Pairs pairs;
    // A value of another kind than object or null stays in the file but gives no texts.
    if (value.isObject()) {
      for (const auto& code : value.getMemberNames()) {
        const Json::Value& text = value[code];
        if (code.empty() || !text.isString()) continue;
        pairs.emplace_back(UIUtf8ToWide(code), UIUtf8ToWide(text.asString()));
      }
    }
    // Null members get an empty list, which marks the key as known, so Lookup does not add it
    // again.
    m_table[UIUtf8ToWide(name)] = std::move(pairs);
  }
  *m_document = std::move(root);
}

std::wstring UILang::Lookup(const std::wstring& key) {
  if (key.empty()) return {};
  auto it = m_table.find(key);
  if (it != m_table.end()) {
    for (const auto& [code, text] : it->second)
      if (code == m_language && !text.empty()) return text;
    return key;
  }
  // The empty entry makes later lookups of this key end above. Only an addition can start a save:
  // with the last write at 100, a key added at 102 waits in memory and one added at 103 writes
  // both.
  m_table.emplace(key, Pairs{});
  if (m_clock() - m_last_write >= kWriteInterval) Save();
  return key;
}

void UILang::Save() {
  if (m_write_back) {
    try {
      Json::Value out = *m_document;
      for (const auto& [key, pairs] : m_table) {
        const std::string name = UIWideToUtf8(key);
        if (pairs.empty()) {
          // An existing member is kept even if it is, say, a number, since the table holds no
          // texts for it.
          if (!out.isMember(name)) out[name] = Json::Value(Json::nullValue);
          continue;
        }
        // Starts from the existing object so that its non-string members are kept.
        Json::Value texts = out[name].isObject() ? out[name] : Json::Value(Json::objectValue);
        for (const auto& [code, text] : pairs) texts[UIWideToUtf8(code)] = UIWideToUtf8(text);
        out[name] = texts;
      }
      Json::StreamWriterBuilder writer;
      writer["indentation"] = "   ";
      writer["emitUTF8"] = true;
      if (WriteAtomically(path(), Json::writeString(writer, out) + "\n")) *m_document = std::move(out);
    } catch (const std::exception&) {
      // A table that cannot be written stays in memory; the next addition tries again.
    }
  }
  // Moved on even when nothing was written, so a failing write is not retried for every new key.
  m_last_write = m_clock();
}
