// The checked loader: a module is loaded from the file it was checked in, and a damaged or
// foreign file is refused with its reason before it is mapped (the loader alone would die of
// SIGBUS on a file cut short). The damaged files are copies of a small module built with the
// tests, cut or patched.
#include <dlfcn.h>
#include <elf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "framework/util/shared_object.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class SharedObject : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/util-shared-object-XXXXXX";
    ASSERT_TRUE(::mkdtemp(dir_template));
    m_dir = dir_template;
  }
  void TearDown() override { fs::remove_all(m_dir); }

  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = m_dir / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

  fs::path m_dir;
};

// The value a loaded tiny module answers with.
int value_of(void* module) {
  auto value = reinterpret_cast<int (*)()>(::dlsym(module, "tiny_module_value"));
  return value ? value() : -1;
}

// Views of a module's header and program headers inside its bytes.
struct elf_view_t {
  std::string& bytes;
  ElfW(Ehdr) header() const {
    ElfW(Ehdr) h;
    std::memcpy(&h, bytes.data(), sizeof h);
    return h;
  }
  void set_header(const ElfW(Ehdr) & h) { std::memcpy(&bytes[0], &h, sizeof h); }
  // The first program header of the type (its index in i).
  ElfW(Phdr) segment(uint32_t type, size_t& i) const {
    const ElfW(Ehdr) h = header();
    for (i = 0; i < h.e_phnum; ++i) {
      ElfW(Phdr) p;
      std::memcpy(&p, bytes.data() + h.e_phoff + i * sizeof p, sizeof p);
      if (p.p_type == type && p.p_filesz > 0) return p;
    }
    ADD_FAILURE() << "no segment of type " << type;
    return {};
  }
  void set_segment(size_t i, const ElfW(Phdr) & p) {
    std::memcpy(&bytes[header().e_phoff + i * sizeof p], &p, sizeof p);
  }
  // Where the last of the bytes that the loader maps ends.
  size_t mapped_end() const {
    const ElfW(Ehdr) h = header();
    size_t end = 0;
    for (size_t i = 0; i < h.e_phnum; ++i) {
      ElfW(Phdr) p;
      std::memcpy(&p, bytes.data() + h.e_phoff + i * sizeof p, sizeof p);
      if (p.p_type == PT_LOAD) end = std::max<size_t>(end, p.p_offset + p.p_filesz);
    }
    return end;
  }
};

TEST_F(SharedObject, LoadsEachModuleFromTheFileItChecked) {
  // Two modules one after the other: the second is not taken for the first, although it is
  // loaded through a descriptor as the first one was.
  std::string error;
  void* first = load_shared_object(UTIL_TINY_MODULE_1, RTLD_NOW | RTLD_LOCAL, error);
  ASSERT_NE(first, nullptr) << error;
  void* second = load_shared_object(UTIL_TINY_MODULE_2, RTLD_NOW | RTLD_LOCAL, error);
  ASSERT_NE(second, nullptr) << error;
  EXPECT_EQ(value_of(first), 1);
  EXPECT_EQ(value_of(second), 2);

  // The file is mapped from the descriptor that was checked, not reopened by its name.
  const fs::path module = write("module.so", slurp(UTIL_TINY_MODULE_1));
  void* third = load_shared_object(module.string(), RTLD_NOW | RTLD_LOCAL, error);
  ASSERT_NE(third, nullptr) << error;
  Dl_info info{};
  ASSERT_NE(::dladdr(::dlsym(third, "tiny_module_value"), &info), 0);
  EXPECT_THAT(info.dli_fname, StartsWith("/proc/self/fd/"));
  EXPECT_EQ(value_of(third), 1);
}

// A damaged or foreign copy of a good module: what is changed, and what the reason says.
struct damage_t {
  const char* name;
  std::function<void(std::string& bytes)> damage;
  const char* reason;
};

