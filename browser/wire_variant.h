// The messages of bridge/wire.h as GVariants, for the two sides that speak them over GLib (the
// browser layer and its web-process extension). Header only, and here rather than in bridge/,
// which needs no GLib. Every encode_* returns a floating reference; every decode_* checks the
// type first and gives nothing for a message of another shape.
#pragma once

#include <glib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/url_filter.h"
#include "bridge/wire.h"

namespace tovik::bridge::wire {

// Texts travel as byte arrays (ay) and not as GVariant strings: a GVariant string must be valid
// UTF-8 without embedded zero bytes, while an array passes the bytes unchanged. GLib copies the
// data, so the string may go as soon as this returns; an empty text becomes an empty array.
inline GVariant* bytes_variant(const std::string& text) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
}

// The bytes of child `index` of a tuple whose type was checked.
inline std::string child_bytes(GVariant* tuple, gsize index) {
  // The child comes with a reference of its own, released below after the copy: the data pointer
  // belongs to the child and must not be used past the unref.
  GVariant* child = g_variant_get_child_value(tuple, index);
  gsize size = 0;
  const void* data = g_variant_get_fixed_array(child, &size, 1);
  // For an empty array GLib gives a null pointer, which must not reach the string constructor.
  std::string text = size ? std::string(static_cast<const char*>(data), size) : std::string();
  g_variant_unref(child);
  return text;
}

// A null value counts as a mismatch, so the decoders can be handed a missing variant.
inline bool has_type(GVariant* value, const char* type) {
  return value && g_variant_is_of_type(value, G_VARIANT_TYPE(type));
}

// Builds a (ttayayay) tuple whose positions 0 to 4 are the ones decode_page_call reads, so a
// change of order or type has to be made in both and in page_call_type. The tuple takes over the
// floating children, which is why none is released here.
inline GVariant* encode_page_call(const page_call_t& call) {
  GVariant* children[] = {g_variant_new_uint64(call.page_id), g_variant_new_uint64(call.frame_id),
                          bytes_variant(call.kind), bytes_variant(call.param), bytes_variant(call.callback)};
  return g_variant_new_tuple(children, G_N_ELEMENTS(children));
}

inline std::optional<page_call_t> decode_page_call(GVariant* value) {
  // The getters below expect exactly these child types, so nothing is read before this check.
  if (!has_type(value, page_call_type)) return std::nullopt;
  page_call_t call;
  GVariant* page = g_variant_get_child_value(value, 0);
  GVariant* frame = g_variant_get_child_value(value, 1);
  call.page_id = g_variant_get_uint64(page);
  call.frame_id = g_variant_get_uint64(frame);
  g_variant_unref(page);
  g_variant_unref(frame);
  call.kind = child_bytes(value, 2);
  call.param = child_bytes(value, 3);
  call.callback = child_bytes(value, 4);
  return call;
}

inline GVariant* encode_page_call_reply(const page_call_reply_t& reply) {
  GVariant* children[] = {g_variant_new_boolean(reply.answered), bytes_variant(reply.result)};
  return g_variant_new_tuple(children, G_N_ELEMENTS(children));
}

inline std::optional<page_call_reply_t> decode_page_call_reply(GVariant* value) {
  if (!has_type(value, page_call_reply_type)) return std::nullopt;
  page_call_reply_t reply;
  GVariant* answered = g_variant_get_child_value(value, 0);
  reply.answered = g_variant_get_boolean(answered);
  g_variant_unref(answered);
  reply.result = child_bytes(value, 1);
  return reply;
}

// One text in a tuple: the visit name, the visitor's text, the bridge origin.
inline GVariant* encode_text(const std::string& text) {
  GVariant* child = bytes_variant(text);
  return g_variant_new_tuple(&child, 1);
}

inline std::optional<std::string> decode_text(GVariant* value, const char* type) {
  if (!has_type(value, type)) return std::nullopt;
  return child_bytes(value, 0);
}

inline GVariant* encode_url_filter(const url_filter_t& filter) {
  GVariantBuilder rules;
  // The element type is given up front so that a filter without rules still ends as a valid, empty
  // array; the builder could not infer a type from no elements.
  g_variant_builder_init(&rules, G_VARIANT_TYPE("a(bay)"));
  for (const auto& rule : filter.rules()) {
    GVariant* children[] = {g_variant_new_boolean(rule.allow), bytes_variant(rule.pattern)};
    g_variant_builder_add_value(&rules, g_variant_new_tuple(children, G_N_ELEMENTS(children)));
  }
  // Ending the builder yields a floating array that the tuple adopts. A filter with two rules
  // gives (ba(bay)) with two entries, in the order of filter.rules().
  GVariant* children[] = {g_variant_new_boolean(filter.otherwise()), g_variant_builder_end(&rules)};
  return g_variant_new_tuple(children, G_N_ELEMENTS(children));
}

inline std::optional<url_filter_t> decode_url_filter(GVariant* value) {
  if (!has_type(value, url_filter_type)) return std::nullopt;
  GVariant* otherwise = g_variant_get_child_value(value, 0);
  GVariant* list = g_variant_get_child_value(value, 1);
  std::vector<url_rule_t> rules;
  for (gsize i = 0, n = g_variant_n_children(list); i < n; ++i) {
    GVariant* rule = g_variant_get_child_value(list, i);
    GVariant* allow = g_variant_get_child_value(rule, 0);
    // A gboolean is an int, so the comparison turns it into a bool without a narrowing conversion
    // inside the braces.
    rules.push_back(url_rule_t{g_variant_get_boolean(allow) != FALSE, child_bytes(rule, 1)});
    g_variant_unref(allow);
    g_variant_unref(rule);
  }
  url_filter_t filter(std::move(rules), g_variant_get_boolean(otherwise) != FALSE);
  g_variant_unref(otherwise);
  g_variant_unref(list);
  return filter;
}

struct start_data_t {
  std::string bridge_origin;
  url_filter_t filter;
};

inline GVariant* encode_start(const start_data_t& start) {
  GVariant* children[] = {bytes_variant(start.bridge_origin), encode_url_filter(start.filter)};
  return g_variant_new_tuple(children, G_N_ELEMENTS(children));
}

inline std::optional<start_data_t> decode_start(GVariant* value) {
  if (!has_type(value, start_type)) return std::nullopt;
  GVariant* filter = g_variant_get_child_value(value, 1);
  auto decoded = decode_url_filter(filter);
  // Released before the check below, so that neither the failure nor the success path leaves a
  // reference behind.
  g_variant_unref(filter);
  if (!decoded) return std::nullopt;
  return start_data_t{child_bytes(value, 0), std::move(*decoded)};
}

}  // namespace tovik::bridge::wire
