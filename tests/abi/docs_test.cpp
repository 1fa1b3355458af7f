// What docs/ states, checked against the library: the code table and the named codes of the public
// header against the library's own code table, and the coefficient-file example against the reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "core/codes.h"
#include "dxrt/dxrt.hpp"
#include "wvk/wvk.h"

namespace wvk {
namespace {

// Parses the code table in docs/codes.md and compares it with the library in both directions, then
// runs the documented coefficient-file example through the real reader. ReadDocTable parses the
// page afresh for each of the two code tests and returns rows keyed by the library's internal
// code. The first test compares those rows with CodeTable; the second ties the header constants to
// ToHostErrorCode and then to the documented rows. The tests share no state, so their order does
// not matter.
struct DocRow {
  std::string returned, meaning;
};

std::map<int32_t, DocRow> ReadDocTable() {
  std::ifstream in(WVK_DOCS_DIR "/codes.md");
  EXPECT_TRUE(in.good()) << WVK_DOCS_DIR;
  // Groups 1 to 3 are code, returned code and meaning; a fourth column must be present but is not
  // kept. Lines of another shape, such as headings and prose, do not match and are skipped
  // silently.
  const std::regex row(R"(^\| (-?[0-9]+) \| (-?[0-9]+|—) \| ([^|]+) \| [^|]+ \|$)");
  std::map<int32_t, DocRow> rows;
  std::smatch m;
  for (std::string line; std::getline(in, line);)
    if (std::regex_match(line, m, row)) {
      EXPECT_TRUE(rows.emplace(std::stoi(m[1]), DocRow{m[2], m[3]}).second) << "listed twice: " << line;
    }
  return rows;
}

TEST(CodesDoc, ListsEveryCodeWithTheLibrarysMeaning) {
  const std::map<int32_t, DocRow> rows = ReadDocTable();
  for (const CodeInfo& info : CodeTable()) {
    const auto it = rows.find(info.code);
    ASSERT_NE(it, rows.end()) << "docs/codes.md lacks code " << info.code;
    EXPECT_EQ(it->second.meaning, info.meaning) << info.code;
    // A dash marks a code with no host value; std::stoi would throw on it.
    if (it->second.returned != "—") {
      EXPECT_EQ(std::stoi(it->second.returned), ToHostErrorCode(info.code)) << info.code;
    }
  }
  for (const auto& [code, row] : rows) EXPECT_NE(CodeMeaning(code), nullptr) << "not a code of the library: " << code;
}

TEST(CodesDoc, HeaderNamesEveryReturnedCode) {
  // Pairs each public constant with its internal code. A newly documented code with a returned
  // value must be added here too, or the last loop of this test fails even if the header already
  // names it.
  const struct {
    int32_t named, internal;
  } header[] = {{WVK_OK, kOk},
                {WVK_EMPTY_INPUT, kEmptyInput},
                {WVK_BAD_EXTENSION_MODE, kBadExtensionMode},
                {WVK_BAD_WAVELET_TYPE, kBadWaveletType},
                {WVK_BAD_LEVELS, kNegativeLevels},
                {WVK_DECIMATION_FACTOR, kDecimationFactor},
                {WVK_INTERPOLATION_FACTOR, kInterpolationFactor},
                {WVK_FACTOR_PHASE, kFactorPhase},
                {WVK_BAD_PHASE, kPhase},
                {WVK_MOTHER_LEVELS, kMotherLevels},
                {WVK_EMPTY_FILTER, kEmptyFilter},
                {WVK_NODE_NUMBER, kNodeNumber},
                {WVK_NODE_TERMINAL, kNodeTerminal},
                {WVK_NODE_NOT_TERMINAL, kNodeNotTerminal},
                {WVK_CWT_STEP, kCwtStep},
                {WVK_ENTROPY_PARAMETER, kEntropyParameter},
                {WVK_SIZE_MISMATCH, kSizeMismatch},
                {WVK_BAD_REFERENCE, kBadReference},
                {WVK_FILE_OPEN, kFileOpen},
                {WVK_FILE_FORMAT, kFileFormat},
                {WVK_USER_WAVELET, kUserWavelet},
                {WVK_NO_MEMORY, kNoMemory},
                {WVK_COUNT_BELOW_ONE, kCountBelowOne},
                {WVK_UPSAMPLE_EMPTY, kUpsampleEmpty},
                {WVK_BAD_SELECTOR, kBadSelector},
                {WVK_HOST_CODE_TOO_LARGE, kHostCodeTooLarge}};
  std::map<int32_t, int32_t> named;
  for (const auto& h : header) {
    EXPECT_EQ(h.named, ToHostErrorCode(h.internal)) << h.internal;
    named.emplace(h.internal, h.named);
  }
  // Every code that the documentation says reaches the host has its name in the header.
  for (const auto& [code, row] : ReadDocTable())
    if (row.returned != "—") { EXPECT_TRUE(named.count(code)) << "no WVK_ name for code " << code; }
}

TEST(CoefficientFileDoc, ExampleReadsAsFourFilters) {
  std::ifstream in(WVK_DOCS_DIR "/coefficient-files.md");
  std::stringstream text;
  text << in.rdbuf();
  const std::string doc = text.str();
  // The opening fence "```text\n" is 8 characters long, so the example starts at begin + 8 and its
  // length is end - begin - 8.
  const std::size_t begin = doc.find("```text\n"), end = doc.find("```\n", begin + 8);
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const std::string path = testing::TempDir() + "wvk_doc_example.txt";
  {
    // The enclosing block closes the file, which flushes it before the reader opens it by path.
    std::ofstream file(path, std::ios::binary);
    file << doc.substr(begin + 8, end - begin - 8);
  }
  const dxrt::Array1D h[4];
  FilterPair analysis{h[0].get(), h[1].get()}, synthesis{h[2].get(), h[3].get()};
  ASSERT_EQ(WvkReadCoeffWFBDH(path.c_str(), &analysis, &synthesis), WVK_OK);
  for (const auto& handle : h) EXPECT_EQ(handle.size(), 4);
  EXPECT_EQ(DxrtGet1D(h[0].get(), 0), 0.4829629131445341);
  EXPECT_EQ(DxrtGet1D(h[1].get(), 1), -0.2241438680420134);  // written with a decimal comma
  EXPECT_EQ(DxrtGet1D(h[3].get(), 3), -0.1294095225512604);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace wvk
