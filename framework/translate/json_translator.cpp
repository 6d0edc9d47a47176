/*
 * Converts replies in JSON to protobuf messages and messages to JSON, both by reflection, and
 * offers helpers that quote JSON strings, mask credentials in JSON text and set a message field by
 * name. A reply is parsed under a depth bound, must carry `status` and `msg`, and with status 0 is
 * poured recursively into a new message of the requested type; otherwise the caller gets a
 * "failed" message with the reason in `msg`. In the other direction write_json_object hands the
 * fields to write_value and write_repeated, which call it again for nested messages. Errors inside
 * either walk are thrown and caught at its entry point, where they are logged.
 */
#include "framework/translate/json_translator.h"

#include <google/protobuf/descriptor.h>
#include <rapidjson/document.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>

#include "framework/logger/masked_text.h"
#include "framework/network/dispatcher.h"

namespace pb = google::protobuf;

namespace {

using cpp_type_t = pb::FieldDescriptor::CppType;
using json_value_t = rapidjson::Value;

// Replies nest objects and arrays at most this deep; deeper text is refused as a parse error
// (so neither the parser nor the fill can exhaust the stack).
constexpr int k_max_json_depth = 64;
// Messages are written at most this deep (a message type that contains itself would
// otherwise be written for ever, since unset messages are written with their defaults).
constexpr int k_max_message_depth = 64;

// Forwards the parser's events to the document, refusing nesting deeper than the bound.
class depth_guard_t {
 public:
  explicit depth_guard_t(rapidjson::Document& document) : m_document(document) {}

  bool Null() { return m_document.Null(); }
  bool Bool(bool b) { return m_document.Bool(b); }
  bool Int(int i) { return m_document.Int(i); }
  bool Uint(unsigned u) { return m_document.Uint(u); }
  bool Int64(int64_t i) { return m_document.Int64(i); }
  bool Uint64(uint64_t u) { return m_document.Uint64(u); }
  bool Double(double d) { return m_document.Double(d); }
  // The reader's handler interface requires this call, but with default flags numbers arrive
  // through the typed calls above.
  bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return m_document.RawNumber(s, n, copy); }
  bool String(const char* s, rapidjson::SizeType n, bool copy) { return m_document.String(s, n, copy); }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) { return m_document.Key(s, n, copy); }
  // Objects and arrays share one counter: the 64th open level passes and the 65th returns false.
  // The reader takes false as an order to stop and reports a parse error, so the document never
  // sees that level.
  bool StartObject() { return ++m_depth <= k_max_json_depth && m_document.StartObject(); }
  bool EndObject(rapidjson::SizeType n) {
    --m_depth;
    return m_document.EndObject(n);
  }
  bool StartArray() { return ++m_depth <= k_max_json_depth && m_document.StartArray(); }
  bool EndArray(rapidjson::SizeType n) {
    --m_depth;
    return m_document.EndArray(n);
  }

 private:
  rapidjson::Document& m_document;
  int m_depth = 0;
};

// Parses NUL-terminated text into the document with default (strict) flags and the depth
// bound; returns the parser's error code (kParseErrorNone on success).
rapidjson::ParseErrorCode parse_document(const char* text, rapidjson::Document& document) {
  rapidjson::ParseErrorCode code = rapidjson::kParseErrorNone;
  auto generator = [&](rapidjson::Document& target) {
    depth_guard_t guard(target);
    rapidjson::Reader reader;
    rapidjson::StringStream stream(text);
    reader.Parse(stream, guard);
    code = reader.GetParseErrorCode();
    return !reader.HasParseError();
  };
  // Populate takes the finished root value from the document's internal stack only when the
  // generator returns true. After a failed parse the document therefore holds no half-built tree.
  document.Populate(generator);
  return code;
}

