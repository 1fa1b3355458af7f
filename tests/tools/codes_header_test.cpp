// The public code header against the table it is made from and against the library's own codes.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "core/codes.h"
#include "wvk/codes.h"

namespace {

TEST(CodesHeader, GivesEveryRowOfTheTableAndEveryLibraryCode) {
  std::ifstream in(WVK_DOCS_DIR "/codes.md");
  ASSERT_TRUE(in.good());
  const std::regex row(R"(^\| (-?[0-9]+) \| (-?[0-9]+|—) \| ([^|]+) \| [^|]+ \|$)");
  std::smatch m;
  int rows = 0;
  for (std::string line; std::getline(in, line);)
    if (std::regex_match(line, m, row)) {
      const int32_t returned = m[2] == "—" ? std::stoi(m[1]) : std::stoi(m[2]);
      const char* meaning = WvkCodeMeaning(returned);
      ASSERT_NE(meaning, nullptr) << line;
      EXPECT_EQ(std::string(meaning), m[3].str()) << line;
      ++rows;
    }
  EXPECT_GT(rows, 0);
  for (const wvk::CodeInfo& info : wvk::CodeTable()) {
    // The polynomial warning is no export's return value; the header keeps it under its own number.
    const int32_t returned = info.code == wvk::kOrderClipped ? info.code : wvk::ToHostErrorCode(info.code);
    const char* meaning = WvkCodeMeaning(returned);
    ASSERT_NE(meaning, nullptr) << info.code;
    EXPECT_STREQ(meaning, info.meaning) << info.code;
  }
  // The host run-time's out-of-memory code, which a failed output resize returns.
  ASSERT_NE(WvkCodeMeaning(-42202), nullptr);
  EXPECT_NE(std::string(WvkCodeMeaning(-42202)).find("out of memory"), std::string::npos);
  EXPECT_EQ(WvkCodeMeaning(12345), nullptr);
}

}  // namespace
