/*
 * Seals short texts with libsodium's secretbox under a key kept in the user's configuration
 * folder. Sealing and opening both get the key through obtain_key, which starts libsodium, finds
 * the path and reads the file; only sealing may create a missing key. The key is read anew for
 * each call and wiped before the call returns, so none is cached, and a changed HOME or
 * XDG_CONFIG_HOME takes effect at the next call.
 */
#include "platform/protect.h"

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace tovik::platform {
namespace {

constexpr char k_magic[] = "tvp1";
// sizeof counts the closing zero, so this is 5 - 1 = 4 bytes.
constexpr std::size_t k_magic_size = sizeof k_magic - 1;
constexpr char k_folder[] = "tovik";
constexpr char k_key_name[] = "protect.key";

using key_t = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

bool sodium_ready() {
  static std::once_flag once;
  static bool ready = false;
  // sodium_init returns 1 when the library was already started, which is as good as 0; only a
  // negative result is a failure. That failure is remembered and not retried.
  std::call_once(once, [] { ready = ::sodium_init() >= 0; });
  return ready;
}

std::string config_home() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative path would make the key's place depend on the working directory, so it is passed
  // over.
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  std::string base;
  if (home != nullptr && home[0] == '/') {
    base = home;
  } else {
    const passwd* entry = ::getpwuid(::geteuid());
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') return {};
    base = entry->pw_dir;
  }
  return base + "/.config";
}

std::string key_folder() {
  const std::string home = config_home();
  return home.empty() ? std::string() : home + "/" + k_folder;
}

// Makes the folder and its missing parents; ours is made 0700, the parents 0700 as well (they
// are the user's own configuration folders).
bool make_folders(const std::string& path) {
  // The search starts at 1 to skip the root slash: "/home/a/.config" makes "/home", then
  // "/home/a", then the whole path.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  // EEXIST is also what mkdir gives for a plain file of that name, so the last step makes sure it
  // is a folder.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads the key: a regular file of ours holding exactly the key's bytes.
bool read_key(const std::string& path, key_t& key, bool& missing) {
  missing = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Only a file that does not exist counts as missing. A link, refused by O_NOFOLLOW, or a file
    // without read permission does not, so neither leads to a new key.
    missing = errno == ENOENT;
    return false;
  }
  struct stat st {};
  // The checks use the open descriptor, so they hold for the very file that is read below.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            st.st_size == static_cast<off_t>(key.size());
  std::size_t got = 0;
  while (ok && got < key.size()) {
    const ssize_t n = ::read(fd, key.data() + got, key.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (!ok) ::sodium_memzero(key.data(), key.size());
  return ok;
}

// Creates the key file unless another process got there first; either way the key that is in
// place afterwards is read.
bool create_key(const std::string& folder, const std::string& path, key_t& key) {
  if (!make_folders(folder)) return false;
  key_t fresh;
  ::randombytes_buf(fresh.data(), fresh.size());
  // The temporary file lies in the key's own folder because link() cannot cross file systems.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0;
  std::size_t put = 0;
  while (ok && put < fresh.size()) {
    const ssize_t n = ::write(fd, fresh.data() + put, fresh.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    put += static_cast<std::size_t>(n);
  }
  // The bytes reach the disk before the file gets its final name, so a crash cannot leave a partly
  // written key under it.
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ::sodium_memzero(fresh.data(), fresh.size());
  // link() never replaces: when the key appeared meanwhile, the one in place wins.
  if (ok && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
  ::unlink(temp.c_str());
  if (!ok) return false;
  // Syncing the folder makes the new name last through a crash. It is a best effort: the key is
  // usable without it.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  bool missing = false;
  // Reads the file instead of using the fresh bytes, since another process's key may be the one in
  // place.
  return read_key(path, key, missing);
}

bool obtain_key(key_t& key, bool create) {
  if (!sodium_ready()) return false;
  const std::string folder = key_folder();
  if (folder.empty()) return false;
  const std::string path = folder + "/" + k_key_name;
  bool missing = false;
  if (read_key(path, key, missing)) return true;
  // A key file that exists but fails the checks is an error and is not replaced, since a new key
  // could not open texts sealed with the old one.
  return missing && create && create_key(folder, path, key);
}

}  // namespace

std::string protect_key_path() {
  const std::string folder = key_folder();
  return folder.empty() ? std::string() : folder + "/" + k_key_name;
}

std::optional<std::string> protect_text(const std::string& clear) {
  key_t key;
  if (!obtain_key(key, true)) return std::nullopt;
  // The size is 4 + 24 + 16 bytes plus the text: 10 characters give 54 bytes, an empty text 44.
  std::string sealed(k_magic_size + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + clear.size(),
                     '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  sealed.replace(0, k_magic_size, k_magic);
  // A new random nonce for each text: one must not repeat under the same key, and equal texts come
  // out different.
  unsigned char* nonce = out + k_magic_size;
  ::randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  const int rc = ::crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                                         reinterpret_cast<const unsigned char*>(clear.data()), clear.size(),
                                         nonce, key.data());
  ::sodium_memzero(key.data(), key.size());
  if (rc != 0) return std::nullopt;
  return sealed;
}

std::optional<std::string> unprotect_text(const std::string& sealed) {
  const std::size_t overhead = k_magic_size + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  // The length test also keeps the subtraction below from wrapping. Exactly 44 bytes is allowed
  // and stands for an empty text.
  if (sealed.size() < overhead || sealed.compare(0, k_magic_size, k_magic) != 0) return std::nullopt;
  key_t key;
  if (!obtain_key(key, false)) return std::nullopt;
  const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
  const unsigned char* nonce = in + k_magic_size;
  std::string clear(sealed.size() - overhead, '\0');
  // The length passed covers the authenticator as well: for 54 sealed bytes it is 54 - 4 - 24 =
  // 26, which opens to 10.
  const int rc = ::crypto_secretbox_open_easy(
      reinterpret_cast<unsigned char*>(clear.data()), nonce + crypto_secretbox_NONCEBYTES,
      sealed.size() - k_magic_size - crypto_secretbox_NONCEBYTES, nonce, key.data());
  ::sodium_memzero(key.data(), key.size());
  if (rc != 0) return std::nullopt;
  return clear;
}

}  // namespace tovik::platform