TEST_F(SharedObject, RefusesADamagedOrForeignFileWithItsReason) {
  const damage_t cases[] = {
      // A copy that stopped a third of the way into what the loader maps. (Debug information
      // and section headers follow the segments; a file cut among them loses nothing the loader
      // reads.)
      {"cut to a third", [](std::string& b) { b.resize(elf_view_t{b}.mapped_end() / 3); },
       "the loadable segment of program header"},
      {"empty", [](std::string& b) { b.clear(); }, "is empty"},
      {"no ELF file", [](std::string& b) { b = "#!/bin/sh\necho hello\n"; }, "is not an ELF file"},
      {"cut inside the identification", [](std::string& b) { b.resize(10); }, "is cut short"},
      {"cut inside the header", [](std::string& b) { b.resize(40); }, "is cut short"},
      {"32-bit", [](std::string& b) { b[EI_CLASS] = ELFCLASS32; },
       "is a 32-bit ELF file; this program is 64-bit"},
      {"big-endian", [](std::string& b) { b[EI_DATA] = ELFDATA2MSB; }, "is big-endian"},
      {"another machine",
       [](std::string& b) {
         elf_view_t v{b};
         ElfW(Ehdr) h = v.header();
         h.e_machine = EM_ARM;
         v.set_header(h);
       },
       "is for another machine (e_machine 40; this program's is"},
      {"an executable",
       [](std::string& b) {
         elf_view_t v{b};
         ElfW(Ehdr) h = v.header();
         h.e_type = ET_EXEC;
         v.set_header(h);
       },
       "is not a shared object (ELF type 2)"},
      {"another ELF version",
       [](std::string& b) {
         elf_view_t v{b};
         ElfW(Ehdr) h = v.header();
         h.e_version = 2;
         v.set_header(h);
       },
       "has ELF version 2"},
      {"program headers past the end",
       [](std::string& b) {
         elf_view_t v{b};
         ElfW(Ehdr) h = v.header();
         h.e_phoff = b.size() - sizeof(ElfW(Phdr));
         v.set_header(h);
       },
       "the program header table"},
      {"a loadable segment past the end",
       [](std::string& b) {
         elf_view_t v{b};
         size_t i = 0;
         ElfW(Phdr) p = v.segment(PT_LOAD, i);
         p.p_filesz = b.size() - p.p_offset + 1;
         v.set_segment(i, p);
       },
       "the loadable segment of program header"},
      {"a loadable segment whose end wraps around",
       [](std::string& b) {
         elf_view_t v{b};
         size_t i = 0;
         ElfW(Phdr) p = v.segment(PT_LOAD, i);
         p.p_offset = UINT64_MAX - 15;
         p.p_filesz = 32;
         v.set_segment(i, p);
       },
       "the loadable segment of program header"},
      {"the dynamic segment past the end",
       [](std::string& b) {
         elf_view_t v{b};
         size_t i = 0;
         ElfW(Phdr) p = v.segment(PT_DYNAMIC, i);
         p.p_offset = b.size();
         v.set_segment(i, p);
       },
       "the dynamic segment of program header"},
  };
  const std::string good = slurp(UTIL_TINY_MODULE_1);
  ASSERT_GT(good.size(), sizeof(ElfW(Ehdr)));
  for (const damage_t& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    c.damage(bytes);
    const fs::path path = write(std::string(c.name) + ".so", bytes);
    std::string error;
    EXPECT_EQ(load_shared_object(path.string(), RTLD_NOW | RTLD_LOCAL, error), nullptr);
    EXPECT_THAT(error, StartsWith(path.string() + ": "));
    EXPECT_THAT(error, HasSubstr(c.reason));
  }
}

TEST_F(SharedObject, NamesThePathWhereNoModuleCanBeLoaded) {
  fs::create_directory(m_dir / "folder.so");
  const fs::path unresolved = write("unresolved.so", slurp(UTIL_TINY_MODULE_UNRESOLVED));
  const struct {
    fs::path path;
    const char* reason;
  } cases[] = {
      {m_dir / "missing.so", "cannot be opened: No such file or directory"},
      {m_dir / "folder.so", "is not a regular file"},
      // Passes the check; the loader's own reason names the file by its path.
      {unresolved, "undefined symbol: tiny_module_nowhere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_EQ(load_shared_object(c.path.string(), RTLD_NOW | RTLD_LOCAL, error), nullptr);
    EXPECT_THAT(error, StartsWith(c.path.string() + ": "));
    EXPECT_THAT(error, HasSubstr(c.reason));
    EXPECT_THAT(error, Not(HasSubstr("/proc/self/fd/")));
  }
}

}  // namespace
