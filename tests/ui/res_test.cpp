// Skin resources: pictures from archives (the build's own skin archive and test fixtures),
// from loose files, state strips, and the refusals of damaged or oversized entries.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/util/util.h"
#include "ui/res_manager.h"
#include "ui/text_util.h"

namespace {

// The test binary's directory is its program directory: archives are named relative to it.
const char kFixtures[] = "ui_fixtures/";

TEST(ResManagerTest, LoadsTheSkinArchiveOfTheBuild) {
  auto bytes = UIReadWholeFile(UI_SKIN_ARCHIVE);
  ASSERT_TRUE(bytes);
  UIResManager& res = UIResManager::Instance();
  // The archive lies in the program directory of the programs, two levels from here.
  ASSERT_TRUE(res.LoadSkinZip("../bin/skin\\consoleskin.zip"));
  for (const wchar_t* name :
       {L"consoleskin/shadow.png", L"consoleskin/frame-close-n.png", L"consoleskin/frame-close-m.png",
        L"consoleskin/frame-close-p.png", L"consoleskin/excdlg/roadblock.png", L"consoleskin/logon/bg.png",
        L"consoleskin/logon/bang.png", L"consoleskin/logon/request.png", L"consoleskin/logon/check.png",
        L"consoleskin/logon/uncheck.png", L"consoleskin/logon/btn-logon-n.png",
        L"consoleskin/logon/btn-logon-m.png", L"consoleskin/logon/btn-logon-p.png", L"menu/open.png"}) {
    EXPECT_TRUE(res.LoadImage(name)) << UIWideToUtf8(name);
  }
  auto shadow = res.LoadImage(L"consoleskin/shadow.png");
  ASSERT_TRUE(shadow);
  EXPECT_EQ(shadow->Width(), 40);
  EXPECT_EQ(shadow->GetPixel(20, 20), 0u);  // the centre is clear
  auto button = res.LoadStateImage(L"consoleskin/logon/btn-logon-n.png", L"consoleskin/logon/btn-logon-m.png",
                                   L"consoleskin/logon/btn-logon-p.png");
  ASSERT_TRUE(button);
  EXPECT_EQ(button->Width(), 690);
  EXPECT_EQ(button->Height(), 30);
}

TEST(ResManagerTest, PicturesFromAFixtureArchive) {
  UIResManager& res = UIResManager::Instance();
  ASSERT_TRUE(res.LoadSkinZip(std::string(kFixtures) + "prefixed.zip"));
  auto upper = res.LoadImage(L"skin/upper.png");
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->GetPixel(5, 5), 0xFF0000FFu);

  // Strips: three states side by side; straight alpha survives the composition.
  auto strip = res.LoadStateImage(L"skin/red-n.png", L"skin/green-m.png", L"skin/blue-p.png");
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->Width(), 60);
  EXPECT_EQ(strip->Height(), 20);
  EXPECT_EQ(strip->GetPixel(5, 5), 0xFFFF0000u);
  EXPECT_EQ(strip->GetPixel(25, 5), 0xFF00FF00u);
  EXPECT_EQ(strip->GetPixel(45, 5), 0x800000FFu);

  auto single = res.LoadStateImage(L"skin/red-n.png", L"", L"");
  ASSERT_TRUE(single);
  EXPECT_EQ(single->Width(), 20);
  EXPECT_FALSE(res.LoadStateImage(L"skin/red-n.png", L"skin/missing-m.png", L"skin/blue-p.png"));
  EXPECT_FALSE(res.LoadStateImage(L"skin/missing-n.png", L"skin/green-m.png", L""));
  EXPECT_FALSE(res.LoadStateImage(L"skin/red-n.png", L"skin/wide-m.png", L""));

  EXPECT_FALSE(res.LoadImage(L"skin/broken.png"));  // not a picture
  EXPECT_FALSE(res.LoadImage(L"data/random.bin"));
  EXPECT_FALSE(res.LoadImage(L"skin/none.png"));
}

TEST(ResManagerTest, DamagedEntriesGiveNoPicture) {
  UIResManager& res = UIResManager::Instance();
  ASSERT_TRUE(res.LoadSkinZip(std::string(kFixtures) + "good_small.zip"));
  ASSERT_TRUE(res.LoadImage(L"skin/pic.png"));
  // A wrong CRC-32, garbage data, a stated size beyond the limit: refused, nothing huge
  // allocated (the sanitizer build would report it).
  for (const char* archive :
       {"crc_mismatch.zip", "deflate_garbage.zip", "huge_size.zip", "huge_size_unsigned.zip",
        "compressed_past_end.zip", "local_offset_past_end.zip"}) {
    ASSERT_TRUE(res.LoadSkinZip(std::string(kFixtures) + archive)) << archive;
    EXPECT_FALSE(res.LoadImage(L"skin/pic.png")) << archive;
  }
}

