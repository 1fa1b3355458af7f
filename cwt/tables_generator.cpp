// Writes the built-in wavelet tables of the continuous transform as a C++ source file.
//
// Run by the build (a host program); its output is compiled into the library. For each of the Mexican
// hat (type 0), the periodic Meyer wavelet (type 1) and the Morlet wavelet (type 2) it writes 1024
// abscissae and 1024 values of the running integral of the wavelet. Every value is computed in double
// precision, then rounded to the nearest single-precision number and stored as a double, written as a
// hexadecimal literal so that the compiler reads back exactly that number.
//
// Usage: cwt_tables_generator <output.cpp>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

constexpr int kCount = 1024;
constexpr double kPi = std::numbers::pi;

double Single(double v) { return static_cast<double>(static_cast<float>(v)); }

// Abscissa i of the Mexican hat and Morlet tables before rounding: -8 to 8 in 1023 steps.
double Grid(int i) { return -8.0 + 16.0 * i / 1023.0; }

double MexicanHat(double x) {
  const double c = 2.0 / (std::sqrt(3.0) * std::pow(kPi, 0.25));
  return c * (1.0 - x * x) * std::exp(-x * x / 2.0);
}

double Morlet(double x) { return std::exp(-x * x / 2.0) * std::cos(5.0 * x); }

// The smooth step of the Meyer wavelet on [0, 1].
double Nu(double y) { return y * y * y * y * (35.0 - 84.0 * y + 70.0 * y * y - 20.0 * y * y * y); }

// Amplitude of the Meyer wavelet at frequency w.
double MeyerAmplitude(double w) {
  if (w >= 2.0 * kPi / 3.0 && w <= 4.0 * kPi / 3.0) return std::sin(kPi / 2.0 * Nu(3.0 * w / (2.0 * kPi) - 1.0));
  if (w >= 4.0 * kPi / 3.0 && w <= 8.0 * kPi / 3.0) return std::cos(kPi / 2.0 * Nu(3.0 * w / (4.0 * kPi) - 1.0));
  return 0.0;
}

// The Meyer wavelet made periodic with period 16, as the cosine series of its spectrum sampled at
// w_k = pi k / 8; only k = 6 .. 21 fall where the amplitude is not zero.
double PeriodicMeyer(double x) {
  double sum = 0.0;
  for (int k = 6; k <= 21; ++k) {
    const double w = kPi * k / 8.0;
    sum += MeyerAmplitude(w) * std::cos(w * (x + 0.5));
  }
  return sum / 8.0;
}

struct Table {
  double abscissae[kCount];
  double integral[kCount];
};

// Abscissae on the -8 .. 8 grid (rounded), integral of psi at the unrounded grid points: the running
// sum in index order, then times the grid step.
void FillOnGrid(double (*psi)(double), Table& t) {
  const double delta = 16.0 / 1023.0;
  double sum = 0.0;
  for (int i = 0; i < kCount; ++i) {
    const double x = Grid(i);
    t.abscissae[i] = Single(x);
    sum += psi(x);
    t.integral[i] = Single(delta * sum);
  }
}

// Abscissae -8 + i/64 (exact), integral as the running sum times 1/64.
void FillMeyer(Table& t) {
  double sum = 0.0;
  for (int i = 0; i < kCount; ++i) {
    const double x = -8.0 + i / 64.0;
    t.abscissae[i] = Single(x);
    sum += PeriodicMeyer(x);
    t.integral[i] = Single(sum / 64.0);
  }
}

void WriteArray(std::FILE* f, const char* name, const Table (&tables)[3], bool abscissae) {
  std::fprintf(f, "alignas(64) const double %s[3][%d] = {\n", name, kCount);
  for (const Table& t : tables) {
    const double* v = abscissae ? t.abscissae : t.integral;
    std::fprintf(f, "    {\n");
    for (int i = 0; i < kCount; ++i)
      std::fprintf(f, "%s%a,%s", i % 4 == 0 ? "        " : " ", v[i], i % 4 == 3 ? "\n" : "");
    std::fprintf(f, "    },\n");
  }
  std::fprintf(f, "};\n\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.cpp>\n", argv[0]);
    return 2;
  }
  static Table tables[3];
  FillOnGrid(MexicanHat, tables[0]);
  FillMeyer(tables[1]);
  FillOnGrid(Morlet, tables[2]);

  std::FILE* f = std::fopen(argv[1], "w");
  if (f == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(f,
               "// Built-in wavelet tables of the continuous transform, written by cwt/tables_generator.cpp\n"
               "// during the build. Do not edit.\n"
               "#include \"cwt/tables.h\"\n\nnamespace wvk {\n\n");
  WriteArray(f, "kBuiltInAbscissae", tables, true);
  WriteArray(f, "kBuiltInIntegrals", tables, false);
  std::fprintf(f, "}  // namespace wvk\n");
  if (std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
