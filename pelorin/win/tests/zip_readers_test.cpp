// The package check beside the installer framework's own zip reader: every package of the table goes
// through the check and through the lister built over the framework's reader (the Rust crate zip,
// scripts/windows-program zip-lister), which is the first argument. A package that the check takes
// must list, in the framework's reader, the very entries with the very bytes that the check read; the
// packages that the framework's reader would read as another archive must be refused by the check.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "package_table.hpp"
#include "updates/release.hpp"
#include "updates/zip.hpp"

namespace pelorin {
namespace {

std::string lister_path;

// One archive as a reader lists it: "refused <text>" alone, or one line per entry: "entry =<name in
// hex> =<bytes in hex>" or "entry-refused <index> <text>".
using Listing = std::vector<std::string>;

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "=";
  for (const char c : bytes) {
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

// The check's own reader, in the lister's form.
Listing check_listing(const std::string& bytes) {
  auto archive = ZipArchive::open(testing::span_of(bytes));
  if (!archive) return {"refused " + archive.error().text};
  Listing out;
  for (std::size_t i = 0; i < archive->size(); ++i) {
    auto data = read_whole_entry(*archive, i, kUnpackBudget);
    out.push_back(data ? "entry " + hex(archive->info(i).name) + " " + hex(*data)
                       : "entry-refused " + std::to_string(i) + " " + data.error().text);
  }
  return out;
}

// Every package written to a folder and listed by the framework's reader in one run.
std::map<std::string, Listing> framework_listings(const std::vector<testing::PackageCase>& table,
                                                  const std::filesystem::path& folder) {
  std::string command = "'" + lister_path + "'";
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::filesystem::path file = folder / (std::to_string(i) + ".nupkg");
    testing::write_file(file, table[i].bytes);
    command += " '" + file.string() + "'";
  }
  std::map<std::string, Listing> listings;
  FILE* out = popen(command.c_str(), "r");
  if (!out) return listings;
  std::string text;
  char chunk[65536];
  for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, out)) > 0;) text.append(chunk, n);
  const int status = pclose(out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  Listing* current = nullptr;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    if (line.starts_with("archive ")) {
      const std::string stem = std::filesystem::path(line.substr(8)).stem().string();
      current = &listings[table.at(std::stoul(stem)).name];
    } else if (current) {
      current->push_back(line);
    }
  }
  return listings;
}

class ZipReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(lister_path.empty()) << "give the lister over the framework's zip reader as the first argument";
    ASSERT_TRUE(std::filesystem::is_regular_file(lister_path)) << lister_path;
    folder = std::filesystem::temp_directory_path() / ("pelorin-zip-readers-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::filesystem::path folder;
};

TEST_F(ZipReaders, WhatTheCheckTakesTheFrameworkReadsAlikeAndEveryOtherReadingIsRefused) {
  const std::vector<testing::PackageCase> table = testing::package_table();
  const std::map<std::string, Listing> framework = framework_listings(table, folder);
  const std::atomic<bool> never{false};
  for (const testing::PackageCase& c : table) {
    SCOPED_TRACE(c.name);
    const auto checked = check_package(c.bytes, testing::kVersion, never);
    EXPECT_EQ(checked.ok() ? std::string() : checked.error().text, c.refusal);
    ASSERT_TRUE(framework.contains(c.name)) << "the lister did not list it";
    const Listing& seen = framework.at(c.name);
    ASSERT_FALSE(seen.empty());
    if (checked.ok()) {
      EXPECT_EQ(seen, check_listing(c.bytes)) << "the framework reads another archive than the check took";
      continue;
    }
    // What the framework's reader makes of a refused package: the table says it, so that each attack is
    // shown to be one.
    const auto holds = [&](const std::string& name, const std::string& data) {
      return std::find(seen.begin(), seen.end(), "entry " + hex(name) + " " + hex(data)) != seen.end();
    };
    std::vector<testing::ZipItem> genuine = testing::package_items(testing::kV);
    const std::string& genuine_conf = testing::item_named(genuine, "lib/app/qt.conf").data;
    switch (c.framework) {
      case testing::FrameworkReading::Refused:
        EXPECT_TRUE(seen.front().starts_with("refused ")) << seen.front().substr(0, 200);
        break;
      case testing::FrameworkReading::Same:
        EXPECT_TRUE(holds("lib/app/pelorin.exe", testing::main_program(testing::kV))) << "the real pelorin.exe";
        EXPECT_TRUE(holds("lib/app/qt.conf", genuine_conf)) << "the real qt.conf";
        break;
      case testing::FrameworkReading::Hidden:
        EXPECT_TRUE(holds("lib/app/pelorin.exe", testing::kHiddenProgram)) << "the hidden pelorin.exe";
        EXPECT_TRUE(holds("lib/app/qt.conf", testing::kHiddenQtConf)) << "the hidden qt.conf";
        break;
    }
  }
}

}  // namespace
}  // namespace pelorin

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) pelorin::lister_path = argv[1];
  return RUN_ALL_TESTS();
}
