/*
 * Turns a protobuf message into URL query text by walking its descriptor and reading the fields
 * through reflection. to_query starts impl::encode at depth 0; encode writes repeated fields
 * itself and sends single ones through a table of converters, keyed by C++ type and filled once in
 * the constructor. The converter for a nested message calls encode again one level deeper, so the
 * inner text is escaped once more at each level above it. Failures travel as exceptions from
 * whatever depth to to_query, which logs them and returns an empty string, so a half-built query
 * never gets out.
 */
#include "framework/translate/http_param_translator.h"

#include <google/protobuf/descriptor.h>

#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>

namespace pb = google::protobuf;

namespace {

// The escaped text is built in a buffer of 1,024 bytes with its terminating NUL.
constexpr size_t k_escaped_limit = 1023;
// Nested messages are followed at most this deep (a message type that contains itself would
// otherwise be followed for ever, since unset messages give their defaults).
constexpr int k_max_depth = 64;

// Bytes written as %xx: 0x00-0x20, 0x22-0x26, 0x2b, 0x2c, 0x3b-0x40, 0x5b-0x5e, 0x60,
// 0x7b-0x7d and 0x7f-0xff.
struct unsafe_table_t {
  bool unsafe[256] = {};
  unsafe_table_t() {
    auto mark = [this](int from, int to) {
      // Both ends are included. The counter is an int so that the range ending at 0xff finishes;
      // an unsigned char would wrap to 0 and loop for ever.
      for (int b = from; b <= to; ++b) unsafe[b] = true;
    };
    mark(0x00, 0x20);
    mark(0x22, 0x26);
    mark(0x2b, 0x2c);
    mark(0x3b, 0x40);
    mark(0x5b, 0x5e);
    mark(0x60, 0x60);
    mark(0x7b, 0x7d);
    mark(0x7f, 0xff);
  }
};
const unsafe_table_t k_unsafe;

template <typename Map>
const typename Map::mapped_type& at(const Map& map, const typename Map::key_type& key) {
  const auto it = map.find(key);
  if (it == map.end()) throw std::out_of_range("invalid map<K, T> key");
  return it->second;
}

}  // namespace

std::string url_escape(const std::string& text) {
  static const char hex[] = "0123456789abcdef";
  const size_t length = std::strlen(text.c_str());  // up to the first NUL
  std::string out;
  out.reserve(length + 16);
  for (size_t i = 0; i < length; ++i) {
    // Plain char may be signed, and a byte such as 0xe9 would then index the table with a negative
    // number. Here it gives "%e9".
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (k_unsafe.unsafe[b]) {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 0x0f];
    } else {
      out += static_cast<char>(b);
    }
    // Tested after each byte, so a huge value stops early. A result of exactly 1,023 bytes passes:
    // 341 blanks fit (3 bytes each), 342 throw.
    if (out.size() > k_escaped_limit)
      throw std::runtime_error("url encode error: a value of " + std::to_string(length) +
                               " bytes escapes to more than " + std::to_string(k_escaped_limit) + " bytes");
  }
  return out;
}

struct http_param_translator_t::impl {
  // Converts one singular field to text; `depth` is how deep the message lies in the one
  // being encoded.
  using converter_t = std::function<std::string(const pb::Message&, const pb::Reflection&,
                                                const pb::FieldDescriptor&, int depth)>;

  // There is no entry for float or double, so the lookup of such a field throws and ends the
  // translation. The entry for messages captures the address of this object, which therefore must
  // not be copied or moved.
  std::map<pb::FieldDescriptor::CppType, converter_t> converters;
  logger::log_fn_t log;

  explicit impl(logger::log_fn_t log_fn);
  std::string encode(const pb::Message& message, int depth) const;
};

