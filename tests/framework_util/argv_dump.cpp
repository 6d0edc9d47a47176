// Test helper: writes its arguments after the first, each ended by a NUL byte, into the
// file that the first argument names.
#include <fstream>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  for (int i = 2; i < argc; ++i) out << argv[i] << '\0';
  return out ? 0 : 1;
}
