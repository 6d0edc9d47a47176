// Log-line forms of what may carry credentials: the values of credential fields never appear
// in a log line. One rule decides what a credential is, for every log line of the suite (the
// connector's traffic lines, the translator's error lines, the page bridge's call lines).
#pragma once

#include <cstddef>
#include <string>

namespace google::protobuf {
class Message;
}

namespace logger {

// The rule: a field, JSON member or parameter holds a credential when its name, without regard
// to letter case, ends in "password", "pwd" or "token" ("password", "pwd", "opt_pwd",
// "netbar_token", "operator_token", "center_user_token", "Token"). Names that only contain
// those words ("pwd_type", "token_expire") are ordinary.
bool is_credential_name(const std::string& name);

// Protobuf's one-line text form of a message with the values of credential string fields
// (at any depth) shown as "***". Fields of other types carry no secret text and show as they
// are. The message itself is untouched.
std::string masked_short_text(const google::protobuf::Message& message);

// A free text (a page's parameter, a page script, a web reply, an address, a command line)
// with the value of every credential and the password of every address shown as "***".
//
// Credentials, in each form in which a name comes with its value:
//   JSON members             "name": "value" / "name": 123 / "name": null  -> "name": "***"
//   the same inside a string \"name\":\"value\"                          -> \"name\":\"***\"
//   script arguments         'name','value'  or  'name':'value'          -> 'name','***'
//   queries                  name=value (after ?, &, ; or a blank)        -> name=***
//   text forms               name: "value"  or  name:'value'              -> name: "***"
// Objects and arrays given as a credential's value are looked into, not replaced.
//
// Addresses, wherever one stands (on its own, quoted, in a JSON string, JSON-escaped):
//   scheme://user:secret@host/     -> scheme://user:***@host/
//   scheme:\/\/user:secret@host\/   -> scheme:\/\/user:***@host\/
// An address's authority follows "://" (in JSON-escaped text ":\/\/", with more backslashes
// when escaped more than once) and ends at '/', '\\', '?', '#', '|', a blank, a quote, '<', '>',
// '`', '{', '}' or the text's end. Its user part is what lies before the authority's last '@',
// and its password what lies in the user part after the first ':'.
// One exception: when 1 to 5 digits and a ',' follow that first ':' ("host:8080,mail=a@b.c"),
// the digits are the port of an address that ended there, and nothing is hidden; a password
// made of 1 to 5 digits, a ',' and more is the one that this shows (',' is legal in a password).
//
// Everything else stays byte for byte. The cost is linear in the text's length.
std::string masked_text(const std::string& text);

// masked_text(text) cut to at most `limit` bytes, followed by `marker` when something was cut,
// reading at most 2 * limit bytes of the text whatever its length: for log lines of texts of
// any length on a thread that must not wait. A secret that runs on past what is read is
// hidden to the end of what is shown, not shown in part: an unclosed value as "***", and an
// authority that is still open where the reading stops as "***" from its first ':' on (unless
// the port exception above applies). A text of at most 2 * limit bytes gives exactly the first
// `limit` bytes of masked_text(text).
std::string masked_cut(const std::string& text, std::size_t limit, const std::string& marker = "");

}  // namespace logger
