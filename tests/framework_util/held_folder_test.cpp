// Names resolved beneath a held folder: no link is followed, nothing outside the folder is
// reached or made, and a folder swapped for a link is noticed. Both resolvers (openat2 and the
// one that goes name by name) answer alike.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "framework/util/held_folder.h"

namespace fs = std::filesystem;

namespace {

std::string slurp_fd(int fd) {
  std::string out;
  char buf[256];
  ssize_t n = 0;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// A held folder "root" beside a folder "outside", with links of every kind in the root.
class HeldFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/util-held-folder-XXXXXX";
    ASSERT_TRUE(::mkdtemp(dir_template));
    base_ = dir_template;
    root_ = base_ / "root";
    outside_ = base_ / "outside";
    spit(root_ / "a/b/file", "inner");
    spit(root_ / "a/file2", "second");
    spit(root_ / "plain", "plain");
    spit(outside_ / "secret", "secret");
    spit(outside_ / "file2", "outside file2");
    fs::create_directory_symlink("a", root_ / "inner_link");         // leads inside
    fs::create_directory_symlink(outside_, root_ / "outer_link");    // leads outside
    fs::create_symlink("file2", root_ / "a/file_link");              // a file link inside
    fs::create_symlink(outside_ / "secret", root_ / "secret_link");  // a file link outside
    fs::create_symlink(outside_ / "made", root_ / "dangling");       // to a file not there yet
    held_ = unique_fd_t(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(held_);
  }
  void TearDown() override { fs::remove_all(base_); }

  fs::path base_, root_, outside_;
  unique_fd_t held_;
};

using opener_t = std::function<int(int, const std::string&, int, mode_t)>;
const struct {
  const char* name;
  opener_t open;
} k_resolvers[] = {
    {"open_beneath", [](int d, const std::string& p, int f, mode_t m) { return open_beneath(d, p, f, m); }},
    {"open_beneath_by_parts",
     [](int d, const std::string& p, int f, mode_t m) { return open_beneath_by_parts(d, p, f, m); }},
};

TEST_F(HeldFolder, OpensOnlyWhatLiesBeneathWithoutALinkOnTheWay) {
  const struct {
    const char* path;
    const char* content;  // null: the open fails with `error`
    int error;
  } cases[] = {
      {"a/b/file", "inner", 0},
      {"a/file2", "second", 0},
      {"inner_link/file2", nullptr, ELOOP},  // a link on the way, even one that stays inside
      {"outer_link/secret", nullptr, ELOOP},
      {"a/file_link", nullptr, ELOOP},  // a link at the end
      {"secret_link", nullptr, ELOOP},
      {"plain/x", nullptr, ENOTDIR},
      {"missing", nullptr, ENOENT},
      {"a/missing/x", nullptr, ENOENT},
      {"../outside/secret", nullptr, EINVAL},
      {"a/../a/file2", nullptr, EINVAL},
      {"a/./file2", nullptr, EINVAL},
      {"a//file2", nullptr, EINVAL},
      {"a/file2/", nullptr, EINVAL},
      {"/etc/hostname", nullptr, EINVAL},
      {"", nullptr, EINVAL},
  };
  for (const auto& r : k_resolvers) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(r.name) + " " + c.path);
      errno = 0;
      unique_fd_t fd(r.open(held_.get(), c.path, O_RDONLY, 0));
      if (c.content) {
        ASSERT_TRUE(fd);
        EXPECT_EQ(slurp_fd(fd.get()), c.content);
      } else {
        EXPECT_FALSE(fd);
        // openat2 reports a link it refuses as ELOOP, or EXDEV where it would leave the folder.
        if (c.error == ELOOP)
          EXPECT_TRUE(errno == ELOOP || errno == EXDEV) << std::strerror(errno);
        else
          EXPECT_EQ(errno, c.error) << std::strerror(errno);
      }
    }
  }
}

TEST_F(HeldFolder, CreatesFilesOnlyBeneath) {
  for (const auto& r : k_resolvers) {
    SCOPED_TRACE(r.name);
    const std::string name = std::string("a/new_") + r.name;
    unique_fd_t made(r.open(held_.get(), name, O_WRONLY | O_CREAT | O_EXCL, 0600));
    ASSERT_TRUE(made);
    EXPECT_TRUE(fs::is_regular_file(root_ / name));
    // Through a folder link, or at a link whose target is not there yet, nothing is made.
    for (const char* path : {"outer_link/made", "inner_link/made", "dangling"}) {
      EXPECT_FALSE(unique_fd_t(r.open(held_.get(), path, O_WRONLY | O_CREAT, 0600))) << path;
      EXPECT_FALSE(unique_fd_t(r.open(held_.get(), path, O_WRONLY | O_CREAT | O_EXCL, 0600))) << path;
    }
    EXPECT_FALSE(fs::exists(outside_ / "made"));
    EXPECT_FALSE(fs::exists(root_ / "a/made"));
  }
  EXPECT_EQ(slurp(outside_ / "secret"), "secret");
}

