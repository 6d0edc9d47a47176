// The desktop's address launcher as glimmet starts it: each address arrives as the one
// argument, whatever it holds, and how the launcher ended is reported. The launcher here is a
// shell script of the test's own that records its arguments.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "glimmet/uri_launcher.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class launcher_dir_t {
 public:
  launcher_dir_t() {
    char pattern[] = "/tmp/glimmet-launcher-XXXXXX";
    m_dir = ::mkdtemp(pattern);
    // Records the argument count and each argument (NUL-separated), waits while a "hold" file
    // exists (bounded), and ends with the status named after "status-" in the address.
    std::ofstream(script())
        << "#!/bin/sh\n"
           "dir=$(dirname \"$0\")\n"
           "{ printf '%s\\0' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } >> \"$dir/calls\"\n"
           "n=0\n"
           "while [ -e \"$dir/hold\" ] && [ $n -lt 400 ]; do sleep 0.05; n=$((n+1)); done\n"
           "case \"$1\" in *status-3*) exit 3;; esac\n"
           "exit 0\n";
    ::chmod(script().c_str(), 0755);
  }
  ~launcher_dir_t() {
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }
  std::string script() const { return (m_dir / "open").string(); }
  fs::path path(const char* name) const { return m_dir / name; }
  // Every call as its argument count followed by its arguments.
  std::vector<std::string> calls() const {
    std::ifstream in(m_dir / "calls", std::ios::binary);
    std::vector<std::string> fields;
    std::string field;
    while (std::getline(in, field, '\0')) fields.push_back(field);
    return fields;
  }

 private:
  fs::path m_dir;
};

}  // namespace

TEST(GlimmetUriLauncher, EachAddressIsTheLaunchersOneArgument) {
  launcher_dir_t dir;
  tovik::glimmet::uri_launcher_t launcher(dir.script());
  const std::vector<std::string> urls = {
      "http://example.test/a?b=1&c=2",
      "http://example.test/a b;rm -rf x|y`id`$(id)'q\"\\",
      "https://example.test/\nline two",
  };
  for (const auto& url : urls) {
    std::string error;
    ASSERT_TRUE(launcher.open(url, &error)) << error;
  }
  const auto results = launcher.wait(20s);
  ASSERT_EQ(results.size(), urls.size());
  for (std::size_t i = 0; i < urls.size(); ++i) {
    EXPECT_EQ(results[i].url, urls[i]);
    EXPECT_TRUE(results[i].ended);
    EXPECT_EQ(results[i].status, 0);
  }
  std::vector<std::string> expected;
  for (const auto& url : urls) {
    expected.push_back("1");
    expected.push_back(url);
  }
  // The launchers may run in any order.
  std::vector<std::string> seen = dir.calls();
  ASSERT_EQ(seen.size(), expected.size());
  for (const auto& url : urls) EXPECT_NE(std::find(seen.begin(), seen.end(), url), seen.end()) << url;
  // Reported once: a second wait has nothing left.
  EXPECT_TRUE(launcher.wait(0ms).empty());
}

TEST(GlimmetUriLauncher, ReportsHowTheLauncherEnded) {
  launcher_dir_t dir;
  tovik::glimmet::uri_launcher_t launcher(dir.script());
  std::ofstream(dir.path("hold")) << "";
  ASSERT_TRUE(launcher.open("https://example.test/status-3", nullptr));
  // Still running: reported as such, and not again.
  auto results = launcher.wait(0ms);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].ended);
  fs::remove(dir.path("hold"));

  ASSERT_TRUE(launcher.open("https://example.test/status-3", nullptr));
  results = launcher.wait(20s);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].ended);
  EXPECT_EQ(results[0].status, 3);
  // The first launcher has recorded its call too before the folder goes (it ends by itself).
  for (int i = 0; i < 400 && dir.calls().size() < 4; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(dir.calls().size(), 4u);
}

TEST(GlimmetUriLauncher, AMissingLauncherIsAnError) {
  tovik::glimmet::uri_launcher_t launcher("/nonexistent/glimmet-no-launcher");
  std::string error;
  EXPECT_FALSE(launcher.open("http://example.test/", &error));
  EXPECT_NE(error.find("/nonexistent/glimmet-no-launcher: "), std::string::npos) << error;
  EXPECT_TRUE(launcher.wait(0ms).empty());
}