// The text of a JSON value, for a `msg` that is not a string.
std::string json_text(const json_value_t& value) {
  // Gives compact JSON: the number 42 becomes "42", and an object keeps its braces and quotes.
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

// Being noreturn, it lets callers test a pointer or a type, call this, and use the value on the
// next line.
[[noreturn]] void fail(const std::string& text) {
  throw std::runtime_error(text);
}

// A table lookup that fails the way the lookup of a missing key is reported in the logs.
template <typename Map>
const typename Map::mapped_type& at(const Map& map, const typename Map::key_type& key) {
  const auto it = map.find(key);
  if (it == map.end()) throw std::out_of_range("invalid map<K, T> key");
  return it->second;
}

// JSON has no NaN or infinity, so these become null. Other values get the shortest text that reads
// back as the same double, at most 24 characters, so the buffer is large enough; a whole value has
// no fraction (100.0 becomes 100).
void append_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// A separate overload keeps the text short at float precision: 0.1f gives 0.1, while widening it
// to double first would give 0.10000000149011612.
void append_number(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

template <typename Int>
void append_integer(std::string& out, Int value) {
  // The longest 64-bit values, such as -9223372036854775808, take 20 characters, so the conversion
  // can't run out of room and its error code needs no test.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Helpers shared with the rest of the program.

void append_json_string(std::string& out, const std::string& text) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out += hex[u >> 4];
          out += hex[u & 0x0f];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Works in one pass over the raw text without parsing it, so it also handles replies that are not
// valid JSON. If `k` counts as a credential name, {"k": 12, "n":1} comes out as {"k": "***",
// "n":1}, with blanks and the other members kept.
std::string mask_json_credentials(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  size_t i = 0;
  const size_t n = json.size();
  // The end of the string token that starts at the quote at `begin` (one past its closing
  // quote, or n when it is not closed).
  auto string_end = [&](size_t begin) {
    size_t j = begin + 1;
    while (j < n && json[j] != '"') j += json[j] == '\\' ? 2 : 1;
    // A backslash skips two bytes, so an escaped quote doesn't end the token. When the text ends
    // in a backslash, that step goes past n, and the minimum brings it back.
    return std::min(j + 1, n);
  };
  auto skip_blanks = [&](size_t j) {
    while (j < n && (json[j] == ' ' || json[j] == '\t' || json[j] == '\r' || json[j] == '\n')) ++j;
    return j;
  };
  while (i < n) {
    if (json[i] != '"') {
      out += json[i++];
      continue;
    }
    const size_t end = string_end(i);
    out.append(json, i, end - i);
    // The name without its quotes. A lone quote at the very end makes a token of one byte, for
    // which the subtraction of 2 would wrap, hence the length test.
    const std::string name = end - i >= 2 ? json.substr(i + 1, end - i - 2) : std::string();
    i = end;
    const size_t colon = skip_blanks(i);
    // A string with no colon after it is a value or an element, not a name. In both this case and
    // that of an ordinary name the scan resumes after the token, so text inside strings is never
    // mistaken for members, while nested objects are still reached.
    if (colon >= n || json[colon] != ':' || !logger::is_credential_name(name)) continue;
    // A credential member: copy up to its value, then put the mask in the value's place.
    const size_t value = skip_blanks(colon + 1);
    out.append(json, i, value - i);
    i = value;
    // A string value is replaced as one token, so commas or brackets inside it don't end the
    // masking early. An object or array is not replaced: the main loop goes on into it and judges
    // its members by their own names.
    if (i < n && json[i] == '"') {
      i = string_end(i);
      out += "\"***\"";
    } else if (i < n && json[i] != '{' && json[i] != '[') {
      // A number, true, false or null runs up to the next comma, closing bracket or blank. The
      // mask is quoted here as well, so the member's value becomes a string.
      while (i < n && json[i] != ',' && json[i] != '}' && json[i] != ']' && json[i] != ' ' &&
             json[i] != '\t' && json[i] != '\r' && json[i] != '\n')
        ++i;
      out += "\"***\"";
    }
  }
  return out;
}

namespace {
// A reply as the log lines show it: its credential members masked as JSON members, then the
// log lines' rule over the whole text (the passwords of its addresses, credentials inside its
// strings).
std::string logged_reply(const std::string& reply) {
  return logger::masked_text(mask_json_credentials(reply));
}
}  // namespace

// Sets a field only when its name, its type and its being single or repeated all match the value;
// otherwise returns false and leaves the message as it was. Numbers are not widened: a uint32_t is
// refused for a uint64 field.
bool set_field_by_name(pb::Message& message, const std::string& name, const field_value_t& value) {
  const pb::FieldDescriptor* field = message.GetDescriptor()->FindFieldByName(name);
  if (!field) return false;
  const pb::Reflection* reflection = message.GetReflection();
  const cpp_type_t type = field->cpp_type();
  // Relies on the order of the alternatives in field_value_t: the three single values come first
  // (index 0 to 2), the lists after them. Reflection setters abort on a wrong label, so this test
  // has to come before them.
  const bool list = value.index() >= 3;
  if (field->is_repeated() != list) return false;

  if (const auto* text = std::get_if<std::string>(&value)) {
    if (type != pb::FieldDescriptor::CPPTYPE_STRING) return false;
    reflection->SetString(&message, field, *text);
    return true;
  }
  if (const auto* number = std::get_if<uint32_t>(&value)) {
    if (type == pb::FieldDescriptor::CPPTYPE_UINT32) {
      reflection->SetUInt32(&message, field, *number);
      return true;
    }
    // Enum numbers are signed 32-bit. Without the bound, 4294967295 would be cast to -1 and could
    // match a declared value.
    if (type != pb::FieldDescriptor::CPPTYPE_ENUM || *number > INT32_MAX) return false;
    const pb::EnumValueDescriptor* e = field->enum_type()->FindValueByNumber(static_cast<int>(*number));
    if (!e) return false;
    reflection->SetEnum(&message, field, e);
    return true;
  }
  if (const auto* number = std::get_if<uint64_t>(&value)) {
    if (type != pb::FieldDescriptor::CPPTYPE_UINT64) return false;
    reflection->SetUInt64(&message, field, *number);
    return true;
  }
  if (const auto* texts = std::get_if<std::vector<std::string>>(&value)) {
    if (type != pb::FieldDescriptor::CPPTYPE_STRING) return false;
    // The list replaces what the field held; an empty list leaves the field empty.
    reflection->ClearField(&message, field);
    for (const auto& t : *texts) reflection->AddString(&message, field, t);
    return true;
  }
  if (const auto* numbers = std::get_if<std::vector<uint32_t>>(&value)) {
    if (type == pb::FieldDescriptor::CPPTYPE_UINT32) {
      reflection->ClearField(&message, field);
      for (uint32_t v : *numbers) reflection->AddUInt32(&message, field, v);
      return true;
    }
    if (type != pb::FieldDescriptor::CPPTYPE_ENUM) return false;
    // All numbers are looked up before the field is cleared. With {1, 99} and no value 99 in the
    // enum, the call returns false and the old list is still there.
    std::vector<const pb::EnumValueDescriptor*> values;
    for (uint32_t v : *numbers) {
      const pb::EnumValueDescriptor* e =
          v > INT32_MAX ? nullptr : field->enum_type()->FindValueByNumber(static_cast<int>(v));
      if (!e) return false;
      values.push_back(e);
    }
    reflection->ClearField(&message, field);
    for (const auto* e : values) reflection->AddEnum(&message, field, e);
    return true;
  }
  // The last alternative left after the tests above; one added to field_value_t without its own
  // branch would throw here.
  const auto& numbers = std::get<std::vector<uint64_t>>(value);
  if (type != pb::FieldDescriptor::CPPTYPE_UINT64) return false;
  reflection->ClearField(&message, field);
  for (uint64_t v : numbers) reflection->AddUInt64(&message, field, v);
  return true;
}

// ---------------------------------------------------------------------------------------------

struct json_translator_t::impl {
  using setter_t = std::function<void(pb::Message&, const pb::Reflection&, const pb::FieldDescriptor&,
                                      const json_value_t&)>;

  logger::log_fn_t log;
  // Used for single fields; elements of repeated ones go through add_element. Messages have no
  // entry because fill_message handles them before the lookup, and neither has float, for which
  // the lookup throws.
  std::map<cpp_type_t, setter_t> setters;

  explicit impl(logger::log_fn_t log_fn);

  void fill_message(pb::Message& message, const json_value_t& value) const;
  void add_element(pb::Message& message, const pb::Reflection& reflection, const pb::FieldDescriptor& field,
                   const json_value_t& element) const;
  void write_json_object(std::string& out, const pb::Message& message, int depth) const;
  void write_value(std::string& out, const pb::Message& message, const pb::Reflection& reflection,
                   const pb::FieldDescriptor& field, int depth) const;
  void write_repeated(std::string& out, const pb::Message& message, const pb::Reflection& reflection,
                      const pb::FieldDescriptor& field, int depth) const;

  std::shared_ptr<pb::Message> parse_reply(const std::string& reply, const std::string& type_name) const;
};

json_translator_t::impl::impl(logger::log_fn_t log_fn) : log(std::move(log_fn)) {
  using fd = pb::FieldDescriptor;
  setters[fd::CPPTYPE_ENUM] = [](pb::Message& m, const pb::Reflection& r, const fd& f,
                                 const json_value_t& v) {
    // Accepts the number of the value, not its name. A negative number is refused here, even if
    // the enum declares it.
    if (!v.IsUint()) fail(f.full_name() + " not enum type");
    const unsigned number = v.GetUint();
    const pb::EnumValueDescriptor* e =
        number > INT32_MAX ? nullptr : f.enum_type()->FindValueByNumber(static_cast<int>(number));
    if (!e) fail(f.full_name() + " enum value error");
    r.SetEnum(&m, &f, e);
  };
  setters[fd::CPPTYPE_BOOL] = [](pb::Message& m, const pb::Reflection& r, const fd& f,
                                 const json_value_t& v) {
    if (!v.IsBool()) fail(f.full_name() + " not bool type");
    r.SetBool(&m, &f, v.GetBool());
  };
  // A number written with a fraction or an exponent (or an integer too large for 64 bits,
  // which the parser keeps as a double); an integer literal such as 100 is refused.
  setters[fd::CPPTYPE_DOUBLE] = [](pb::Message& m, const pb::Reflection& r, const fd& f,
                                   const json_value_t& v) {
    if (!v.IsDouble()) fail(f.full_name() + " not double type");
    r.SetDouble(&m, &f, v.GetDouble());
  };
  setters[fd::CPPTYPE_INT32] = [](pb::Message& m, const pb::Reflection& r, const fd& f,
                                  const json_value_t& v) {
    // Holds only for integer literals in the 32-bit range: 1.0 is a double to the parser and
    // 3000000000 is too large, so both are refused.
    if (!v.IsInt()) fail(f.full_name() + " not int type");
    r.SetInt32(&m, &f, v.GetInt());
  };
  setters[fd::CPPTYPE_UINT32] = [](pb::Message& m, const pb::Reflection& r, const fd& f,
                                   const json_value_t& v) {
    if (!v.IsUint()) fail(f.full_name() + " not uint type");
    r.SetUInt32(&m, &f, v.GetUint());
  };
  setters[fd::CPPTYPE_INT64] = [](pb::Message& m, const pb::Reflection& r, const fd& f,
                                  const json_value_t& v) {
    if (!v.IsInt64()) fail(f.full_name() + " not int64 type");
    r.SetInt64(&m, &f, v.GetInt64());
  };
  setters[fd::CPPTYPE_UINT64] = [](pb::Message& m, const pb::Reflection& r, const fd& f,
                                   const json_value_t& v) {
    if (!v.IsUint64()) fail(f.full_name() + " not uint64 type");
    r.SetUInt64(&m, &f, v.GetUint64());
  };
  // The string's bytes up to its first NUL.
  setters[fd::CPPTYPE_STRING] = [](pb::Message& m, const pb::Reflection& r, const fd& f,
                                   const json_value_t& v) {
    if (!v.IsString()) fail(f.full_name() + " not string type");
    r.SetString(&m, &f, std::string(v.GetString()));
  };
}

// The schema drives the walk: members of the JSON that the type doesn't declare are ignored, and
// declared fields without a default must be present. A throw can leave the message half filled, so
// the caller has to drop it.
void json_translator_t::impl::fill_message(pb::Message& message, const json_value_t& value) const {
  const pb::Descriptor* descriptor = message.GetDescriptor();
  const pb::Reflection* reflection = message.GetReflection();
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const pb::FieldDescriptor* field = descriptor->field(i);
    // Such a field keeps its schema default, even if the reply has a member of that name.
    if (field->has_default_value()) continue;
    const std::string& full_name = field->full_name();
    // Must come before FindMember, which may be called only on an object. As it stands inside the
    // loop, a type with no field to fill accepts whatever JSON value it is given.
    if (!value.IsObject()) fail("not json object[" + full_name + "]");
    const auto member = value.FindMember(field->name().c_str());
    if (member == value.MemberEnd()) fail("not found this field name[" + full_name + "]");
    const json_value_t& v = member->value;

    if (field->is_repeated()) {
      // null is not an array and is refused; an empty array is accepted and leaves the list empty.
      if (!v.IsArray()) fail("this field name[" + full_name + "] not array");
      for (const json_value_t& element : v.GetArray()) add_element(message, *reflection, *field, element);
    } else if (field->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE) {
      // Each step down here also goes one level down in the JSON, so the parser's depth bound
      // limits this recursion even for a type that contains itself.
      fill_message(*reflection->MutableMessage(&message, field), v);
    } else {
      at(setters, field->cpp_type())(message, *reflection, *field, v);
    }
  }
}

void json_translator_t::impl::add_element(pb::Message& message, const pb::Reflection& reflection,
                                          const pb::FieldDescriptor& field,
                                          const json_value_t& element) const {
  using fd = pb::FieldDescriptor;
  // Always throws, so the getters after each test run only on a value of the right type, as
  // rapidjson requires.
  auto refuse = [&](const char* kind) {
    fail("json field[" + field.full_name() + "] doesn't " + kind + " type");
  };
  // Switches on the declared type, not on the C++ type as the setters do. A repeated sint32 or
  // bytes field thus ends in the default branch, though a single one would be accepted; repeated
  // double and float fields are refused there too.
  switch (field.type()) {
    case fd::TYPE_INT64:
      if (!element.IsInt64()) refuse("int64");
      reflection.AddInt64(&message, &field, element.GetInt64());
      break;
    case fd::TYPE_UINT64:
      if (!element.IsUint64()) refuse("uint64");
      reflection.AddUInt64(&message, &field, element.GetUint64());
      break;
    case fd::TYPE_INT32:
      if (!element.IsInt()) refuse("int32");
      reflection.AddInt32(&message, &field, element.GetInt());
      break;
    case fd::TYPE_UINT32:
      if (!element.IsUint()) refuse("uint32");
      reflection.AddUInt32(&message, &field, element.GetUint());
      break;
    case fd::TYPE_BOOL:
      if (!element.IsBool()) refuse("bool");
      reflection.AddBool(&message, &field, element.GetBool());
      break;
    case fd::TYPE_STRING:
      if (!element.IsString()) refuse("string");
      // Built from a C string, so the text ends at its first NUL, as for a single string.
      reflection.AddString(&message, &field, std::string(element.GetString()));
      break;
    case fd::TYPE_MESSAGE:
      // The element joins the list before it is filled, and the message owns it.
      fill_message(*reflection.AddMessage(&message, &field), element);
      break;
    case fd::TYPE_ENUM: {
      // Unlike the setter for a single enum, this lets a negative number through to the lookup.
      if (!element.IsInt()) refuse("enum");
      const pb::EnumValueDescriptor* e = field.enum_type()->FindValueByNumber(element.GetInt());
      if (!e) fail(message.GetDescriptor()->full_name() + " enum value error");
      reflection.AddEnum(&message, &field, e);
      break;
    }
    default:
      fail("field[" + field.full_name() + "] not supported this type");
  }
}

std::shared_ptr<pb::Message> json_translator_t::impl::parse_reply(const std::string& reply,
                                                                  const std::string& type_name) const {
  // Created up front so that all failure paths can share it. It may be null, in which case
  // fail_with returns null, so callers must test the result.
  std::shared_ptr<pb::Message> failed = create_message_by_name("failed");
  auto fail_with = [&](const std::string& text) {
    if (failed) set_field_by_name(*failed, "msg", text);
    return failed;
  };

  rapidjson::Document document;
  // Passed as a C string: a NUL inside the reply ends the text there.
  const rapidjson::ParseErrorCode code = parse_document(reply.c_str(), document);
  if (code != rapidjson::kParseErrorNone) {
    write_log(log, logger::error, "parse json error[%d]", static_cast<int>(code));
    return fail_with("parse json error");
  }

  // `status` counts only as an integer in the 32-bit range; anything else is as good as missing.
  const json_value_t* status = nullptr;
  if (document.IsObject()) {
    const auto member = document.FindMember("status");
    // A status of "0", 0.0 or 3000000000 fails this test. The pointer aims into the document and
    // is valid only as long as the document is.
    if (member != document.MemberEnd() && member->value.IsInt()) status = &member->value;
  }
  if (!status) {
    write_log(log, logger::error, "not found 'status' field from data[%s]",
              logger::utf8_text(logged_reply(reply)));
    return fail_with("not found 'status' field from data");
  }
  // No new object test is needed: a status was found, so the root is an object. `msg` must be
  // there even when the status is 0, but may be of any type.
  const auto msg = document.FindMember("msg");
  if (msg == document.MemberEnd()) {
    write_log(log, logger::error, "not found 'msg' field from data[%s]",
              logger::utf8_text(logged_reply(reply)));
    return fail_with("not found msg field");
  }

  const int status_value = status->GetInt();
  if (status_value == 0) {
    std::shared_ptr<pb::Message> message = create_message_by_name(type_name);
    if (!message) {
      write_log(log, logger::error, "create message error[%s]", type_name);
      return fail_with("create message[" + type_name + "] error");
    }
    try {
      // The root object itself is the source, so a type that declares `status` or `msg` without a
      // default receives those members as well.
      fill_message(*message, document);
    } catch (const std::exception& e) {
      // The log line names the field that failed, while the caller's text names only the message
      // type. The half-filled message is dropped.
      write_log(log, logger::error, "build message[%s] error[%s], json[%s]", type_name, e.what(),
                logger::utf8_text(logged_reply(reply)));
      return fail_with("build message[" + type_name + "] error");
    }
    return message;
  }

  // A `msg` of another type is kept as its JSON text, so null arrives as "null". Taking the length
  // along keeps bytes after a NUL, which the string setter would cut.
  const std::string text = msg->value.IsString()
                               ? std::string(msg->value.GetString(), msg->value.GetStringLength())
                               : json_text(msg->value);
  write_log(log, logger::error, "status error[%s %s %d %s]", type_name,
            logger::utf8_text(logged_reply(reply)), status_value, logger::utf8_text(text));
  // The caller gets the reply's own text; the status number goes only to the log.
  return fail_with(text);
}

void json_translator_t::impl::write_json_object(std::string& out, const pb::Message& message,
                                                int depth) const {
  // The outermost message has depth 0, so depth 64 is still written and 65 throws.
  if (depth > k_max_message_depth)
    fail("message[" + message.GetDescriptor()->full_name() + "] nests too deep to write");
  const pb::Descriptor* descriptor = message.GetDescriptor();
  const pb::Reflection* reflection = message.GetReflection();
  out += '{';
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const pb::FieldDescriptor* field = descriptor->field(i);
    // Testing the index is enough because no field is skipped: unset ones and those with a schema
    // default are written too. Two fields give {"a":1, "b":"x"}.
    if (i > 0) out += ", ";
    append_json_string(out, field->name());
    out += ':';
    if (field->is_repeated()) {
      write_repeated(out, message, *reflection, *field, depth);
    } else {
      write_value(out, message, *reflection, *field, depth);
    }
  }
  out += '}';
}

void json_translator_t::impl::write_value(std::string& out, const pb::Message& message,
                                          const pb::Reflection& reflection, const pb::FieldDescriptor& field,
                                          int depth) const {
  using fd = pb::FieldDescriptor;
  switch (field.cpp_type()) {
    case fd::CPPTYPE_INT32:
      append_integer(out, reflection.GetInt32(message, &field));
      break;
    case fd::CPPTYPE_INT64:
      append_integer(out, reflection.GetInt64(message, &field));
      break;
    case fd::CPPTYPE_UINT32:
      append_integer(out, reflection.GetUInt32(message, &field));
      break;
    case fd::CPPTYPE_UINT64:
      append_integer(out, reflection.GetUInt64(message, &field));
      break;
    case fd::CPPTYPE_DOUBLE:
      append_number(out, reflection.GetDouble(message, &field));
      break;
    case fd::CPPTYPE_BOOL:
      out += reflection.GetBool(message, &field) ? "true" : "false";
      break;
    case fd::CPPTYPE_ENUM:
      // Read as a plain number, so a value that the enum doesn't declare can be written as well.
      append_integer(out, reflection.GetEnumValue(message, &field));
      break;
    case fd::CPPTYPE_STRING: {
      // Reflection may return a reference to this string instead of the stored one, so it has to
      // live until the text is appended.
      std::string scratch;
      append_json_string(out, reflection.GetStringReference(message, &field, &scratch));
      break;
    }
    case fd::CPPTYPE_MESSAGE:
      write_json_object(out, reflection.GetMessage(message, &field), depth + 1);
      break;
    case fd::CPPTYPE_FLOAT:
      // One single float field fails the whole message; in a list, write_repeated writes floats.
      fail("not support this type to json string");
  }
}

void json_translator_t::impl::write_repeated(std::string& out, const pb::Message& message,
                                             const pb::Reflection& reflection,
                                             const pb::FieldDescriptor& field, int depth) const {
  using fd = pb::FieldDescriptor;
  // An empty list is written as [], not left out.
  const int size = reflection.FieldSize(message, &field);
  out += '[';
  for (int i = 0; i < size; ++i) {
    if (i > 0) out += ", ";
    switch (field.cpp_type()) {
      case fd::CPPTYPE_INT32:
        append_integer(out, reflection.GetRepeatedInt32(message, &field, i));
        break;
      case fd::CPPTYPE_INT64:
        append_integer(out, reflection.GetRepeatedInt64(message, &field, i));
        break;
      case fd::CPPTYPE_UINT32:
        append_integer(out, reflection.GetRepeatedUInt32(message, &field, i));
        break;
      case fd::CPPTYPE_UINT64:
        append_integer(out, reflection.GetRepeatedUInt64(message, &field, i));
        break;
      case fd::CPPTYPE_DOUBLE:
        append_number(out, reflection.GetRepeatedDouble(message, &field, i));
        break;
      case fd::CPPTYPE_FLOAT:
        append_number(out, reflection.GetRepeatedFloat(message, &field, i));
        break;
      case fd::CPPTYPE_BOOL:
        // Inside a list a bool is a digit, as in [1, 0]; write_value gives true or false for a
        // single one.
        out += reflection.GetRepeatedBool(message, &field, i) ? '1' : '0';
        break;
      case fd::CPPTYPE_ENUM:
        append_integer(out, reflection.GetRepeatedEnumValue(message, &field, i));
        break;
      case fd::CPPTYPE_STRING: {
        std::string scratch;
        append_json_string(out, reflection.GetRepeatedStringReference(message, &field, i, &scratch));
        break;
      }
      case fd::CPPTYPE_MESSAGE:
        // Only messages add to the depth, the list around them doesn't.
        write_json_object(out, reflection.GetRepeatedMessage(message, &field, i), depth + 1);
        break;
    }
  }
  out += ']';
}

json_translator_t::json_translator_t(logger::log_fn_t log) : m_impl(std::make_unique<impl>(std::move(log))) {}

// Needs the complete impl, which the code above defines.
json_translator_t::~json_translator_t() = default;

std::shared_ptr<pb::Message> json_translator_t::parse_reply(const std::string& reply,
                                                            const std::string& type_name) {
  return m_impl->parse_reply(reply, type_name);
}

// An empty string always means failure, since a message without fields still gives {}. Text
// written before an exception is thrown away.
std::string json_translator_t::to_json(const pb::Message& message) {
  std::string out;
  try {
    m_impl->write_json_object(out, message, 0);
  } catch (const std::exception& e) {
    write_log(m_impl->log, logger::error, "translate message[%s]->json error[%s]",
              logger::masked_short_text(message), e.what());
    return std::string();
  }
  return out;
}
