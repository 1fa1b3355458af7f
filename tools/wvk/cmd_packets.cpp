// denoise and packet: wavelet shrinkage, and a wavelet-packet best basis chosen by entropy.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "tools/wvk/common.h"
#include "tools/wvk/io.h"

namespace wvktool {
namespace {

// 10 log10(signal energy / error energy) of `noisy` against `clean`.
[[maybe_unused]] double Snr(const std::vector<double>& clean, const std::vector<double>& noisy) {
  // The loop runs over clean, so noisy must be at least as long. For clean {3, 4} and noisy {3, 5}
  // the energies are 25 and 1, which gives about 13.98 dB. Identical signals leave e at 0, and the
  // result is infinite.
  double s = 0, e = 0;
  for (std::size_t i = 0; i < clean.size(); ++i) {
    s += clean[i] * clean[i];
    e += (noisy[i] - clean[i]) * (noisy[i] - clean[i]);
  }
  return 10 * std::log10(s / e);
}

// Turns a name into its position in the list, and that position is the number the library
// receives: "universal" among the denoise rules gives 2. Reordering a list at a call would
// silently select another method. A name that is not listed gives -1, which the IsMember checks on
// the options prevent.
[[maybe_unused]] int32_t Choice(const std::string& value, std::initializer_list<const char*> names) {
  int32_t k = 0;
  for (const char* n : names) {
    if (value == n) return k;
    ++k;
  }
  return -1;
}

}  // namespace

// Loads the bank, the optional clean signal and the library's codes once, then denoises one signal
// per call of the lambda. The length checks sit inside the lambda because they depend on the
// signal.
void AddDenoise(CLI::App& app) {
  auto* cmd = app.add_subcommand("denoise", "remove noise from a signal by wavelet shrinkage");
  struct Opts {
    BankOptions bank;
    SignalFiles io;
    std::string reference, rule = "sure", scaling = "finest", mode = "symmetric", approximation = "keep";
    int32_t levels = 0;
    uint32_t phase = 1;
    bool hard = false;
  };
  auto o = std::make_shared<Opts>();
  o->io.Add(*cmd, true);
  o->bank.Add(*cmd);
  cmd->add_option("-l,--levels", o->levels, "decomposition levels (0: as many as the signal allows)")
      ->capture_default_str();
  cmd->add_option("-r,--rule", o->rule, "threshold rule: sure, heursure, universal, minimax")
      ->check(CLI::IsMember({"sure", "heursure", "universal", "minimax"}))
      ->capture_default_str();
  cmd->add_flag("--hard", o->hard, "hard thresholding (default: soft)");
  cmd->add_option("--scaling", o->scaling, "noise scaling: none, finest (one estimate), level (one per level)")
      ->check(CLI::IsMember({"none", "finest", "level"}))
      ->capture_default_str();
  cmd->add_option("-m,--mode", o->mode, kModeHelp)->capture_default_str();
  cmd->add_option("-p,--phase", o->phase, "phase, 0 or 1")->capture_default_str();
  cmd->add_option("--approximation", o->approximation, "coarsest approximation: keep, threshold or zero")
      ->check(CLI::IsMember({"keep", "threshold", "zero"}))
      ->capture_default_str();
  cmd->add_option("--reference", o->reference,
                  "the clean signal (of one noisy signal): print the SNR before and after");
  cmd->callback([o] {
    const int32_t mode = ParseMode(o->mode);
    const FilterBank b = o->bank.Load();
    // One clean signal can be measured against one noisy signal, so this is refused before the
    // reference is read.
    if (!o->reference.empty() && o->io.inputs.size() != 1) throw ToolError("--reference goes with one noisy signal");
    const std::vector<double> clean = o->reference.empty() ? std::vector<double>{} : ReadSignal(o->reference).values;
    Array1D al(b.analysisLow), ah(b.analysisHigh), sl(b.synthesisLow), sh(b.synthesisHigh);
    // These structs hold handles and not samples, so the four arrays above must outlive the
    // library calls. They do, because they are declared outside the lambda that uses them.
    FilterPair analysis{al.handle, ah.handle}, synthesis{sl.handle, sh.handle};
    const int32_t rule = Choice(o->rule, {"sure", "heursure", "universal", "minimax"});
    const int32_t scaling = Choice(o->scaling, {"none", "finest", "level"});
    const uint32_t approximation = static_cast<uint32_t>(Choice(o->approximation, {"keep", "threshold", "zero"}));
    o->io.Run("denoise", [&](const Signal& s, int&) {
      if (s.values.size() < 2) throw ToolError("a signal of one sample cannot be denoised: it allows no level");
      // The library reduces a count above log2 n (rounded, halves up) to that without a word.
      const int32_t most = static_cast<int32_t>(std::floor(std::log2(static_cast<double>(s.values.size())) + 0.5));
      if (o->levels > most)
        throw ToolError("--levels " + std::to_string(o->levels) + " is beyond what " + std::to_string(s.values.size()) +
                        " samples support (at most " + std::to_string(most) + ", log2 of the length)");
      // Snr walks both signals with one index, so a reference of another length is refused before
      // the filter runs.
      if (!clean.empty() && clean.size() != s.values.size())
        throw ToolError(o->reference + " has " + std::to_string(clean.size()) + " samples, " + o->io.inputs[0] +
                        " has " + std::to_string(s.values.size()));
      Array1D x(s.values), out;
      Busy busy("denoise");
      // The flag is inverted on its way in: 1 asks for soft thresholding, 0 for hard. The analysis
      // pair comes before the synthesis pair here, the reverse of the packet decomposition calls,
      // and the compiler cannot notice a mix-up because both have the same type.
      CheckExport("WvkDeNoise1DH", WvkDeNoise1DH(x.handle, o->levels, rule, o->hard ? 0 : 1, scaling, mode, &analysis,
                                                 &synthesis, o->phase, approximation, out.handle));
      std::vector<double> y = out.values();
      // With "-" as output the signal itself goes to standard output, so the report moves to
      // standard error to stay out of the data.
      if (!clean.empty())
        std::fprintf(o->io.output == "-" ? stderr : stdout, "SNR before %.2f dB, after %.2f dB\n", Snr(clean, s.values),
                     Snr(clean, y));
      return y;
    });
  });
}

namespace {

// The packet object of one run; deleted on every path.
class Packet {
 public:
  // If the check throws, the object was never fully constructed and C++ does not run its
  // destructor, so no deletion is attempted for a reference that was not made.
  Packet() { CheckExport("WvkWPacketRefMakeH", WvkWPacketRefMakeH(&ref_)); }
  // Copies are forbidden because two objects with the same reference would both delete it.
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;
  // The result is not checked, since throwing from a destructor would end the program.
  ~Packet() { WvkWPacketRefDeleteH(ref_); }
  uint32_t ref() const { return ref_; }

