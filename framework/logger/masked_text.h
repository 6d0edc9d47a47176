// Log-line forms of what may carry credentials: the values of credential fields never appear
// in a log line. One rule decides what a credential is, for every log line of the suite (the
// connector's traffic lines, the translator's error lines, the page bridge's call lines).
#pragma once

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

// A free text (a page's parameter, a page script, a web reply) with the value of every
// credential shown as "***", in each form in which a name comes with its value:
//   JSON members             "name": "value" / "name": 123 / "name": null  -> "name": "***"
//   the same inside a string \"name\":\"value\"                          -> \"name\":\"***\"
//   script arguments         'name','value'  or  'name':'value'          -> 'name','***'
//   queries                  name=value (after ?, &, ; or a blank)        -> name=***
//   text forms               name: "value"  or  name:'value'              -> name: "***"
// Objects and arrays given as a credential's value are looked into, not replaced. Everything
// else stays byte for byte.
std::string masked_text(const std::string& text);

// An address, or any text holding addresses, as it may be logged: masked_text of the text with,
// first, the password of each address's user information shown as "***"
// ("http://user:secret@host/" -> "http://user:***@host/"). The user information is what lies
// between "://" and the last '@' before the authority ends ('/', '\\', '?', '#', '|', a blank,
// a quote, '<', '>', '`', '{' or '}'). Every log line that shows an address passes it through
// here.
std::string masked_address(const std::string& text);

}  // namespace logger
