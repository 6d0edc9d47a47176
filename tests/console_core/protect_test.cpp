// The per-user protection of remembered secrets: real key files under a configuration folder
// of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "console_test.h"
#include "platform/protect.h"

namespace fs = std::filesystem;
using tovik::platform::protect_key_path;
using tovik::platform::protect_text;
using tovik::platform::unprotect_text;

namespace {

// Points the configuration home at a fresh folder for one test and back afterwards.
class protect : public ::testing::Test {
 protected:
  void SetUp() override {
    // getenv returns null for a variable that is not set, and a std::string must not be built from
    // null, so such a variable is saved as an empty text.
    m_saved_xdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    m_saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    m_root = console_test::program_dir() + "protect-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A run that was cut short may have left this folder behind, and an old key in it would spoil
    // the checks on when a key is created.
    fs::remove_all(m_root);
    fs::create_directories(m_root);
    use_home("a");
  }
  void TearDown() override {
    ::setenv("XDG_CONFIG_HOME", m_saved_xdg.c_str(), 1);
    ::setenv("HOME", m_saved_home.c_str(), 1);
    fs::remove_all(m_root);
  }
  // Only the variable changes; the folder is not created here. Creating it is left to
  // protect_text, and the tests can switch homes midway because the key is looked up anew for each
  // call.
  void use_home(const std::string& name) { ::setenv("XDG_CONFIG_HOME", (m_root + "/" + name).c_str(), 1); }

  std::string m_root;
  std::string m_saved_xdg;
  std::string m_saved_home;
};

// The mask keeps the permission bits and drops the file type. A missing path gives 0, which
// matches neither of the modes expected below.
unsigned mode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

TEST_F(protect, round_trip_keeps_the_text_out_of_the_protected_bytes) {
  // This has to come before the first protect_text, which creates the key; after that the check
  // for a missing key file would be pointless.
  EXPECT_FALSE(unprotect_text("tvp1").has_value());
  EXPECT_FALSE(fs::exists(protect_key_path())) << "turning bytes back must not create a key";

  // The length is given because the text contains a zero byte: without it the string would end
  // after 9 bytes and lose the last two.
  const std::string secret = std::string("p\"a\\ss \xc3\xa9\x00\xff", 11);
  const auto sealed = protect_text(secret);
  ASSERT_TRUE(sealed.has_value());
  EXPECT_EQ(sealed->find("p\"a\\ss"), std::string::npos);
  EXPECT_NE(*sealed, *protect_text(secret)) << "each protection takes a fresh nonce";
  EXPECT_EQ(unprotect_text(*sealed), secret);
  // An empty text is a valid secret and comes back as an empty text, unlike empty protected bytes,
  // which give no value at all.
  EXPECT_EQ(unprotect_text(*protect_text("")), "");

  EXPECT_EQ(protect_key_path(), m_root + "/a/tovik/protect.key");
  EXPECT_EQ(mode_of(protect_key_path()), 0600u);
  EXPECT_EQ(mode_of(m_root + "/a/tovik"), 0700u);
  EXPECT_EQ(fs::file_size(protect_key_path()), 32u);
}

TEST_F(protect, changed_foreign_and_strange_bytes_do_not_turn_back) {
  const std::string sealed = *protect_text("secret");
  std::string flipped = sealed;
  flipped.back() ^= 1;
  std::string wrong_magic = sealed;
  wrong_magic[0] = 'x';
  // The header case keeps 4 + 24 + 16 - 1 = 43 bytes, one too few for the header, so it has to be
  // turned down on its length.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"last byte changed", flipped},
      {"other prefix", wrong_magic},
      {"cut short", sealed.substr(0, sealed.size() - 1)},
      {"only the header", sealed.substr(0, 4 + 24 + 16 - 1)},
      {"clear text", "secret"},
      {"empty", ""},
  };
  for (const auto& c : cases) EXPECT_FALSE(unprotect_text(c.bytes).has_value()) << c.what;

  use_home("b");  // another user's key, as far as this text is concerned
  // This creates a key under "b" first, so the failure that follows is due to a different key and
  // not to a missing one.
  ASSERT_TRUE(protect_text("other").has_value());
  EXPECT_FALSE(unprotect_text(sealed).has_value());
  use_home("a");
  // Back under the first key the same bytes still open, so the failure before was not caused by
  // damaged bytes.
  EXPECT_EQ(unprotect_text(sealed), "secret");
}

TEST_F(protect, processes_creating_the_key_at_once_agree_on_one) {
  // Many first uses at the same moment: with a key written in place (or checked and then
  // written) some would seal with a key that another overwrites.
  constexpr int k_threads = 16;
  // The vector gets its full size before any thread starts. Each thread then writes only its own
  // element and nothing is reallocated, so no lock is needed.
  std::vector<std::optional<std::string>> sealed(k_threads);
  std::vector<std::thread> threads;
  for (int i = 0; i < k_threads; ++i)
    threads.emplace_back([&sealed, i] { sealed[i] = protect_text("pw" + std::to_string(i)); });
  for (auto& t : threads) t.join();
  for (int i = 0; i < k_threads; ++i) {
    ASSERT_TRUE(sealed[i].has_value()) << i;
    // Reading back uses the key that ended up on disk. A thread that had sealed with a key lost in
    // the race would fail here.
    EXPECT_EQ(unprotect_text(*sealed[i]), "pw" + std::to_string(i)) << i;
  }
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(m_root + "/a/tovik")) left.insert(e.path().filename().string());
  EXPECT_EQ(left, std::set<std::string>{"protect.key"}) << "temporary key files stay behind";
}

TEST_F(protect, an_unusable_key_file_is_never_replaced) {
  fs::create_directories(m_root + "/a/tovik");
  // Five bytes cannot be the 32-byte key. protect_text has to fail and leave them alone, because
  // writing a new key over an existing file would make everything sealed with the old one
  // unreadable.
  console_test::spit(m_root + "/a/tovik/protect.key", "short");
  EXPECT_FALSE(protect_text("secret").has_value());
  EXPECT_EQ(console_test::slurp(m_root + "/a/tovik/protect.key"), "short");

  // A configuration home that cannot hold the folder.
  console_test::spit(m_root + "/file", "x");
  // A plain file now stands where the configuration home should be, so the folder for the key
  // cannot be created inside it.
  use_home("file");
  EXPECT_FALSE(protect_text("secret").has_value());

  // A relative XDG_CONFIG_HOME is not used: the key goes under ~/.config.
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  ::setenv("HOME", (m_root + "/home").c_str(), 1);
  EXPECT_EQ(protect_key_path(), m_root + "/home/.config/tovik/protect.key");
  // Nothing under the new HOME exists yet, so the whole chain of folders down to the key has to be
  // created by this call.
  ASSERT_TRUE(protect_text("secret").has_value());
  EXPECT_TRUE(fs::exists(m_root + "/home/.config/tovik/protect.key"));
}