http_param_translator_t::impl::impl(logger::log_fn_t log_fn) : log(std::move(log_fn)) {
  using fd = pb::FieldDescriptor;
  converters[fd::CPPTYPE_INT32] = [](const pb::Message& m, const pb::Reflection& r, const fd& f, int) {
    return std::to_string(r.GetInt32(m, &f));
  };
  converters[fd::CPPTYPE_UINT32] = [](const pb::Message& m, const pb::Reflection& r, const fd& f, int) {
    return std::to_string(r.GetUInt32(m, &f));
  };
  converters[fd::CPPTYPE_INT64] = [](const pb::Message& m, const pb::Reflection& r, const fd& f, int) {
    return std::to_string(r.GetInt64(m, &f));
  };
  converters[fd::CPPTYPE_UINT64] = [](const pb::Message& m, const pb::Reflection& r, const fd& f, int) {
    return std::to_string(r.GetUInt64(m, &f));
  };
  converters[fd::CPPTYPE_STRING] = [](const pb::Message& m, const pb::Reflection& r, const fd& f, int) {
    return r.GetString(m, &f);
  };
  converters[fd::CPPTYPE_BOOL] = [](const pb::Message& m, const pb::Reflection& r, const fd& f, int) {
    return std::string(r.GetBool(m, &f) ? "1" : "0");
  };
  converters[fd::CPPTYPE_ENUM] = [](const pb::Message& m, const pb::Reflection& r, const fd& f, int) {
    const pb::EnumValueDescriptor* value = r.GetEnum(m, &f);
    return value ? std::to_string(value->number()) : std::string();
  };
  // A nested message becomes its own query string (ending in "&"), escaped like any value.
  converters[fd::CPPTYPE_MESSAGE] = [this](const pb::Message& m, const pb::Reflection& r, const fd& f,
                                           int depth) { return encode(r.GetMessage(m, &f), depth + 1); };
}

std::string http_param_translator_t::impl::encode(const pb::Message& message, int depth) const {
  if (depth > k_max_depth) throw std::runtime_error("message nests too deep[" + message.GetTypeName() + "]");
  const pb::Descriptor* descriptor = message.GetDescriptor();
  const pb::Reflection* reflection = message.GetReflection();
  std::string query;
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const pb::FieldDescriptor* field = descriptor->field(i);
    // This asks the schema, not the message: a field with a default is left out even when the
    // message sets another value.
    if (field->has_default_value()) continue;
    const auto type = field->cpp_type();
    if (field->is_repeated()) {
      if (type == pb::FieldDescriptor::CPPTYPE_UINT64) {
        // The numbers 7 and 8 in a field `ids` give "ids=7,8,&", with a comma after the last one
        // too; an empty list gives "ids=&".
        query += field->name();
        query += '=';
        for (int j = 0; j < reflection->FieldSize(message, field); ++j) {
          query += std::to_string(reflection->GetRepeatedUInt64(message, field, j));
          query += ',';
        }
        query += '&';
      } else if (type == pb::FieldDescriptor::CPPTYPE_MESSAGE) {
        for (int j = 0; j < reflection->FieldSize(message, field); ++j) {
          // The elements' own pairs go in unescaped and without this field's name: an element with
          // a = 1 adds "a=1&,".
          query += encode(reflection->GetRepeatedMessage(message, field, j), depth + 1);
          query += ',';
        }
      }
      continue;
    }
    // Unset fields are written too, with the zero value of their type. For a field `p` holding a
    // message with a = 1, the converter returns "a=1&" and the pair becomes "p=a%3d1%26&".
    const std::string value = at(converters, type)(message, *reflection, *field, depth);
    query += field->name();
    query += '=';
    query += url_escape(value);
    query += '&';
  }
  return query;
}

http_param_translator_t::http_param_translator_t(logger::log_fn_t log)
    : m_impl(std::make_unique<impl>(std::move(log))) {}

// Defined here because unique_ptr needs the complete impl to delete it, and the header only
// declares that type.
http_param_translator_t::~http_param_translator_t() = default;

std::string http_param_translator_t::to_query(const pb::Message& message) {
  try {
    return m_impl->encode(message, 0);
  } catch (const std::exception& e) {
    write_log(m_impl->log, logger::error, "message[%s] translate to http parameters error[%s]",
              message.GetTypeName(), e.what());
    return std::string();
  }
}
