// The URL filter: which addresses pages may load, as data both processes hold. The program
// sets it; the web-process extension applies it to every request a page sends (documents of
// every frame, images, scripts, style sheets, fetch and XHR, redirects included) and the
// browser layer to every navigation. A rule list rather than a function: the web process
// decides each request at once, without asking the program.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tovik::bridge {

struct url_rule_t {
  bool allow = true;
  // "scheme:" (every address of the scheme: "data:", "blob:"), an http or https origin
  // ("http://host[:port]"), or an origin with a path ("http://host[:port]/path"), which takes
  // the path itself and what lies beneath it ("/a" takes "/a", "/a/b" and "/a?q", not "/ab").
  std::string pattern;
};

class url_filter_t {
 public:
  // No rules, everything allowed: no filter.
  url_filter_t() = default;
  url_filter_t(std::nullptr_t) {}
  // The first rule that takes an address decides; an address no rule takes gets `otherwise`.
  // Rules whose pattern has none of the forms above are left out.
  url_filter_t(std::vector<url_rule_t> rules, bool otherwise);

  bool allows(const std::string& url) const;
  // No filter at all: every address is allowed.
  bool empty() const { return m_rules.empty() && m_otherwise; }
  explicit operator bool() const { return !empty(); }
  const std::vector<url_rule_t>& rules() const { return m_rules; }
  bool otherwise() const { return m_otherwise; }

  // Whether a pattern has one of the forms above.
  static bool valid_pattern(const std::string& pattern);

 private:
  std::vector<url_rule_t> m_rules;
  bool m_otherwise = true;
};

}  // namespace tovik::bridge
