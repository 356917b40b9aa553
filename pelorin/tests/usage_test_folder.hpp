#pragma once
// A fresh folder per test, named after the test and removed after it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace pelorin::testing {

class TestFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("pelorin-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) +
           "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

}  // namespace pelorin::testing