TEST(ResManagerTest, LooseFilesWithoutAnArchive) {
  UIResManager& res = UIResManager::Instance();
  EXPECT_FALSE(res.LoadSkinZip(std::string(kFixtures) + "comment_too_long.zip"));
  EXPECT_FALSE(res.LoadSkinZip("no/such/archive.zip"));
  EXPECT_FALSE(res.has_archive());
  // Loose names resolve against the current directory.
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  ASSERT_EQ(chdir(UI_FIXTURE_DIR), 0);
  auto extracted = UIResManager::Instance().LoadImage(L"missing.png");
  EXPECT_FALSE(extracted);
  auto loose = res.LoadImage(L"loose.png");
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_TRUE(loose);
  EXPECT_EQ(loose->Width(), 3);
  EXPECT_EQ(loose->GetPixel(2, 1), 0xFF102030u);
}

// Only regular files of bounded size are read: a FIFO is not waited for, a device is not
// read without end, a file beyond the limit is not loaded into memory.
TEST(ResManagerTest, OnlyRegularFilesOfBoundedSizeAreRead) {
  namespace fs = std::filesystem;
  char dir_template[] = "/tmp/ui-res-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir_template));
  const fs::path dir = dir_template;
  ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "fifo.zip").c_str(), 0600), 0);
  // Sparse files: large on paper, nothing on the disk.
  auto sparse = [&dir](const char* name, uintmax_t size) {
    std::ofstream(dir / name).close();
    fs::resize_file(dir / name, size);
  };
  sparse("huge.png", UIImage::kMaxFileBytes + 1);
  sparse("huge.zip", kUIMaxFileBytes + 1);

  UIResManager& res = UIResManager::Instance();
  // Archive paths are relative to the program directory.
  const fs::path from_program = fs::relative(dir, get_module_dir());
  for (const char* archive : {"fifo.zip", "huge.zip"}) {
    EXPECT_FALSE(res.LoadSkinZip((from_program / archive).string())) << archive;
    EXPECT_FALSE(res.has_archive());
  }
  for (const fs::path& picture : {dir / "fifo.png", fs::path("/dev/zero"), dir / "huge.png", dir}) {
    EXPECT_FALSE(res.LoadImage(picture.wstring())) << picture;
  }
  EXPECT_FALSE(UIReadWholeFile((dir / "fifo.zip").string()));
  fs::remove_all(dir);
}

TEST(ImageTest, RefusesOversizedAndMalformedPictures) {
  // A PNG header claiming 100000 × 100000 pixels is refused before decoding.
  unsigned char header[33] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  const uint32_t big = 100000;
  for (int k = 0; k < 2; ++k) {
    header[16 + 4 * k] = static_cast<unsigned char>(big >> 24);
    header[17 + 4 * k] = static_cast<unsigned char>(big >> 16);
    header[18 + 4 * k] = static_cast<unsigned char>(big >> 8);
    header[19 + 4 * k] = static_cast<unsigned char>(big);
  }
  EXPECT_FALSE(UIImage::FromPng(header, sizeof header));
  EXPECT_FALSE(UIImage::FromPng(header, 10));
  EXPECT_FALSE(UIImage::Create(UIImage::kMaxDimension + 1, 1));
  EXPECT_FALSE(UIImage::Create(5000, 5000));
  EXPECT_TRUE(UIImage::Create(4096, 4096));
}

TEST(ComposeStripTest, SizesMustAgree) {
  auto a = UIImage::Create(20, 20);
  auto b = UIImage::Create(20, 20);
  auto c = UIImage::Create(20, 20);
  auto wide = UIImage::Create(21, 20);
  auto three = UIComposeStrip(a.get(), b.get(), c.get(), nullptr);
  ASSERT_TRUE(three);
  EXPECT_EQ(three->Width(), 60);
  auto four = UIComposeStrip(a.get(), b.get(), c.get(), c.get());
  ASSERT_TRUE(four);
  EXPECT_EQ(four->Width(), 80);
  auto two = UIComposeStrip(a.get(), b.get(), nullptr, c.get());  // the fourth needs a third
  ASSERT_TRUE(two);
  EXPECT_EQ(two->Width(), 40);
  EXPECT_FALSE(UIComposeStrip(a.get(), wide.get(), nullptr, nullptr));
  EXPECT_FALSE(UIComposeStrip(a.get(), b.get(), wide.get(), nullptr));
  EXPECT_FALSE(UIComposeStrip(a.get(), nullptr, nullptr, nullptr));
}

}  // namespace