 private:
  uint32_t ref_ = 0;
};

// Nodes are numbered like a binary heap: the root is 0, the children of n are 2n + 1 and 2n + 2,
// and level l starts at 2^l - 1. For node 5 the loop passes the bounds 1 and 3, stops at 7 with
// level 2, and the index is 5 - 3 = 2. The loop's bound is 64-bit, so it does not overflow for
// large node numbers.
NodeAddress Address(int32_t node) {
  int32_t level = 0;
  while ((int64_t{2} << level) - 1 <= node) ++level;
  return NodeAddress{level, node - ((1 << level) - 1), node};
}

// The library takes the node by pointer, so the address needs a named local. The node must exist
// in the tree at this moment, which is why callers read entropies after a decomposition or split
// and before a join.
double Entropy(const Packet& p, int32_t node) {
  NodeAddress a = Address(node);
  double e = 0;
  CheckExport("WvkWPacketReadEntropyH", WvkWPacketReadEntropyH(p.ref(), &a, &e));
  return e;
}

// Returns the numbers of the nodes that are leaves of the present tree. Called after the joins, it
// gives the chosen basis.
std::vector<int32_t> Terminals(const Packet& p) {
  Array1D tree;
  CheckExport("WvkWPacketReadTreeStrH", WvkWPacketReadTreeStrH(p.ref(), tree.handle));
  // The node numbers are int32 values packed into the float64 block.
  const int32_t n = tree.size();
  // The size is clamped at 0 before the cast, since a negative count would become a huge unsigned
  // one.
  std::vector<int32_t> nodes(static_cast<std::size_t>(std::max(n, 0)));
  // The size is used as a count of 4-byte integers and not of doubles: three nodes are 12 bytes,
  // starting 4 bytes into the block. Copying bytes avoids reading double storage through an int32
  // pointer.
  if (n > 0) std::memcpy(nodes.data(), reinterpret_cast<const unsigned char*>(*tree.handle) + 4, nodes.size() * 4);
  return nodes;
}

}  // namespace

// The callback runs in stages: read and optionally scale the signal, let one of two searches shape
// the library's tree, list the leaves, then write coefficients and reconstruct. Both searches fill
// the entropy table e by node number and leave the best basis as the leaves of the tree, so what
// follows does not depend on which one ran.
void AddPacket(CLI::App& app) {
  auto* cmd = app.add_subcommand("packet",
                                 "wavelet-packet decomposition, entropy of every node, a best basis "
                                 "chosen by entropy, and the reconstruction");
  struct Opts {
    BankOptions bank;
    std::string input, output, basisOutput, mode = "periodic", entropy = "shannon", search = "bottom-up", column = "0";
    int32_t level = 3;
    double p = 2;
    bool unitEnergy = false;
  };
  auto o = std::make_shared<Opts>();
  cmd->add_option("signal", o->input, kSignalHelp)->required();
  o->bank.Add(*cmd);
  cmd->add_option("-l,--level", o->level, "depth of the full decomposition")->capture_default_str();
  cmd->add_option("-m,--mode", o->mode, kModeHelp)->capture_default_str();
  cmd->add_option("-e,--entropy", o->entropy, "entropy: shannon, threshold, sure, norm, logenergy")
      ->check(CLI::IsMember({"shannon", "threshold", "sure", "norm", "logenergy"}))
      ->capture_default_str();
  cmd->add_option("--power,--p", o->p, "parameter of the threshold, sure and norm entropies")->capture_default_str();
  cmd->add_option("--search", o->search,
                  "bottom-up: decompose fully and join where a parent beats its children; top-down: start "
                  "from the signal and keep a split only where the children beat their parent")
      ->check(CLI::IsMember({"bottom-up", "top-down"}))
      ->capture_default_str();
  cmd->add_flag("--unit-energy", o->unitEnergy,
                "decompose the signal scaled to unit energy, so that a Shannon entropy H says the energy sits in "
                "about e^H coefficients (the reconstruction is scaled back)");
  cmd->add_option("-c,--column", o->column, kColumnHelp)->capture_default_str();
  cmd->add_option("-o,--output", o->output, "write the signal reconstructed from the best basis");
  cmd->add_option("--basis-output", o->basisOutput,
                  "write the best basis's coefficients as CSV: node, level, index, position, coefficient (scaled "
                  "back with --unit-energy)");
  cmd->footer(
      "Best basis (bottom-up): from the deepest parents up, a parent is kept whole when its entropy is no larger "
      "than the sum of its two children's best entropies; otherwise its best is that sum. The periodic mode "
      "(2) filters the signal circularly and keeps outputs 1, 3, 5, ... of each node: coefficient k is "
      "output 2k + 1. PyWavelets' mode 'periodization' keeps output 2k + L/2 for a filter of L taps, so its "
      "coefficients are these of the signal advanced by L/2 - 1 samples: the same for haar, one coefficient "
      "on for L = 6 (db3, coif1, bior2.2: pywt[k] = here[k + 1]), two for L = 10, and the other phase for "
      "L = 4 and 8 (db2, db4), where no shift of these coefficients gives PyWavelets' ones.");
  AddReadOptions(*cmd, true);
  AddSoundOptions(*cmd);
  AddForce(*cmd);
  cmd->callback([o] {
    if (!o->output.empty()) CheckSignalOutput(o->output);
    if (!o->basisOutput.empty()) CheckSignalOutput(o->basisOutput);
    const int32_t mode = ParseMode(o->mode);
    const Signal s = ReadSignal(o->input, o->column);
    // This check needs the signal's rate, so it cannot stand with the other output checks above,
    // but it still comes before the decomposition.
    if (!o->output.empty()) CheckSoundRate(o->output, s.sampleRate);
    const FilterBank b = o->bank.Load();
    // The upper bound keeps the shifts and the tables below within range: level 20 already means
    // 2097151 nodes. --force does not lift it, only the limit that follows.
    if (o->level < 0 || o->level > 20) throw ToolError("--level must be 0 to 20");
    const int32_t most = SupportedLevels(s.values.size(), b.analysisLow.size());
    if (o->level > most && !WriteRules().force)
      throw ToolError("--level " + std::to_string(o->level) + " is beyond what " + std::to_string(s.values.size()) +
                      " samples support with " + std::to_string(b.analysisLow.size()) + " taps (at most " +
                      std::to_string(most) + "); give --force to use it anyway");
    // A norm of 1 turns the division before and the multiplication after the transform into
    // no-ops, so one path serves both cases.
    double norm = 1;
    if (o->unitEnergy) {
      double energy = 0;
      for (double v : s.values) energy += v * v;
      // Written as !(energy > 0) so that NaN is caught along with silence, which would lead to a
      // division by zero. The second test catches a sum that overflowed to infinity.
      if (!(energy > 0) || !std::isfinite(energy)) throw ToolError("--unit-energy: the signal has no finite energy");
      // For the samples 3 and 4 the energy is 25 and the norm 5; the scaled samples 0.6 and 0.8
      // have squares that sum to 1.
      norm = std::sqrt(energy);
    }
    // Scaling works on a copy because the untouched samples are needed at the end to measure the
    // reconstruction error.
    std::vector<double> scaled(s.values);
    for (double& v : scaled) v /= norm;
    Array1D x(scaled), al(b.analysisLow), ah(b.analysisHigh), sl(b.synthesisLow), sh(b.synthesisHigh);
    FilterPair analysis{al.handle, ah.handle}, synthesis{sl.handle, sh.handle};
    const int32_t type = Choice(o->entropy, {"shannon", "threshold", "sure", "norm", "logenergy"});
    Packet p;
    // A full binary tree of depth L has 2^(L+1) - 1 nodes: 15 for level 3, and 1 for level 0.
    const int32_t nodes = (2 << o->level) - 1;
    // Indexed by node number. The top-down search may leave entries at 0 for nodes it never
    // creates, and those are not read later.
    std::vector<double> e(static_cast<std::size_t>(nodes));
    // Marks parents that are at least as good as the best found beneath them. A mark alone does
    // not mean a join, because a marked ancestor takes precedence.
    std::vector<char> chosen(static_cast<std::size_t>(nodes), 0);
    if (o->search == "bottom-up") {
      {
        Busy busy("packet");
        // Builds the tree to full depth, so the loop below can read the entropy of any node. The
        // synthesis pair comes first in this call.
        CheckExport("WvkWPacketDecomposition1DH",
                    WvkWPacketDecomposition1DH(p.ref(), x.handle, o->level, mode, type, o->p, &synthesis, &analysis));
      }
      std::printf("level index node entropy\n");
      for (int32_t n = 0; n < nodes; ++n) {
        // The whole table is filled before the first join, while the nodes still exist.
        e[static_cast<std::size_t>(n)] = Entropy(p, n);
        const NodeAddress a = Address(n);
        std::printf("%d %d %d %.10g\n", a.level, a.index, n, e[static_cast<std::size_t>(n)]);
      }
      // Coifman-Wickerhauser: from the deepest parents up, a parent is kept whole when its entropy is no
      // larger than the best its two subtrees reach.
      std::vector<double> best(e);
      // Starts at the last node that has children, node 6 for level 3, and counts down. Children
      // have larger numbers than their parent, so their best values are final when the parent is
      // looked at. At level 0 the start is -1 and the loop does not run.
      for (int32_t n = (1 << o->level) - 2; n >= 0; --n) {
        const double children = best[static_cast<std::size_t>(2 * n + 1)] + best[static_cast<std::size_t>(2 * n + 2)];
        // A parent of 5 with children's bests of 2 and 2.5 is not chosen and passes 4.5 upward. On
        // a tie the parent wins, which gives the smaller basis.
        if (e[static_cast<std::size_t>(n)] <= children)
          chosen[static_cast<std::size_t>(n)] = 1;
        else
          best[static_cast<std::size_t>(n)] = children;
      }
      // Joining a chosen node collapses its subtree; nodes below a joined one are gone with it.
      for (int32_t n = 0; n < (1 << o->level) - 1; ++n) {
        bool under = false;
        // Climbs through the ancestors and stops at the first chosen one; node 12 visits 5, 2 and
        // 0. The node itself is not tested here, since m moves up before the lookup.
        for (int32_t m = n; m > 0 && !under;) {
          m = (m - 1) / 2;
          under = chosen[static_cast<std::size_t>(m)] != 0;
        }
        if (chosen[static_cast<std::size_t>(n)] && !under) {
          NodeAddress a = Address(n);
          CheckExport("WvkWPacketJoin1DH", WvkWPacketJoin1DH(p.ref(), &a));
        }
      }
    } else {
      // Depth 0 creates just the root, and the loop below grows the tree by single splits. This
      // search is greedy: a split that does not pay at once is undone, even if deeper levels would
      // have made up for it, so its basis can differ from the bottom-up one.
      CheckExport("WvkWPacketDecomposition1DH",
                  WvkWPacketDecomposition1DH(p.ref(), x.handle, 0, mode, type, o->p, &synthesis, &analysis));
      std::printf("level index node entropy\n");
      // A stack of nodes that are currently leaves and may still be split. It starts with the
      // root, whose entropy is read and printed before the loop because the loop prints children.
      std::vector<int32_t> todo{0};
      e[0] = Entropy(p, 0);
      std::printf("0 0 0 %.10g\n", e[0]);
      while (!todo.empty()) {
        const int32_t n = todo.back();
        todo.pop_back();
        // A node at the depth limit simply stays a leaf. With level 0 this already holds for the
        // root, and nothing is split.
        if (Address(n).level >= o->level) continue;
        NodeAddress a = Address(n);
        // The split has to come first: the children's entropies exist only once the children do.
        CheckExport("WvkWPacketSplit1DH", WvkWPacketSplit1DH(p.ref(), &a));
        for (int32_t c : {2 * n + 1, 2 * n + 2}) {
          e[static_cast<std::size_t>(c)] = Entropy(p, c);
          std::printf("%d %d %d %.10g\n", Address(c).level, Address(c).index, c, e[static_cast<std::size_t>(c)]);
        }
        // The comparison is strict, so on a tie the parent is kept, the same rule as in the
        // bottom-up search.
        if (e[static_cast<std::size_t>(2 * n + 1)] + e[static_cast<std::size_t>(2 * n + 2)] <
            e[static_cast<std::size_t>(n)]) {
          // The right child is pushed first so that the left one is popped next; the left subtree
          // is finished and printed before the right one is split.
          todo.push_back(2 * n + 2);
          todo.push_back(2 * n + 1);
        } else {
          // Undoes the split just made, so the node is a leaf again. Its children were printed,
          // but they do not end up in the basis.
          CheckExport("WvkWPacketJoin1DH", WvkWPacketJoin1DH(p.ref(), &a));
        }
      }
    }
    // The entropies read while the basis was chosen: joins leave a node's entry as it was, but a host
    // works from the values it has read.
    double total = 0;
    // Must follow the last join or split, since the leaves at this point are the basis.
    const std::vector<int32_t> basis = Terminals(p);
    std::printf("best basis:");
    for (int32_t n : basis) {
      std::printf(" %d", n);
      total += e[static_cast<std::size_t>(n)];
    }
    std::printf("\nbest basis entropy %.10g (the signal as one node: %.10g)\n", total, e[0]);
    if (!o->basisOutput.empty()) {
      std::vector<double> node, level, index, position, value;
      for (int32_t n : basis) {
        NodeAddress a = Address(n);
        Array1D coeff;
        CheckExport("WvkWPacketReadCoeffH", WvkWPacketReadCoeffH(p.ref(), &a, coeff.handle));
        const std::vector<double> v = coeff.values();
        for (std::size_t k = 0; k < v.size(); ++k) {
          // The five vectors grow together, one entry per coefficient, so the columns have equal
          // length and row i describes a single coefficient.
          node.push_back(n);
          level.push_back(a.level);
          index.push_back(a.index);
          position.push_back(static_cast<double>(k));
          // The transform is linear, so multiplying by the norm gives the coefficients of the
          // unscaled signal. The printed entropies are not converted and remain those of the
          // scaled one.
          value.push_back(v[k] * norm);
        }
      }
      WriteColumns(o->basisOutput, {"node", "level", "index", "position", "coefficient"},
                   {node, level, index, position, value});
    }
    Array1D back;
    if (basis.size() == 1 && basis[0] == 0) {
      // The signal itself is the best basis: the root holds it and there is nothing to join.
      NodeAddress root{0, 0, 0};
      CheckExport("WvkWPacketReadCoeffH", WvkWPacketReadCoeffH(p.ref(), &root, back.handle));
    } else {
      CheckExport("WvkWPacketReconstruction1DH", WvkWPacketReconstruction1DH(p.ref(), back.handle));
    }
    std::vector<double> y = back.values();
    // Undone before the comparison, so that the error is measured in the units of the input.
    for (double& v : y) v *= norm;
    // A NaN anywhere makes the error NaN: max would pass over it and report a small error.
    double worst = 0;
    // The library may return another length than the input has, so just the common part is
    // compared; the message prints the length of the reconstruction.
    for (std::size_t i = 0; i < std::min(y.size(), s.values.size()); ++i) {
      const double d = std::fabs(y[i] - s.values[i]);
      // Testing worst as well makes NaN stick: once it has appeared, later ordinary differences
      // cannot replace it.
      worst = std::isnan(d) || std::isnan(worst) ? std::nan("") : std::max(worst, d);
    }
    std::printf("reconstruction: %zu samples, max |error| %.3g\n", y.size(), worst);
    if (!o->output.empty()) WriteSignal(o->output, y, s.sampleRate, s.format);
  });
}

}  // namespace wvktool
