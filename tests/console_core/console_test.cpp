/*
 * Gives the console tests their file, encoding and address helpers, and a pair of windows that
 * append each message they receive to one shared list. The pump methods run the default GLib main
 * context on the calling thread, and a test has to call them before it can expect queued messages
 * in posts().
 */
#include "console_test.h"

#include <glib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "framework/util/util.h"

namespace console_test {

std::string program_dir() {
  return get_module_dir();
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the whole content. A missing folder is not created, and a failed write goes unreported.
void spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string base64(const std::string& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size() because size() - 2 would wrap around for inputs shorter than two
  // bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // Without the unsigned char casts, bytes from 0x80 up would be sign-extended and overwrite the
    // bits of their neighbours.
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += alphabet[(n >> shift) & 0x3f];
  }
  // One or two bytes are left over: "M" becomes "TQ==" and "Ma" becomes "TWE=".
  if (i < bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += alphabet[(n >> 18) & 0x3f];
    out += alphabet[(n >> 12) & 0x3f];
    out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 0x3f] : '=';
    out += '=';
  }
  return out;
}

std::string own_loopback_address() {
  const unsigned pid = static_cast<unsigned>(::getpid());  // below 2^22
  // The 22 bits are split 6, 8 and 8, and the 64 keeps the second number between 64 and 127.
  // Process 70000 (0x11170) gets 127.65.17.112.
  return "127." + std::to_string(64 + ((pid >> 16) & 0x3f)) + "." + std::to_string((pid >> 8) & 0xff) + "." +
         std::to_string(pid & 0xff);
}

std::string to_string(const post_t& post) {
  std::ostringstream text;
  text << post.window << ":0x" << std::hex << post.message << std::dec << "/" << post.code << "/"
       << post.value;
  return text.str();
}

std::string to_string(const std::vector<post_t>& posts) {
  std::string text;
  for (const auto& p : posts) text += to_string(p) + " ";
  return text;
}

windows_t::windows_t() {
  // The recorders capture this, so the object must stay at its address while the windows are
  // registered.
  auto recorder = [this](const char* name) {
    return
        [this, name](unsigned message, tovik::platform::wparam_t wparam, tovik::platform::lparam_t lparam) {
          m_posts.push_back(post_t{name, message, static_cast<unsigned>(wparam), static_cast<long>(lparam)});
          return tovik::platform::result_t{0};
        };
  };
  m_logon = tovik::platform::register_window(recorder("logon"));
  m_main = tovik::platform::register_window(recorder("main"));
}

windows_t::~windows_t() {
  close_logon();
  if (m_main != tovik::platform::no_window) tovik::platform::unregister_window(m_main);
  pump_for(std::chrono::milliseconds(10));  // let what is still queued for them be dropped
}

void windows_t::close_logon() {
  if (m_logon == tovik::platform::no_window) return;
  tovik::platform::unregister_window(m_logon);
  // Clearing the id turns a second call into a no-op, which the destructor relies on when a test
  // has already closed the window.
  m_logon = tovik::platform::no_window;
}

bool windows_t::pump_until(const std::function<bool()>& done, std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // The condition is tested before the deadline, so a message handled in the last iteration still
  // counts. The iteration does not block, and the short sleep keeps an idle loop from spinning.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool windows_t::pump_posts(std::size_t n, std::chrono::seconds bound) {
  // n is the total since construction, not the number of new messages.
  return pump_until([&] { return m_posts.size() >= n; }, bound);
}

void windows_t::pump_for(std::chrono::milliseconds span) {
  const auto deadline = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace console_test
