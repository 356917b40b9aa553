/*
 * Tests parse_file_list and needs_listing. parse_file_list turns text lines, each a 64-digit
 * lower-case hex digest, two spaces and a relative path, into a FileList of path and digest pairs
 * in input order. Any departure yields an error text that names the line, counted from 1.
 * needs_listing decides which paths of the release's folder must appear in such a list. The tests
 * pin each accepted form, the exact text of each refusal, and which names are exempt.
 */
#include <gtest/gtest.h>

#include <string>

#include "updates/file_list.hpp"

namespace pelorin {
namespace {

// kA is a well-formed digest. kB runs through every hex digit 0 to f, so the whole accepted digit
// range is read.
const std::string kA(64, 'a');
const std::string kB = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(FileList, ReadsPathsAndDigests) {
  // Only the first two spaces after the digest separate it from the path, so "a b.txt" keeps its
  // inner space. The same digest on two lines is accepted; only paths have to be distinct.
  const auto list = parse_file_list(kA + "  qt.conf\n" + kB + "  qml/QtQuick/Shapes/qmldir\n" + kA + "  a b.txt\n");
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(*list, (FileList{{"qt.conf", kA}, {"qml/QtQuick/Shapes/qmldir", kB}, {"a b.txt", kA}}));
  const auto empty = parse_file_list("");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST(FileList, RefusesAnythingButItsOwnForm) {
  const std::string hex = "line 1 does not begin with 64 lower-case hexadecimal digits and two spaces";
  const std::string path = "line 1 gives a path that is not a plain path inside the folder";
  const struct {
    const char* name;
    std::string text;
    std::string error;
  } cases[] = {
      {"upper-case digits", std::string(64, 'A') + "  qt.conf\n", hex},
      {"a letter after f", std::string(63, 'a') + "g  qt.conf\n", hex},
      {"63 digits", std::string(63, 'a') + "  qt.conf\n", hex},
      {"65 digits", std::string(65, 'a') + "  qt.conf\n", hex},
      {"one space", kA + " qt.conf\n", hex},
      {"a tab", kA + "\t qt.conf\n", hex},
      {"an empty line", "\n", hex},
      {"no path", kA + "  \n", path},
      {"a parent folder", kA + "  ../qt.conf\n", path},
      {"a parent folder inside", kA + "  qml/../../qt.conf\n", path},
      {"this folder", kA + "  ./qt.conf\n", path},
      {"from the root", kA + "  /qt.conf\n", path},
      {"an empty piece", kA + "  qml//qmldir\n", path},
      {"a folder", kA + "  qml/\n", path},
      {"a backslash", kA + "  qml\\qmldir\n", path},
      {"a carriage return", kA + "  qt.conf\r\n", path},
      {"the same path twice", kA + "  qt.conf\n" + kB + "  qt.conf\n", "line 2 gives a path a second time"},
      {"the same path in other letters", kA + "  qml/Main.qml\n" + kB + "  QML/main.qml\n", "line 2 gives a path a second time"},
      {"no line break at the end", kA + "  qt.conf", "the list does not end in a line break"},
      {"not UTF-8", kA + "  \xC3(.qml\n", "the list is not text in UTF-8"},
  };
  for (const auto& c : cases) {
    const auto list = parse_file_list(c.text);
    // ASSERT stops at the first case that parses, and the case name is streamed into the failure
    // message.
    ASSERT_FALSE(list.ok()) << c.name;
    EXPECT_EQ(list.error(), c.error) << c.name;
  }
}

// The list vouches for every file of the release's folder, program files included, whatever their first
// bytes; only the list file and what the framework's packer adds keep checks of their own.
TEST(FileList, NeedsListingEveryFileButTheListAndWhatTheFrameworkAdds) {
  // Only the top-level names pelorin-files.dll and Squirrel.exe are exempt; the same names in a
  // sub-folder must be listed. sq.version is exempt at any depth and in any letter case, while
  // "sq.version.txt" is not.
  const struct {
    const char* path;
    bool listed;
  } cases[] = {
      {"qt.conf", true},
      {"qml/QtQuick/qmldir", true},
      {"qml/QtQuick/Button.qml", true},
      {"Qt6Core.dll", true},
      {"plugins/platforms/QWINDOWS.DLL", true},
      {"pelorin.exe", true},
      {"tool.exe", true},
      {"data.bin", true},
      {"pelorin-files.dll", false},
      {"sub/pelorin-files.dll", true},
      {"Squirrel.exe", false},
      {"sub/Squirrel.exe", true},
      {"sq.version", false},
      {"sub/SQ.Version", false},
      {"sq.version.txt", true},
  };
  for (const auto& c : cases) EXPECT_EQ(needs_listing(c.path), c.listed) << c.path;
}

}  // namespace
}  // namespace pelorin
