/*
 * Decides whether an address may load by trying a list of rules in order. parse reads a pattern as
 * either a scheme or an origin with an optional path, and takes matches an address against that
 * result. The constructor keeps only patterns that parse, and allows parses them again on each
 * call, so the object holds just the rule texts and the default answer.
 */
#include "bridge/url_filter.h"

#include <cctype>
#include <utility>

#include "bridge/origin.h"

namespace tovik::bridge {
namespace {

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "scheme" of "scheme:" (letters, digits, '+', '-', '.', a letter first), else empty.
std::string scheme_only(const std::string& pattern) {
  if (pattern.size() < 2 || pattern.back() != ':' || !std::isalpha(static_cast<unsigned char>(pattern[0])))
    return {};
  for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(pattern[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return lower(pattern.substr(0, pattern.size() - 1));
}

// The path of an http or https address ("/" when it has none), without query and fragment.
std::string url_path(const std::string& url) {
  // The address must already have given an origin, since adding 3 relies on "://" being found;
  // takes checks this first.
  const auto authority = url.find("://") + 3;
  const auto path = url.find_first_of("/\\?#", authority);
  if (path == std::string::npos || url[path] == '?' || url[path] == '#') return "/";
  // Without a query or fragment the count is larger than what remains, and substr stops at the end
  // of the text.
  return url.substr(path, url.find_first_of("?#", path) - path);
}

struct parsed_rule_t {
  std::string scheme;  // a scheme rule
  std::string origin;  // an origin rule
  std::string path;    // with an origin: the path it takes, "" for all
};

bool parse(const std::string& pattern, parsed_rule_t& rule) {
  rule = {};
  rule.scheme = scheme_only(pattern);
  if (!rule.scheme.empty()) return true;
  rule.origin = url_origin(pattern);
  if (rule.origin.empty()) return false;
  // The authority ends at the first '/'; query, fragment and backslashes name no path.
  const auto authority = pattern.find("://") + 3;
  const auto slash = pattern.find_first_of("/\\?#", authority);
  if (slash == std::string::npos) return true;
  if (pattern[slash] != '/' || pattern.find_first_of("\\?#", slash) != std::string::npos) return false;
  rule.path = pattern.substr(slash);
  while (rule.path.size() > 1 && rule.path.back() == '/') rule.path.pop_back();
  if (rule.path == "/") rule.path.clear();
  return true;
}

bool takes(const parsed_rule_t& rule, const std::string& url) {
  if (!rule.scheme.empty()) {
    const auto colon = url.find(':');
    return colon != std::string::npos && lower(url.substr(0, colon)) == rule.scheme;
  }
  if (url_origin(url) != rule.origin) return false;
  if (rule.path.empty()) return true;
  const std::string path = url_path(url);
  if (path.compare(0, rule.path.size(), rule.path) != 0) return false;
  // A common beginning is not enough: for the rule "/a", index 2 of "/ab" holds 'b' and the rule
  // does not match, while "/a/b" holds '/' there.
  return path.size() == rule.path.size() || path[rule.path.size()] == '/';
}

}  // namespace

url_filter_t::url_filter_t(std::vector<url_rule_t> rules, bool otherwise) : m_otherwise(otherwise) {
  for (auto& rule : rules)
    if (valid_pattern(rule.pattern)) m_rules.push_back(std::move(rule));
}

bool url_filter_t::valid_pattern(const std::string& pattern) {
  parsed_rule_t rule;
  return parse(pattern, rule);
}

bool url_filter_t::allows(const std::string& url) const {
  for (const auto& rule : m_rules) {
    parsed_rule_t parsed;
    // Returning at the first match means a narrow refusal must stand before a broader permission
    // to have any effect.
    if (parse(rule.pattern, parsed) && takes(parsed, url)) return rule.allow;
  }
  return m_otherwise;
}

}  // namespace tovik::bridge
