#include "quelk_core/atomic_write.hpp"

#include <gtest/gtest.h>

#include "quelk_core/installation.hpp"
#include "quelk_core/recording.hpp"
#include "quelk_core/settings.hpp"
#include "quelk_core/utf8.hpp"
#include "records_fixture.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

// The names in a folder, sorted.
std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

using TempFolder = quelk::testing_support::RecordsFolder;

using AtomicWrite = TempFolder;

// Paths reach log lines as UTF-8 whatever their names hold: a Windows name may hold an unpaired
// surrogate, which becomes U+FFFD instead of an exception on the UI thread.
TEST(PathText, Utf16BecomesUtf8AndUnpairedSurrogatesTheReplacementCharacter) {
  struct Case {
    std::u16string units;
    std::string text;
  };
  const Case cases[] = {
      {u"C:\\Users\\ana", "C:\\Users\\ana"},
      {u"Jos\u00e9 \u5f20", "Jos\xc3\xa9 \xe5\xbc\xa0"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      {std::u16string{u'a', char16_t(0xD800), u'b'}, "a\xef\xbf\xbd" "b"},
      {std::u16string{char16_t(0xDC00), char16_t(0xD83D)}, "\xef\xbf\xbd\xef\xbf\xbd"},
      {u"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(quelk::utf8_of_utf16(c.units), c.text);
#ifdef _WIN32
  EXPECT_EQ(quelk::path_text(fs::path(std::wstring{L'x', wchar_t(0xD800)})), "x\xef\xbf\xbd");
  EXPECT_EQ(quelk::path_text(fs::path(L"C:\\Users\\Jos\u00e9")), "C:\\Users\\Jos\xc3\xa9");
#else
  EXPECT_EQ(quelk::path_text(fs::path("/home/jos\xc3\xa9")), "/home/jos\xc3\xa9");
#endif
}

TEST_F(AtomicWrite, CreatesMissingFoldersAndLeavesOnlyTheTarget) {
  const auto target = root_ / "a" / "b" / "settings.json";
  auto r = quelk::write_atomically(target, std::string_view("{\n  \"x\": 1\n}", 12));
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(read(target), "{\n  \"x\": 1\n}");
  EXPECT_EQ(names(target.parent_path()), std::vector<std::string>{"settings.json"});
}

TEST_F(AtomicWrite, ReplacesTheTargetOverAStaleTemporaryFile) {
  const auto target = root_ / "settings.json";
  write(target, "old content that is longer than the new one");
  write(root_ / "settings.json.tmp", "left over by an interrupted write, longer than what follows");
  ASSERT_TRUE(quelk::write_atomically(target, "new").ok());
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(names(root_), std::vector<std::string>{"settings.json"});
}

// What can stand at the temporary path of a save: a file left by an interrupted save, or a link that
// something put there to another file.
enum class Leftover { File, SymbolicLink, HardLink };

struct LeftoverCase {
  const char* name;
  Leftover leftover;
  friend void PrintTo(const LeftoverCase& c, std::ostream* os) { *os << c.name; }
};

class SaveOverALeftover : public TempFolder, public testing::WithParamInterface<LeftoverCase> {};

// The save removes what stands there and writes a file of its own: a link is never written through,
// so the file it leads to keeps its text and its mode.
TEST_P(SaveOverALeftover, SavesTheSettingsAndLeavesTheOtherFileAlone) {
  const LeftoverCase& c = GetParam();
  const auto target = at("settings.json");
  const auto temp = at("settings.json.tmp");
  const auto other = at("notes.txt");
  write(other, "the other file's own text");
  fs::permissions(other, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  const auto other_mode = fs::status(other).permissions();  // Windows keeps only whether it is read-only
  switch (c.leftover) {
    case Leftover::File: write(temp, "left over by an interrupted save"); break;
    case Leftover::SymbolicLink:
    case Leftover::HardLink:
#ifdef _WIN32
      GTEST_SKIP() << "the link cases are those of POSIX file systems";
#else
      if (c.leftover == Leftover::SymbolicLink) {
        fs::create_symlink(other, temp);
      } else {
        fs::create_hard_link(other, temp);
      }
#endif
      break;
  }
  quelk::Settings settings;
  settings.click.interval = quelk::Interval{0, 0, 2, 250};
  settings.notify = false;

  auto saved = quelk::save_settings_file(target, settings);
  ASSERT_TRUE(saved.ok()) << saved.error().text();
  EXPECT_EQ(read(other), "the other file's own text");
  EXPECT_EQ(fs::status(other).permissions(), other_mode);
  EXPECT_EQ(fs::hard_link_count(other), 1u);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
  const auto loaded = quelk::Settings::load(target);
  ASSERT_EQ(loaded.kind, quelk::SettingsLoad::Kind::Loaded);
  EXPECT_TRUE(loaded.settings == settings);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveOverALeftover,
                         testing::Values(LeftoverCase{"file", Leftover::File},
                                         LeftoverCase{"symbolic_link", Leftover::SymbolicLink},
                                         LeftoverCase{"hard_link", Leftover::HardLink}),
                         [](const testing::TestParamInfo<LeftoverCase>& info) { return std::string(info.param.name); });

// A folder at the temporary path cannot be removed as a leftover: the save is refused with the
// system's reason, and the folder and the saved settings stay as they were.
TEST_F(AtomicWrite, FolderAtTheTemporaryPathIsAnErrorAndTouchesNothing) {
  const auto target = at("settings.json");
  write(target, "{\"the\": \"settings before\"}");
  block_temp_file(target);
  auto saved = quelk::save_settings_file(target, quelk::Settings{});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().kind, quelk::SettingsError::Kind::Io);
  EXPECT_NE(saved.error().io.code, 0);
  EXPECT_FALSE(saved.error().text().empty());
  EXPECT_EQ(read(target), "{\"the\": \"settings before\"}");
  EXPECT_TRUE(fs::is_directory(at("settings.json.tmp") / "inner"));
}

#ifndef _WIN32
// The data files hold the user's own (the sharing device id, the installation id, the recordings):
// each writer creates its file for the user alone, whatever the umask lets through, also over a
// stale temporary file that others could read.
TEST_F(AtomicWrite, DataFilesAreForTheUserAlone) {
  const auto recording = quelk::Recording::check(
      {quelk::Step{std::chrono::milliseconds(0), quelk::StepAction::Move, quelk::MouseButton::Left, 1, 2}}, true);
  ASSERT_TRUE(recording.ok());
  const struct {
    const char* name;
    std::function<bool(const fs::path&)> write;
  } writers[] = {
      {"settings.json", [](const fs::path& p) { return quelk::save_settings_file(p, quelk::Settings{}).ok(); }},
      {"installation.json",
       [](const fs::path& p) { return quelk::Installation::write(p, "0f8fad5b-d9cb-469f-a165-70867728950e", true).ok(); }},
      {"recording.json", [&](const fs::path& p) { return quelk::write_stored_recording(p, *recording).ok(); }},
  };
  struct NoUmask {
    mode_t before = ::umask(0);
    ~NoUmask() { ::umask(before); }
  } no_umask;
  for (const auto& w : writers) {
    for (const bool stale : {false, true}) {
      SCOPED_TRACE(std::string(w.name) + (stale ? " over a stale temporary file" : ""));
      const fs::path target = root_ / w.name;
      fs::remove(target);
      if (stale) {
        write(target.string() + ".tmp", "left over");
        fs::permissions(target.string() + ".tmp", fs::perms::all);
      }
      ASSERT_TRUE(w.write(target));
      EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
      EXPECT_FALSE(fs::exists(target.string() + ".tmp"));
    }
  }
}
#endif

TEST_F(AtomicWrite, WritesEveryByteOfALargeOrEmptyText) {
  const auto target = root_ / "recording.json";
  std::string big(5 * 1024 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + 7);
  ASSERT_TRUE(quelk::write_atomically(target, big).ok());
  EXPECT_EQ(read(target), big);
  ASSERT_TRUE(quelk::write_atomically(target, "").ok());
  EXPECT_EQ(fs::file_size(target), 0u);
}

TEST_F(AtomicWrite, FailedRenameKeepsTheTargetAndDeletesTheTemporaryFile) {
  // A folder in the target's place cannot be replaced by a file.
  const auto target = root_ / "settings.json";
  fs::create_directories(target / "inside");
  write(target / "inside" / "keep.txt", "kept");
  auto r = quelk::write_atomically(target, "new");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().code, 0);
  EXPECT_FALSE(r.error().text().empty());
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(read(target / "inside" / "keep.txt"), "kept");
  EXPECT_FALSE(fs::exists(root_ / "settings.json.tmp"));
}

TEST_F(AtomicWrite, FolderThatCannotBeMadeIsAnErrorAndTouchesNothing) {
  write(root_ / "file", "not a folder");
  auto r = quelk::write_atomically(root_ / "file" / "settings.json", "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(read(root_ / "file"), "not a folder");
  EXPECT_EQ(names(root_), std::vector<std::string>{"file"});
}

TEST_F(AtomicWrite, ThroughATemporaryNameOfTheCallersChoice) {
  const auto target = root_ / "launch-report.json";
  ASSERT_TRUE(quelk::write_through_temp(target, root_ / "launch-report.partial", "{}").ok());
  EXPECT_EQ(read(target), "{}");
  EXPECT_EQ(names(root_), std::vector<std::string>{"launch-report.json"});
}

struct AsidePathCase {
  const char* name;
  const char* aside;
};

class SetAsidePath : public testing::TestWithParam<AsidePathCase> {};

TEST_P(SetAsidePath, ReplacesTheExtension) {
  const auto& c = GetParam();
  fs::path folder = fs::path("data") / "Vantorel.Pelorin";
  EXPECT_EQ(quelk::set_aside_path(folder / c.name), folder / c.aside) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, SetAsidePath,
                         testing::Values(AsidePathCase{"settings.json", "settings.unreadable.json"},
                                         AsidePathCase{"recording.json", "recording.unreadable.json"},
                                         AsidePathCase{"installation.json", "installation.unreadable.json"},
                                         AsidePathCase{"settings", "settings.unreadable.json"},
                                         AsidePathCase{"archive.tar.gz", "archive.tar.unreadable.json"},
                                         AsidePathCase{".hidden", ".hidden.unreadable.json"},
                                         AsidePathCase{"name.", "name.unreadable.json"}));

using SetAside = TempFolder;

TEST_F(SetAside, TwiceLeavesOneFileHoldingTheLaterOne) {
  const auto file = root_ / "settings.json";
  write(file, "first");
  auto first = quelk::set_aside(file);
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_EQ(*first, root_ / "settings.unreadable.json");
  write(file, "second");
  auto second = quelk::set_aside(file);
  ASSERT_TRUE(second.ok()) << second.error().text();
  EXPECT_EQ(names(root_), std::vector<std::string>{"settings.unreadable.json"});
  EXPECT_EQ(read(*second), "second");
}

TEST_F(SetAside, MissingFileIsTheRenameError) {
  auto r = quelk::set_aside(root_ / "recording.json");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().not_found());
  EXPECT_TRUE(names(root_).empty());
}

using ReadWholeFile = TempFolder;

TEST_F(ReadWholeFile, TellsMissingFromOtherFailures) {
  write(root_ / "f", std::string("a\0b", 3));
  auto bytes = quelk::read_whole_file(root_ / "f");
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, std::string("a\0b", 3));

  auto missing = quelk::read_whole_file(root_ / "none.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().not_found());
  auto missing_folder = quelk::read_whole_file(root_ / "no-folder" / "none.json");
  ASSERT_FALSE(missing_folder.ok());
  EXPECT_TRUE(missing_folder.error().not_found());

  auto folder = quelk::read_whole_file(root_);
  ASSERT_FALSE(folder.ok());
  EXPECT_FALSE(folder.error().not_found());
}

TEST(FileErrorText, NamesTheCodeWhenThereIsOne) {
  EXPECT_EQ((quelk::FileError{5, "Access is denied."}.text()), "Access is denied. (os error 5)");
  EXPECT_EQ((quelk::FileError{0, "the file took no bytes"}.text()), "the file took no bytes");
}

TEST(PrettyWriter, NestedMembersArraysAndEmptyContainers) {
  quelk::PrettyWriter w;
  w.begin_object();
  w.write_u32_field("version", 1);
  w.begin_object_field("inner");
  w.write_bool_field("on", false);
  w.write_text_field("name", "a \"b\"\n\\");
  w.end_object();
  w.begin_object_field("empty");
  w.end_object();
  w.begin_array_field("at");
  w.write_i32_item(100);
  w.write_i32_item(-8);
  w.end_array();
  w.write_i32_field("y", -2147483647 - 1);
  w.write_null_field("none");
  w.end_object();
  EXPECT_FALSE(w.error());
  EXPECT_EQ(w.text(),
            "{\n"
            "  \"version\": 1,\n"
            "  \"inner\": {\n"
            "    \"on\": false,\n"
            "    \"name\": \"a \\\"b\\\"\\n\\\\\"\n"
            "  },\n"
            "  \"empty\": {},\n"
            "  \"at\": [\n"
            "    100,\n"
            "    -8\n"
            "  ],\n"
            "  \"y\": -2147483648,\n"
            "  \"none\": null\n"
            "}");
}

TEST(PrettyWriter, ControlCharactersAreEscapedAndInvalidUtf8MarksTheWriter) {
  quelk::PrettyWriter w;
  w.begin_object();
  w.write_text_field("id", std::string("\x01\x1f\t\xC3\xA9/", 6));
  EXPECT_FALSE(w.error());
  w.write_text_field("bad", "\xC3");
  w.end_object();
  EXPECT_EQ(w.text(), "{\n  \"id\": \"\\u0001\\u001f\\t\xC3\xA9/\",\n  \"bad\": \"\"\n}");
  ASSERT_TRUE(w.error());
}

struct UniqueCase {
  const char* json;
  std::optional<std::uint64_t> version;
};

class UniqueEntry : public testing::TestWithParam<UniqueCase> {};

TEST_P(UniqueEntry, KeyNamedTwiceCountsAsAbsent) {
  const auto& c = GetParam();
  auto v = quelk::json::parse(c.json);
  ASSERT_TRUE(v.ok());
  const auto* found = quelk::unique_entry(v->members, "version");
  ASSERT_EQ(found != nullptr, c.version.has_value()) << c.json;
  if (found) {
    EXPECT_EQ(found->uint, *c.version);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UniqueEntry,
                         testing::Values(UniqueCase{R"({"version": 1, "version": 2})", std::nullopt},
                                         UniqueCase{R"({"version": 1})", 1},
                                         UniqueCase{R"({})", std::nullopt},
                                         UniqueCase{R"({"Version": 1, "version ": 2})", std::nullopt},
                                         UniqueCase{R"({"a": 0, "version": 3, "b": {"version": 4}})", 3},
                                         UniqueCase{R"({"v\u0065rsion": 1, "version": 2})", std::nullopt}));

}  // namespace
