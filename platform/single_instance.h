// One running instance per program and user, and the hand-over from a later start to it.
//
// A program claims a name ("ktovikconsole", "__hubrello_map__"). The first instance holds a
// lock file (flock) and listens on a UNIX stream socket, both in the user's runtime folder;
// a later instance finds the lock taken, connects, hands over a text (its command line) and
// waits, with a bound, until the first instance has handled it; then it leaves without doing
// anything else. The lock alone decides who is first: a socket left behind by a crashed
// instance is replaced by the next one that gets the lock.
//
// Hand-overs reach the first instance on the UI thread (through the message layer's
// post_task), one call of its handler each; the later instance gets its answer once that call
// has returned.
//
// Only processes of the same user can connect at all: the socket lies in a folder of mode
// 0700, and each side checks the other's credentials and refuses another user.
//
// The listener serves every connection on its own: one thread polls the listening socket and
// all connections whose text is still arriving, each with its own deadline (2 s from its
// arrival for the whole text), so a peer that connects and stalls (or sends half a text and
// hangs) holds up nobody else. A connection whose text has fully arrived when the listener
// takes it, or by the listener's next look at the waiting ones (which comes before it takes
// more than hand_over_pending_limit others), is handed over then; it is closed without an
// answer only while 8 hand-overs already wait for the UI thread. At most
// hand_over_pending_limit connections wait for their text at once; when another arrives, the
// one that has waited longest is let go (closed without an answer), so stalled peers push out
// each other rather than a starter that comes after them, which turning away the newest would
// do. A starter sends its text right after connecting, but until it is in, the starter waits
// like any other connection: when hand_over_pending_limit connections that came after it wait
// for their text too (its process stalled between connecting and sending while others flooded
// in), or its text takes longer than 2 s, it is let go. It then sees its connection closed
// without an answer and gives up without trying again: send_hand_over returns not_answered,
// and claim() returns role_t::not_answered.
//
// The runtime folder is $XDG_RUNTIME_DIR/tovik when XDG_RUNTIME_DIR names a folder of ours
// that nobody else may enter, else /tmp/tovik-<uid>; either is created with mode 0700 and
// used only while it is a real folder (no link) of ours with no access for others.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tovik::platform {

// The longest hand-over text, in characters (UTF-8 code points); a longer text is cut to it.
constexpr std::size_t hand_over_char_limit = 1023;
// How long a later instance waits for the first one to take and handle its hand-over.
constexpr std::chrono::milliseconds hand_over_wait{5000};
// How many connections a listener reads at once (see above); also its listening backlog.
constexpr std::size_t hand_over_pending_limit = 32;

// Called on the UI thread with the text a later instance handed over.
using hand_over_handler_t = std::function<void(const std::string& text)>;

// The folder of the lock files and sockets with a trailing '/', created when missing; empty
// (and *error set) when no safe folder can be had.
std::string instance_folder(std::string* error = nullptr);

// A text cut to at most `limit` UTF-8 characters, never inside a character.
std::string cut_to_chars(const std::string& text, std::size_t limit = hand_over_char_limit);

// Receives hand-overs under a name, without any lock: for a program of which several may run
// and which a starter addresses by a name of its own (glimmet: "_glimmet_exec_start_param."
// followed by its process id). Stops on destruction (which must not happen inside its own
// handler); hand-overs not yet handled then get no answer.
class hand_over_listener_t {
 public:
  // Listens under the name (letters, digits, '_', '-', '.'; no leading '.'; at most 64
  // bytes), replacing a socket that nobody listens on any more. Null with *error set when it
  // cannot listen.
  static std::unique_ptr<hand_over_listener_t> listen(const std::string& name, hand_over_handler_t handler,
                                                      std::string* error = nullptr);
  ~hand_over_listener_t();
  hand_over_listener_t(const hand_over_listener_t&) = delete;
  hand_over_listener_t& operator=(const hand_over_listener_t&) = delete;

  struct shared_t;

 private:
  hand_over_listener_t() = default;
  void run();

  std::shared_ptr<shared_t> m_shared;
  std::string m_socket_path;
  int m_listen_fd = -1;
  int m_wake_fd = -1;
  std::thread m_thread;
};

enum class hand_over_result_t {
  delivered,     // the receiver's handler ran with the text
  no_listener,   // nothing listens under the name
  not_answered,  // a listener took the connection but did not answer in time (or refused it)
  refused_peer,  // the listener belongs to another user
  failed,        // no runtime folder, a bad name, or a socket error
};

// Hands the text (cut to hand_over_char_limit characters) to the listener of the name and
// waits at most `wait` for its answer. Any thread; never touches the UI thread.
hand_over_result_t send_hand_over(const std::string& name, const std::string& text,
                                  std::chrono::milliseconds wait = hand_over_wait);

// The claim of a program's single instance. Destroy it on the UI thread (or once the main
// loop no longer runs): it stops listening, removes the socket and releases the lock.
class single_instance_t {
 public:
  enum class role_t {
    first,         // this process is the one instance; instance() holds the claim
    handed_over,   // another instance runs and has handled our text: leave now
    not_answered,  // another instance runs but did not answer in time: leave all the same
    failed,        // no lock could be taken or tested (see error)
  };
  struct claim_t {
    role_t role = role_t::failed;
    // Why, for not_answered and failed; for first, set when the lock is held but hand-overs
    // cannot be received (the program still runs as the one instance).
    std::string error;
    std::unique_ptr<single_instance_t> instance;  // set for first
  };

  // Claims the name. When another instance holds it, hands `text` to it (see send_hand_over);
  // while that instance is still starting (lock held, socket not yet listening) it tries
  // again until hand_over_wait has passed, and when that instance ends meanwhile this one
  // becomes the first. `handler` receives the hand-overs of later instances on the UI thread.
  static claim_t claim(const std::string& name, const std::string& text, hand_over_handler_t handler);

  ~single_instance_t();
  single_instance_t(const single_instance_t&) = delete;
  single_instance_t& operator=(const single_instance_t&) = delete;

 private:
  single_instance_t() = default;

  int m_lock_fd = -1;
  std::unique_ptr<hand_over_listener_t> m_listener;
};

}  // namespace tovik::platform
