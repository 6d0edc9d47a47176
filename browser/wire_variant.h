// The messages of bridge/wire.h as GVariants, for the two sides that speak them over GLib (the
// browser layer and its web-process extension). Header only, and here rather than in bridge/,
// which needs no GLib. Every encode_* returns a floating reference; every decode_* checks the
// type first and gives nothing for a message of another shape.
#pragma once

#include <glib.h>

#include <optional>
#include <string>

#include "bridge/wire.h"

namespace tovik::bridge::wire {

inline GVariant* bytes_variant(const std::string& text) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
}

// The bytes of child `index` of a tuple whose type was checked.
inline std::string child_bytes(GVariant* tuple, gsize index) {
  GVariant* child = g_variant_get_child_value(tuple, index);
  gsize size = 0;
  const void* data = g_variant_get_fixed_array(child, &size, 1);
  std::string text = size ? std::string(static_cast<const char*>(data), size) : std::string();
  g_variant_unref(child);
  return text;
}

inline bool has_type(GVariant* value, const char* type) {
  return value && g_variant_is_of_type(value, G_VARIANT_TYPE(type));
}

inline GVariant* encode_page_call(const page_call_t& call) {
  GVariant* children[] = {g_variant_new_uint64(call.page_id), g_variant_new_uint64(call.frame_id),
                          bytes_variant(call.kind), bytes_variant(call.param), bytes_variant(call.callback)};
  return g_variant_new_tuple(children, G_N_ELEMENTS(children));
}

inline std::optional<page_call_t> decode_page_call(GVariant* value) {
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

}  // namespace tovik::bridge::wire
