// Reflection helpers shared by the tests of the service schemas (voice client, big screen,
// voice, plug-in, charging service and extended web): read a singular field as text, set
// fields to their zero value by name, add list entries, and walk a dotted field path.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "schema_check.h"

namespace services_check {

namespace pb = google::protobuf;

// A message of the given full type name from the generated pool; fails the test when absent.
std::unique_ptr<pb::Message> make(const std::string& full_name);

// The value of a singular field as text: numbers in decimal, bools as "true"/"false",
// enums by value name, strings and bytes as they are.
std::string read_as_text(const pb::Message& msg, const std::string& field);

// Sets each named singular field to its zero value (0, false, "", the enum's first value),
// which marks it as set.
void set_zero(pb::Message* msg, std::initializer_list<const char*> fields);

// Appends an entry to the repeated message field and returns it.
pb::Message* add_entry(pb::Message* msg, const char* field);

// Number of entries in the unknown fields of the message.
int unknown_count(const pb::Message& msg);

}  // namespace services_check
