// The language table over real files in a folder of its own, with a clock the test sets.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ui/lang.h"

namespace {

class LangTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/ui-lang-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir_template));
    m_dir = dir_template;
    m_path = m_dir + "/lang.json";
  }
  void TearDown() override {
    if (DIR* d = opendir(m_dir.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") {
          const std::string full = m_dir + "/" + name;
          if (rmdir(full.c_str()) != 0) std::remove(full.c_str());
        }
      }
      closedir(d);
    }
    rmdir(m_dir.c_str());
  }
  void WriteFile(const std::string& text) { std::ofstream(m_path, std::ios::binary) << text; }
  std::string ReadFile() {
    std::ifstream in(m_path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    if (DIR* d = opendir(m_dir.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
      closedir(d);
    }
    return names;
  }
  std::unique_ptr<UILang> Make() {
    auto lang = std::make_unique<UILang>(m_path, [this] { return m_now; });
    lang->SetLogFunction(
        [this](logger::level_t level, const std::string& text) { m_logged.emplace_back(level, text); });
    return lang;
  }

  std::string m_dir;
  std::string m_path;
  int64_t m_now = 1000;
  std::vector<std::pair<logger::level_t, std::string>> m_logged;
};

TEST_F(LangTest, LooksTextsUpForTheCurrentLanguage) {
  WriteFile(R"({
    // comments are accepted
    "确定": {"chs": "确定!", "en": "OK"},
    "取消": {"en": "Cancel"},
    "空": {"chs": ""},
    "无": null,
    "": {"chs": "never"}
  })");
  auto lang = Make();
  EXPECT_EQ(lang->GetText(L"确定"), L"确定!");
  EXPECT_EQ(lang->language(), L"chs");
  EXPECT_EQ(lang->GetText(L"取消"), L"取消");  // no "chs" text: the key itself
  EXPECT_EQ(lang->GetText(L"空"), L"空");      // an empty text: the key
  EXPECT_EQ(lang->GetText(L"无"), L"无");
  EXPECT_EQ(lang->table().count(L""), 0u);  // an empty member name is skipped
  const size_t before = lang->table().size();
  EXPECT_EQ(lang->GetText(L""), L"");  // an empty key adds nothing
  EXPECT_EQ(lang->table().size(), before);
  EXPECT_TRUE(m_logged.empty());
}

TEST_F(LangTest, NewKeysAreWrittenBackAtMostEveryThreeSeconds) {
  WriteFile(R"({"确定": {"chs": "好", "en": "OK"}})");
  auto lang = Make();
  lang->GetText(L"确定");  // loads at 1000
  m_now = 1002;
  EXPECT_EQ(lang->GetText(L"早"), L"早");  // within 3 s of the load: memory only
  EXPECT_EQ(ReadFile().find("早"), std::string::npos);
  m_now = 1004;
  lang->GetText(L"新");  // 4 s after: the whole table is written
  const std::string written = ReadFile();
  EXPECT_NE(written.find("\"早\" : null"), std::string::npos) << written;
  EXPECT_NE(written.find("\"新\" : null"), std::string::npos) << written;
  EXPECT_NE(written.find("\"en\" : \"OK\""), std::string::npos) << written;
  m_now = 1005;
  lang->GetText(L"又");  // 1 s after the write: memory only
  EXPECT_EQ(ReadFile(), written);
  EXPECT_EQ(Files(), std::vector<std::string>{"lang.json"});  // no temporary file left

  // The written file loads again with the same texts.
  auto again = Make();
  EXPECT_EQ(again->GetText(L"确定"), L"好");
  EXPECT_EQ(again->table().count(L"新"), 1u);
}

TEST_F(LangTest, AMissingFileIsCreatedByTheFirstNewKey) {
  auto lang = Make();
  EXPECT_EQ(lang->GetText(L"登录"), L"登录");
  EXPECT_NE(ReadFile().find("\"登录\" : null"), std::string::npos);
  EXPECT_TRUE(m_logged.empty());
}

TEST_F(LangTest, ABrokenFileIsLoggedAndNeverOverwritten) {
  const std::string broken = "{\"确定\": {\"chs\": \"好\"},, }";
  WriteFile(broken);
  auto lang = Make();
  EXPECT_EQ(lang->GetText(L"确定"), L"确定");
  ASSERT_EQ(m_logged.size(), 1u);
  EXPECT_EQ(m_logged[0].first, logger::error);
  EXPECT_EQ(m_logged[0].second.rfind("read json failed \"skin\\lang.json\"", 0), 0u) << m_logged[0].second;
  m_now += 100;
  lang->GetText(L"新");
  lang->Save();
  EXPECT_EQ(ReadFile(), broken);

  // The same for a root that is no object, for nesting deeper than the JSON reader goes,
  // and for a file that cannot be read.
  for (const std::string& text : {std::string("[1, 2]"), "{\"深\": " + std::string(5000, '[')}) {
    WriteFile(text);
    auto malformed = Make();
    m_now += 100;
    EXPECT_EQ(malformed->GetText(L"深"), L"深");
    EXPECT_EQ(ReadFile(), text);
  }
  EXPECT_NE(m_logged.back().second.find("read json failed"), std::string::npos);
  std::remove(m_path.c_str());
  ASSERT_EQ(mkdir(m_path.c_str(), 0700), 0);  // a folder where the file should be
  auto unreadable = Make();
  m_now += 100;
  unreadable->GetText(L"新");
  struct stat st {};
  ASSERT_EQ(stat(m_path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(m_logged.size(), 4u);
}

TEST_F(LangTest, ValuesOfOtherKindsAreSkippedButKept) {
  WriteFile(R"({"数": 5, "串": "text", "混": {"chs": 7, "en": "Mixed"}, "好": {"chs": "Good"}})");
  auto lang = Make();
  EXPECT_EQ(lang->GetText(L"数"), L"数");
  EXPECT_EQ(lang->GetText(L"串"), L"串");
  EXPECT_EQ(lang->GetText(L"混"), L"混");
  EXPECT_EQ(lang->GetText(L"好"), L"Good");
  m_now += 10;
  lang->GetText(L"新");
  const std::string written = ReadFile();
  for (const char* kept :
       {"\"数\" : 5", "\"串\" : \"text\"", "\"chs\" : 7", "\"en\" : \"Mixed\"", "\"新\" : null"})
    EXPECT_NE(written.find(kept), std::string::npos) << kept << "\n" << written;
}

}  // namespace
