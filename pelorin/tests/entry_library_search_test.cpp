// Windows: once the program narrowed the library search, a library asked for by name is not taken
// from the current folder.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "entry/program.hpp"
#include "usage_test_folder.hpp"

namespace pelorin {
namespace {

using LibrarySearch = testing::TestFolder;

TEST_F(LibrarySearch, ALibraryInTheCurrentFolderIsNotLoadedByName) {
  // A name of its own: a library loaded earlier in this process would be found by its name alone.
  const std::filesystem::path planted = dir / "pelorin_planted_probe.dll";
  std::filesystem::copy_file(std::filesystem::absolute(PEER_TEST_LIBRARY), planted);
  narrow_library_search();
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  HMODULE by_name = LoadLibraryW(L"pelorin_planted_probe.dll");
  std::filesystem::current_path(before);
  EXPECT_EQ(by_name, nullptr);
  // Its full path still loads it: the narrowing only stops the search by name.
  HMODULE by_path = LoadLibraryW(planted.c_str());
  EXPECT_NE(by_path, nullptr);
  if (by_path) FreeLibrary(by_path);
}

}  // namespace
}  // namespace pelorin
#endif
