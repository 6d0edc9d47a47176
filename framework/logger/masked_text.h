// Log-line forms of what may carry credentials: the values of credential fields never
// appear in a log line.
#pragma once

#include <string>

namespace google::protobuf {
class Message;
}

namespace logger {

// Whether a field or JSON member of this name holds a credential ("operator_token",
// "netbar_token", "password", "opt_pwd"; exact names).
bool is_credential_name(const std::string& name);

// Protobuf's one-line text form of a message with the values of credential string fields
// (at any depth) shown as "***". The message itself is untouched.
std::string masked_short_text(const google::protobuf::Message& message);

}  // namespace logger
