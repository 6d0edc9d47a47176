// Feeds arbitrary bytes to the frame decoder the way the session hands them on: the stream is
// cut into frames by the stated total length (0, shorter than the header or 10 MiB and more end
// the stream), and each frame goes through the connector's receive step. A frame that decodes
// must encode back to a frame that decodes to the same message.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "framework/network/connector.h"
#include "framework/network/frame.h"
#include "framework/network/session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static connector_t* connector = [] {
    auto* c = new connector_t("fuzz connector", [](logger::level_t, const std::string&) {});
    c->dispatcher().set_default_handler(
        [](const std::shared_ptr<network::session_t>&, const std::shared_ptr<google::protobuf::Message>&) {});
    return c;
  }();
  const char* p = reinterpret_cast<const char*>(data);
  while (size >= network::k_frame_header_size) {
    std::uint32_t total = network::frame_total_length(p);
    if (total < network::k_frame_header_size || total > network::k_max_frame_length || total > size) break;
    auto frame = std::make_shared<std::vector<char>>(p, p + total);
    connector->on_message(frame);
    try {
      auto message = network::parse_frame(frame->data(), frame->size());
      auto again = network::build_frame(*message);
      auto back = network::parse_frame(again->data(), again->size());
      if (back->GetDescriptor() != message->GetDescriptor() ||
          back->SerializePartialAsString() != message->SerializePartialAsString())
        __builtin_trap();
    } catch (const std::exception&) {
    }
    p += total;
    size -= total;
  }
  return 0;
}