TEST_F(HeldFolder, MakesFoldersBeneathAndNoticesASwap) {
  unique_fd_t made(open_folder_beneath(held_.get(), "a/c/d", true));
  ASSERT_TRUE(made);
  EXPECT_TRUE(fs::is_directory(root_ / "a/c/d"));
  EXPECT_TRUE(folder_in_place(held_.get(), "a/c/d", made.get()));
  // Folders beyond a link are never made; a file on the way is no folder.
  errno = 0;
  EXPECT_FALSE(unique_fd_t(open_folder_beneath(held_.get(), "outer_link/new/deeper", true)));
  EXPECT_TRUE(errno == ELOOP || errno == EXDEV) << std::strerror(errno);
  EXPECT_FALSE(fs::exists(outside_ / "new"));
  EXPECT_FALSE(unique_fd_t(open_folder_beneath(held_.get(), "inner_link/new", true)));
  EXPECT_FALSE(fs::exists(root_ / "a/new"));
  errno = 0;
  EXPECT_FALSE(unique_fd_t(open_folder_beneath(held_.get(), "plain/new", true)));
  EXPECT_EQ(errno, ENOTDIR);
  // The empty path is the held folder itself.
  unique_fd_t self(open_folder_beneath(held_.get(), "", false));
  ASSERT_TRUE(self);
  EXPECT_TRUE(folder_in_place(held_.get(), "", self.get()));

  // The folder is moved away and a link takes its name: the descriptor still reaches the
  // folder (now under its new name), and the swap is noticed.
  unique_fd_t c(open_folder_beneath(held_.get(), "a/c", false));
  ASSERT_TRUE(c);
  fs::rename(root_ / "a/c", root_ / "a/c_moved");
  fs::create_directory_symlink(outside_, root_ / "a/c");
  EXPECT_FALSE(folder_in_place(held_.get(), "a/c", c.get()));
  unique_fd_t through(open_beneath(c.get(), "written", O_WRONLY | O_CREAT | O_EXCL, 0600));
  EXPECT_TRUE(through);
  EXPECT_TRUE(fs::exists(root_ / "a/c_moved/written"));
  EXPECT_FALSE(fs::exists(outside_ / "written"));
  // A folder that went is not in place either.
  fs::remove(root_ / "a/c");
  EXPECT_FALSE(folder_in_place(held_.get(), "a/c", c.get()));
}

TEST_F(HeldFolder, RemovesTreesAndLinksButNothingTheyLeadTo) {
  spit(root_ / "tree/x/y/file", "y");
  fs::create_directory_symlink(outside_, root_ / "tree/x/out");
  fs::create_symlink(outside_ / "secret", root_ / "tree/secret");
  EXPECT_TRUE(remove_beneath(held_.get(), "tree"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "tree")));
  EXPECT_TRUE(remove_beneath(held_.get(), "outer_link"));  // the link itself
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "outer_link")));
  EXPECT_TRUE(remove_beneath(held_.get(), "missing"));
  EXPECT_FALSE(remove_beneath(held_.get(), "a/b"));  // one name, no path
  EXPECT_TRUE(fs::exists(root_ / "a/b/file"));
  EXPECT_EQ(slurp(outside_ / "secret"), "secret");
  EXPECT_EQ(slurp(outside_ / "file2"), "outside file2");

  unique_fd_t a(open_folder_beneath(held_.get(), "a", false));
  ASSERT_TRUE(a);
  EXPECT_TRUE(remove_all_beneath(a.get()));
  EXPECT_TRUE(fs::is_directory(root_ / "a"));
  EXPECT_TRUE(fs::is_empty(root_ / "a"));
  EXPECT_EQ(slurp(outside_ / "secret"), "secret");

  // The same held folder filled again and emptied again: its earlier listing does not hide
  // what came since.
  spit(root_ / "a/again", "again");
  spit(root_ / "a/sub/deeper", "deeper");
  EXPECT_TRUE(remove_all_beneath(a.get()));
  EXPECT_TRUE(fs::is_empty(root_ / "a"));
}

}  // namespace
