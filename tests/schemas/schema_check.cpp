/*
 * Checks a compiled-in protobuf schema against a hand-written table and supplies small helpers for
 * building wire bytes and inspecting messages. Both table checks end in compare(), which finds the
 * file in the generated pool, flattens its messages depth first with walk(), and matches them with
 * the table by position. Tables must therefore follow declaration order. Differences are recorded
 * as GoogleTest failures instead of being returned, so these helpers belong inside a running test.
 * The pool and factory are shared by the process and are only read here.
 */
#include "schema_check.h"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <functional>

namespace pb = google::protobuf;

namespace schema_check {

// Each value is cut to its low byte. Appending one by one keeps zero bytes, which building from a
// C string would lose.
std::string bytes(std::initializer_list<unsigned> list) {
  std::string out;
  for (unsigned b : list) out.push_back(static_cast<char>(b));
  return out;
}

namespace {

void append_varint(std::string& out, uint64_t v) {
  // Seven bits are written at a time, lowest group first, with the high bit meaning that more
  // follow. For 300 the loop writes 0xAC and leaves 2, which the last line writes as 0x02.
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  // This runs for zero as well, so the value 0 still takes one byte.
  out.push_back(static_cast<char>(v));
}

}  // namespace

std::string varint_field(int number, uint64_t value) {
  std::string out;
  // The low three bits stay 0, which is the varint wire type. From field 16 on the key needs two
  // bytes: 16 << 3 is 128, written as 80 01.
  append_varint(out, static_cast<uint64_t>(number) << 3);
  append_varint(out, value);
  return out;
}

const pb::FieldDescriptor* field(const pb::Message& msg, const char* name) {
  const pb::FieldDescriptor* f = msg.GetDescriptor()->FindFieldByName(name);
  // An ASSERT macro cannot be used in a function that returns a value, so the test goes on after
  // this failure and the caller receives null.
  EXPECT_NE(f, nullptr) << msg.GetTypeName() << "." << name;
  return f;
}

std::vector<int> unknown_numbers(const pb::Message& msg) {
  std::vector<int> numbers;
  const pb::UnknownFieldSet& set = msg.GetReflection()->GetUnknownFields(msg);
  // A number that occurs twice among the unknown fields is listed twice.
  for (int i = 0; i < set.field_count(); ++i) numbers.push_back(set.field(i).number());
  return numbers;
}

std::string declared_default(const pb::FieldDescriptor* field) {
  // An explicitly declared empty string default also comes out as "", so a table cannot tell it
  // from no default.
  if (!field->has_default_value()) return "";
  // The accessor has to match the C++ type, as protobuf treats a mismatched default accessor as a
  // fatal error.
  switch (field->cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_STRING:
      return field->default_value_string();
    case pb::FieldDescriptor::CPPTYPE_ENUM:
      return field->default_value_enum()->name();
    case pb::FieldDescriptor::CPPTYPE_INT32:
      return std::to_string(field->default_value_int32());
    case pb::FieldDescriptor::CPPTYPE_INT64:
      return std::to_string(field->default_value_int64());
    case pb::FieldDescriptor::CPPTYPE_UINT32:
      return std::to_string(field->default_value_uint32());
    case pb::FieldDescriptor::CPPTYPE_UINT64:
      return std::to_string(field->default_value_uint64());
    case pb::FieldDescriptor::CPPTYPE_BOOL:
      return field->default_value_bool() ? "true" : "false";
    case pb::FieldDescriptor::CPPTYPE_DOUBLE:
      // std::to_string prints six decimals, so a default of 0.5 has to stand in the table as
      // "0.500000".
      return std::to_string(field->default_value_double());
    case pb::FieldDescriptor::CPPTYPE_FLOAT:
      return std::to_string(field->default_value_float());
    case pb::FieldDescriptor::CPPTYPE_MESSAGE:
      break;
  }
  return "";
}

namespace {

const char* label_text(const pb::FieldDescriptor* f) {
  switch (f->label()) {
    case pb::FieldDescriptor::LABEL_OPTIONAL:
      return "optional";
    case pb::FieldDescriptor::LABEL_REQUIRED:
      return "required";
    case pb::FieldDescriptor::LABEL_REPEATED:
      return "repeated";
  }
  return "?";
}

std::string type_text(const pb::FieldDescriptor* f) {
  // Enum and message fields report their full type name, so a table row tells apart types of the
  // same short name in different packages.
  if (f->type() == pb::FieldDescriptor::TYPE_ENUM) return f->enum_type()->full_name();
  if (f->type() == pb::FieldDescriptor::TYPE_MESSAGE || f->type() == pb::FieldDescriptor::TYPE_GROUP)
    return f->message_type()->full_name();
  return f->type_name();
}

void walk(const pb::Descriptor* d, std::vector<const pb::Descriptor*>& messages,
          std::vector<const pb::EnumDescriptor*>& enums) {
  // The parent goes in before its nested messages, and its own enums before those nested deeper.
  // Tables are matched by index and must list both in this order.
  messages.push_back(d);
  for (int i = 0; i < d->enum_type_count(); ++i) enums.push_back(d->enum_type(i));
  for (int i = 0; i < d->nested_type_count(); ++i) walk(d->nested_type(i), messages, enums);
}

// Compares the file's top-level messages [first, first + count) (count < 0: all of them, with
// the file's top-level enums) with the expected table.
void compare(const expected_file& table, int first, int count) {
  const pb::FileDescriptor* file = pb::DescriptorPool::generated_pool()->FindFileByName(table.name);
  // ASSERT leaves only this function, which is enough to keep the null pointer from being used
  // below.
  ASSERT_NE(file, nullptr) << table.name << " is not registered";
  EXPECT_EQ(file->syntax(), pb::FileDescriptor::SYNTAX_PROTO2) << table.name;
  EXPECT_EQ(file->package(), table.package) << table.name;
  EXPECT_EQ(file->service_count(), 0) << table.name;
  EXPECT_EQ(file->extension_count(), 0) << table.name;

  std::vector<std::string> imports;
  for (int i = 0; i < file->dependency_count(); ++i) imports.push_back(file->dependency(i)->name());
  EXPECT_EQ(imports, table.imports) << table.name;

  const bool whole = count < 0;
  if (whole) {
    first = 0;
    count = file->message_type_count();
  }
  // Guards the walk against indexes past the end when a table lists more messages than the file
  // holds from first on.
  ASSERT_LE(first + count, file->message_type_count())
      << table.name << ": top-level messages #" << first << " to #" << first + count - 1;
  std::vector<const pb::Descriptor*> messages;
  std::vector<const pb::EnumDescriptor*> enums;
  for (int i = first; i < first + count; ++i) walk(file->message_type(i), messages, enums);
  // Top-level enums stand after the messages in our files; nested ones were met in the walk.
  std::vector<const pb::EnumDescriptor*> ordered_enums;
  // A partial run leaves out the top-level enums, so its table lists only the enums nested in the
  // chosen messages.
  if (whole)
    for (int i = 0; i < file->enum_type_count(); ++i) ordered_enums.push_back(file->enum_type(i));
  ordered_enums.insert(ordered_enums.end(), enums.begin(), enums.end());

  // The sizes must agree before the loop, because messages[m] and table.messages[m] share one
  // index.
  ASSERT_EQ(messages.size(), table.messages.size()) << table.name << ": number of messages";
  for (size_t m = 0; m < messages.size(); ++m) {
    const pb::Descriptor* d = messages[m];
    const expected_message& want = table.messages[m];
    EXPECT_EQ(d->full_name(), want.full_name) << table.name << ": message #" << m;
    EXPECT_EQ(d->oneof_decl_count(), 0) << d->full_name();
    EXPECT_EQ(d->extension_range_count(), 0) << d->full_name();
    EXPECT_EQ(d->options().ByteSizeLong(), 0u) << d->full_name() << " declares options";
    // A wrong field count ends the whole comparison, so later messages and the enums go unreported
    // until it is corrected.
    ASSERT_EQ(static_cast<size_t>(d->field_count()), want.fields.size()) << d->full_name();
    for (int i = 0; i < d->field_count(); ++i) {
      const pb::FieldDescriptor* f = d->field(i);
      const expected_field& w = want.fields[i];
      SCOPED_TRACE(d->full_name() + "." + f->name());
      EXPECT_EQ(f->number(), w.number);
      EXPECT_STREQ(label_text(f), w.label);
      EXPECT_EQ(type_text(f), w.type);
      EXPECT_EQ(f->name(), w.name);
      EXPECT_EQ(declared_default(f), w.def);
      EXPECT_EQ(f->options().ByteSizeLong(), 0u) << "declares options";
    }
  }

  ASSERT_EQ(ordered_enums.size(), table.enums.size()) << table.name << ": number of enums";
  for (size_t e = 0; e < ordered_enums.size(); ++e) {
    const pb::EnumDescriptor* d = ordered_enums[e];
    EXPECT_EQ(d->full_name(), table.enums[e].full_name);
    std::vector<std::pair<std::string, int>> values;
    for (int i = 0; i < d->value_count(); ++i)
      values.emplace_back(d->value(i)->name(), d->value(i)->number());
    // Comparing the whole vectors covers names, numbers, order and count together, so no separate
    // size check is needed.
    EXPECT_EQ(values, table.enums[e].values) << d->full_name();
  }
}

}  // namespace

void expect_file_matches(const expected_file& table) {
  // The negative count selects the whole file, including its top-level enums.
  compare(table, 0, -1);
}

void expect_messages_match(const expected_file& table, int first) {
  // The top-level messages of the expected table are those named directly inside its package.
  const std::string prefix = table.package.empty() ? "" : table.package + ".";
  // Only names without a further dot after the prefix are counted. In package core, "core.a"
  // counts and "core.a.b" does not, since walk() reaches nested messages through their parent. The
  // count is never negative, so compare() does not take this for a whole-file check.
  int count = 0;
  for (const expected_message& m : table.messages)
    if (m.full_name.compare(0, prefix.size(), prefix) == 0 &&
        m.full_name.find('.', prefix.size()) == std::string::npos)
      ++count;
  compare(table, first, count);
}

std::unique_ptr<pb::Message> create_by_name(const std::string& full_name) {
  const pb::Descriptor* d = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(full_name);
  if (d == nullptr) return nullptr;
  const pb::Message* prototype = pb::MessageFactory::generated_factory()->GetPrototype(d);
  if (prototype == nullptr) return nullptr;
  // The prototype remains the factory's property; New() makes a separate empty message, which the
  // caller owns.
  return std::unique_ptr<pb::Message>(prototype->New());
}

}  // namespace schema_check
