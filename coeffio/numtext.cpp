// Normalising a text that holds numbers into plain numeric text (numtext.h).
#include "coeffio/numtext.h"

namespace wvk {
int32_t NormaliseNumericText(const uint8_t* in, int32_t n, int32_t mode, uint8_t* out) noexcept {
  int32_t k = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t ch = in[i];
    if (IsNumberChar(ch)) {
      out[k++] = ch;
    } else if (ch == '\n') {
      // A line end replaces a separator just written, so no line ends in a space and no line is empty.
      if (k == 0) continue;
      if (out[k - 1] == ' ' || out[k - 1] == '\n')
        out[k - 1] = '\n';
      else
        out[k++] = '\n';
    } else if (k > 0 && out[k - 1] != ' ' && out[k - 1] != '\n') {
      out[k++] = ' ';
    }
  }
  if (k > 0 && out[k - 1] == ' ') --k;
  const uint8_t from = mode == 1 ? '.' : ',';
  const uint8_t to = mode == 1 ? ',' : '.';
  for (int32_t i = 0; i < k; ++i)
    if (out[i] == from) out[i] = to;
  return k;
}

}  // namespace wvk
