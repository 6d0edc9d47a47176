/*
 * Checks how messages are created from a type name and how the dispatcher routes them. Routing
 * goes by message type: a registered handler gets the message and its reply is handed back, the
 * default handler takes types without one, and with neither dispatch throws. The tests pass a null
 * session, since none of their handlers use it.
 */
#include "framework/network/dispatcher.h"

#include <gtest/gtest.h>

#include <functional>

#include "common.pb.h"
#include "console.pb.h"
#include "messaging_test.pb.h"

namespace {

using google::protobuf::Message;
using std::placeholders::_2;

// The lookup needs the complete name, with package and enclosing message: "msgtest.envelope.inner"
// is found, while "envelope.inner" and "inner" give null. A size of 0 shows that the new message
// has no field set.
TEST(CreateMessageByName, FindsGeneratedTypesByFullName) {
  struct Case {
    const char* name;
    const google::protobuf::Descriptor* descriptor;
  } cases[] = {
      {"failed", failed::descriptor()},
      {"log_message", log_message::descriptor()},
      {"console.console_login_ack", console::console_login_ack::descriptor()},
      {"msgtest.envelope.inner", msgtest::envelope::inner::descriptor()},
  };
  for (const auto& c : cases) {
    auto m = create_message_by_name(c.name);
    ASSERT_TRUE(m) << c.name;
    EXPECT_EQ(m->GetDescriptor(), c.descriptor) << c.name;
    EXPECT_EQ(m->ByteSizeLong(), 0u) << c.name;
  }
  for (const char* unknown : {"", "console_login_ack", "inner", "envelope.inner", "msgtest.", "no.such"})
    EXPECT_FALSE(create_message_by_name(unknown)) << unknown;
}

struct Receiver {
  int first_calls = 0;
  int second_calls = 0;
  std::shared_ptr<Message> reply;
  std::shared_ptr<Message> on_first(const std::shared_ptr<failed>&) {
    ++first_calls;
    return nullptr;
  }
  std::shared_ptr<Message> on_second(const std::shared_ptr<failed>& m) {
    ++second_calls;
    EXPECT_EQ(m->msg(), "refused");
    return reply;
  }
};

TEST(Dispatcher, TypedHandlerReplacesEarlierOneAndReturnsItsReply) {
  msg_dispatcher_t d;
  Receiver r;
  r.reply = std::make_shared<heartbeat>();
  // Binding only _2 drops the session argument, so the member functions take just the message.
  d.register_handler<failed>(std::bind(&Receiver::on_first, &r, _2));
  d.register_handler<failed>(std::bind(&Receiver::on_second, &r, _2));
  auto msg = std::make_shared<failed>();
  msg->set_msg("refused");
  // Pointers are compared, so the handler's own reply object must come back, not a copy.
  EXPECT_EQ(d.dispatch(nullptr, msg), r.reply);
  EXPECT_EQ(r.first_calls, 0);
  EXPECT_EQ(r.second_calls, 1);
  // A null reply is a valid result and must not be taken for a missing handler.
  r.reply = nullptr;
  EXPECT_EQ(d.dispatch(nullptr, msg), nullptr);
}

TEST(Dispatcher, UnregisteredTypeGoesToDefaultHandlerOrFails) {
  msg_dispatcher_t d;
  Receiver r;
  d.register_handler<failed>(std::bind(&Receiver::on_first, &r, _2));
  auto msg = std::make_shared<console::console_login_ack>();
  // With no default handler set yet, the error must carry the full type name, package included.
  try {
    d.dispatch(nullptr, msg);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "not find this message[console.console_login_ack]");
  }
  std::shared_ptr<Message> seen;
  d.set_default_handler(
      [&](const std::shared_ptr<network::session_t>&, const std::shared_ptr<Message>& m) { seen = m; });
  // The default handler returns nothing, so dispatch has no reply to give and yields null.
  EXPECT_EQ(d.dispatch(nullptr, msg), nullptr);
  EXPECT_EQ(seen, msg);
  EXPECT_EQ(r.first_calls, 0);
}

// The handler throws logic_error, a different type from the runtime_error used for an unknown
// message, so wrapping or converting it would fail the test.
TEST(Dispatcher, HandlerExceptionsPassThrough) {
  msg_dispatcher_t d;
  d.register_handler<failed>(
      [](const std::shared_ptr<network::session_t>&,
         const std::shared_ptr<failed>&) -> std::shared_ptr<Message> { throw std::logic_error("boom"); });
  EXPECT_THROW(d.dispatch(nullptr, std::make_shared<failed>()), std::logic_error);
}

}  // namespace
