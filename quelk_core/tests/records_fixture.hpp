#pragma once
// A fresh folder per test for the record files, with small file helpers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

namespace quelk::testing_support {

class RecordsFolder : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() / ("quelk-records-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::filesystem::path at(std::string_view name) const { return root_ / std::string(name); }

  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void write(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Makes the temporary file of an atomic write impossible to create: a folder stands in its place.
  void block_temp_file(const std::filesystem::path& target) const {
    std::filesystem::create_directories(std::filesystem::path(target.string() + ".tmp") / "inner");
  }

  std::filesystem::path root_;
};

// The text of a file in the test data folder.
inline std::string test_data(std::string_view name) {
  std::ifstream in(std::filesystem::path(QUELK_TEST_DATA) / std::string(name), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace quelk::testing_support
