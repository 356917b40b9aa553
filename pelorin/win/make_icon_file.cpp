// Writes the Windows program's icon file from the program's own drawing at 16, 32 and 48 pixels:
//   pelorin_make_icon_file pelorin/win/pelorin.ico
// The Windows build takes the file as it is (its build has no program of the build machine to run);
// the unit tests check that the file still matches the drawing.
#include <cstdio>
#include <fstream>
#include <vector>

#include "entry/icon_file.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.ico\n", argv[0]);
    return 2;
  }
  const std::vector<std::uint8_t> bytes = pelorin::program_icon_file();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: could not be written\n", argv[1]);
    return 1;
  }
  return 0;
}
