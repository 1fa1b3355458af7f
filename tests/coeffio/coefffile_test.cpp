// The coefficient file reader on its own: the records it keeps and releases.
#include "coeffio/coefffile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

// A file of its own in the temporary folder (tests may run in parallel processes).
std::string Write(const std::string& name, const std::string& content) {
  std::random_device random;
  const fs::path path = fs::temp_directory_path() / (name + "_" + std::to_string(random()));
  std::ofstream(path, std::ios::binary) << content;
  return path.string();
}

TEST(ReadCoefficientFile, ReleasesRecordsOnFailure) {
  wvk::ParsedFilterPair first, second;
  ASSERT_EQ(wvk::ReadCoefficientFile(Write("wvk_coefffile_ok", "1\n\n2 2\n\n3\n\n4\n").c_str(), first, second), 0);
  EXPECT_EQ(first.highpass.count, 2);
  EXPECT_EQ(second.highpass.count, 1);
  EXPECT_EQ(wvk::ReadCoefficientFile(Write("wvk_coefffile_bad", "1\n\n2 2\n\n3\n").c_str(), first, second), 29);
  EXPECT_EQ(first.lowpass.count, 0);
  EXPECT_EQ(first.lowpass.values.data(), nullptr);
  EXPECT_EQ(second.lowpass.values.data(), nullptr);
  EXPECT_EQ(wvk::ReadCoefficientFile(nullptr, first, second), 28);
}

}  // namespace
