// Numeric text normalisation called directly.
#include "coeffio/numtext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(NormaliseNumericText, ReturnsTheLength) {
  uint8_t out[8] = {};
  // A null input is allowed when the length is zero.
  EXPECT_EQ(wvk::NormaliseNumericText(nullptr, 0, 0, out), 0);
  const uint8_t in[] = {'1', ' ', '2', '\n', ' '};
  const int32_t k = wvk::NormaliseNumericText(in, 5, 1, out);
  // The result is not read as a terminated string, so its length comes from k: the line feed
  // stays, the blank after it goes.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(k)), "1 2\n");
}

TEST(NormaliseNumericText, NumberCharacters) {
  for (int c = 0; c < 256; ++c) {
    const bool number = (c >= '0' && c <= '9') || c == 'E' || c == 'e' || c == '.' || c == ',' || c == '+' || c == '-';
    EXPECT_EQ(wvk::IsNumberChar(c), number) << c;
  }
  // The argument is an int, so -1, the usual end-of-file value, must be accepted and refused as a
  // number character.
  EXPECT_FALSE(wvk::IsNumberChar(-1));
}

}  // namespace
