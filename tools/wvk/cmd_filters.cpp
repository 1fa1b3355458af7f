// decimate, interpolate, polyphase and stream: the multirate filters on whole signals and on blocks.
#include <algorithm>
#include <cmath>
#include <memory>

#include "tools/wvk/common.h"
#include "tools/wvk/io.h"

namespace wvktool {
// Registers the subcommand and returns; parsing fills Opts and the callback does the filtering
// afterwards. The callback loads the taps and the two optional pads, then hands Run a lambda that
// turns one signal into its filtered values and sets the new sample rate.
void AddDecimate(CLI::App& app) {
  auto* cmd = app.add_subcommand("decimate", "filter a signal and keep every factor-th output");
  cmd->footer(
      "Output: ceil((N + L - phase) / factor) values for N samples and L leading samples. Output i is the filter "
      "over samples phase + i*factor .. phase + i*factor + M - 1 of the leading samples, the signal and the "
      "trailing samples (M taps); positions where the filter would run past the end are 0, which is why the "
      "output ends in zeros unless --trailing gives M - 1 samples. Example: 1024 samples, -w db4 (M = 8), -f 2: "
      "512 values, the last 4 of them 0; with --leading and --trailing files of 7 zeros each, the 515 values of "
      "the full convolution decimated.");
  struct Opts {
    SignalFiles io;
    TapsOptions taps;
    int32_t factor = 2, phase = 0;
    std::string leading, trailing;
  };
  // CLI11 keeps references to these fields and runs the callback after this function has returned.
  // The callback captures the shared_ptr by value, which keeps the options alive until then.
  auto o = std::make_shared<Opts>();
  o->io.Add(*cmd, true);
  o->taps.Add(*cmd);
  cmd->add_option("-f,--factor", o->factor, "decimation factor, at least 2")->capture_default_str();
  cmd->add_option("-p,--phase", o->phase, "first output kept, 0 .. factor-1")->capture_default_str();
  cmd->add_option("--leading", o->leading, "file of samples placed before the signal");
  cmd->add_option("--trailing", o->trailing, "file of samples placed after the signal");
  cmd->callback([o] {
    // Taps and pads are loaded outside the lambda, so they are read once however often Run calls
    // it.
    Array1D h(o->taps.Load());
    // Without --leading the array is empty and nothing is placed before the signal; --trailing
    // works the same way.
    Array1D lead(o->leading.empty() ? std::vector<double>{} : ReadSignal(o->leading).values);
    Array1D trail(o->trailing.empty() ? std::vector<double>{} : ReadSignal(o->trailing).values);
    o->io.Run("decimate", [&](const Signal& s, int& rate) {
      Array1D x(s.values), out;
      CheckExport("WvkDecimationFilterH",
                  WvkDecimationFilterH(x.handle, h.handle, lead.handle, trail.handle, o->factor, o->phase, out.handle));
      // The integer division truncates, so 11025 Hz at factor 2 becomes 5512. A rate smaller than
      // the factor would give 0, which max raises to 1. An input rate of 0 stays 0, and the test
      // on factor keeps the division from a zero divisor.
      rate = s.sampleRate > 0 && o->factor > 0 ? std::max(1, s.sampleRate / o->factor) : 0;
      return out.values();
    });
  });
}

// Built like decimate, but without pads, and with a size check that comes before the library is
// called, because the output grows with the factor.
void AddInterpolate(CLI::App& app) {
  auto* cmd = app.add_subcommand("interpolate", "upsample a signal by a factor and filter it");
  cmd->footer(
      "Output: N*factor - M + phase + 1 values for N samples and M taps: the signal's samples are placed factor "
      "apart (the first at (factor - phase) mod factor) with zeros between, filtered, and the outputs from M - 1 "
      "on kept, those where the whole filter lies over the upsampled signal. Example: 1024 samples, -w db4 "
      "(M = 8), -f 2: 2048 - 8 + 1 = 2041 values. A result beyond 1 GiB of text needs --force.");
  struct Opts {
    SignalFiles io;
    TapsOptions taps;
    int32_t factor = 2, phase = 0;
  };
  auto o = std::make_shared<Opts>();
  o->io.Add(*cmd, true);
  o->taps.Add(*cmd);
  cmd->add_option("-f,--factor", o->factor, "interpolation factor, at least 2")->capture_default_str();
  cmd->add_option("-p,--phase", o->phase, "position of the samples among the zeros")->capture_default_str();
  AddForce(*cmd);
  cmd->callback([o] {
    Array1D h(o->taps.Load());
    o->io.Run("interpolate", [&](const Signal& s, int& rate) {
      // The product is formed in double, so a long signal and a large factor cannot overflow an
      // integer. It leaves out the filter's length: 1024 samples at factor 2 count as 2048, though
      // 8 taps at phase 0 yield 2041 values.
      CheckOutputSize(static_cast<double>(s.values.size()) * o->factor, "the interpolated signal");
      Array1D x(s.values), out;
      Busy busy("interpolate");
      CheckExport("WvkInterpolationFilterH",
                  WvkInterpolationFilterH(x.handle, h.handle, o->factor, o->phase, out.handle));
      rate = s.sampleRate > 0 ? s.sampleRate * std::max(o->factor, 1) : 0;
      return out.values();
    });
  });
}

// Start and count are settled inside the lambda because their defaults depend on the signal's
// length, while the taps and the spacing are fixed before Run.
void AddPolyphase(CLI::App& app) {
  auto* cmd = app.add_subcommand("polyphase", "filter with taps spaced D samples apart");
  cmd->footer(
      "Output: --count values (default N - start). Output i is sum over j of taps[j] * x[start + i - j*D], so "
      "output i lines up with input sample start + i and the first complete output is at start = (M - 1)*D. "
      "Example: 1024 samples, --taps 1,2 -d 2: start 2, 1022 values, output 0 = x[2] + 2 x[0].");
  struct Opts {
    SignalFiles io;
    TapsOptions taps;
    // The -1 of start and count means "not given", since 0 is a value a user may ask for; a
    // negative number on the command line therefore also selects the default.
    int32_t spacing = 2, start = -1, count = -1;
  };
  auto o = std::make_shared<Opts>();
  o->io.Add(*cmd, true);
  o->taps.Add(*cmd);
  cmd->add_option("-d,--spacing", o->spacing, "samples between taps, at least 0")->capture_default_str();
  cmd->add_option("--start", o->start,
                  "position of the first output (default: (taps-1) x spacing, the first "
                  "complete one)");
  cmd->add_option("--count", o->count, "number of outputs (default: up to the end of the signal)");
  cmd->callback([o] {
    const std::vector<double> taps = o->taps.Load();
    if (o->spacing < 0) throw ToolError("--spacing must be at least 0");
    // The rate parameter has no name because it is left alone: outputs are one input sample apart,
    // just like the input.
    o->io.Run("polyphase", [&](const Signal& s, int&) {
      const int64_t n = static_cast<int64_t>(s.values.size());
      // Widening to 64 bits before the multiplication keeps (M - 1)*D from overflowing int32. With
      // 8 taps and a spacing of 3 the default start is 21.
      const int64_t start = o->start >= 0 ? o->start : static_cast<int64_t>(taps.size() - 1) * o->spacing;
      // With start 21 and 100 samples the default count is 79. A signal of 10 samples gives -11
      // instead, which the check below turns into an error message rather than a huge size in the
      // resize further down.
      const int64_t count = o->count >= 0 ? o->count : n - start;
      // Every output must see only samples of the signal.
      if (start < static_cast<int64_t>(taps.size() - 1) * o->spacing || count < 0 || start + count > n)
        throw ToolError("--start and --count must keep every tap inside the signal: start >= " +
                        std::to_string(static_cast<int64_t>(taps.size() - 1) * o->spacing) +
                        " and start + count <= " + std::to_string(n));
      // Reached after the range check, so start and count lie between 0 and n here, and the
      // narrowing casts in the call hold whenever n itself fits an int32.
      Array1D x(s.values), h(taps), out;
      CheckExport("WvkPolyPhaseFilterH", WvkPolyPhaseFilterH(x.handle, h.handle, static_cast<int32_t>(start),
                                                             o->spacing, static_cast<int32_t>(count), out.handle));
      std::vector<double> y = out.values();
      // Forces the promised number of values, whatever length the library's array has: extra ones
      // are cut and absent ones become 0.
      y.resize(static_cast<std::size_t>(count));
      return y;
    });
  });
}

// Does not use Run but drives a reader and a writer itself. Options are checked first, then the
// reader is opened, then the writer, and the loop filters one block at a time. The array named
// state is what links one block to the next.
void AddStream(CLI::App& app) {
  auto* cmd = app.add_subcommand("stream",
                                 "run an online filter over a signal in blocks, carrying its state from "
                                 "block to block");
  cmd->footer(
      "The signal is read and written block by block, so a file of any length needs only a few blocks of memory. "
      "The state starts as zeros before the signal. decimate: output i is the filter over samples "
      "phase + i*factor - (M - 1) .. phase + i*factor (zeros before the start), ceil((N - phase) / factor) values; "
      "polyphase: output i is sum over j of taps[j] * x[i - j*D], N values aligned with the input. Example: "
      "1000 samples, -w db4 -f 2: 500 values, the full convolution's first 500 decimated outputs.");
  struct Opts {
    SignalFiles io;
    TapsOptions taps;
    std::string filter = "decimate";
    int32_t factor = 2, phase = 0, spacing = 2, block = 4096;
  };
  auto o = std::make_shared<Opts>();
  o->io.Add(*cmd, false);
  o->taps.Add(*cmd);
  cmd->add_option("--filter", o->filter, "decimate (online decimation) or polyphase (online polyphase filter)")
      ->check(CLI::IsMember({"decimate", "polyphase"}))
      ->capture_default_str();
  cmd->add_option("-f,--factor", o->factor, "decimation factor")->capture_default_str();
  cmd->add_option("-p,--phase", o->phase, "decimation phase, 0 .. factor-1")->capture_default_str();
  cmd->add_option("-d,--spacing", o->spacing, "polyphase tap spacing, at least 0")->capture_default_str();
  cmd->add_option("-b,--block", o->block, "samples per block")->capture_default_str();
  cmd->callback([o] {
    CheckSignalOutput(o->io.output);
    const std::vector<double> taps = o->taps.Load();
    if (o->block < 1) throw ToolError("--block must be at least 1");
    const bool decimate = o->filter == "decimate";
    // With a block of 4096 and a factor of 3, the second block would start at sample 4096, which
    // is 1 past a multiple of 3, and the kept outputs would shift. The test for factor >= 2 also
    // guards the remainder against a zero divisor.
    if (decimate && o->factor >= 2 && o->block % o->factor != 0)
      throw ToolError("--block must be a multiple of --factor, so that every block starts on the same phase");
    // Must come before the history is computed: a negative spacing cast to size_t would wrap to an
    // enormous value.
    if (!decimate && o->spacing < 0) throw ToolError("--spacing must be at least 0");
    // The state starts as zeros before the stream: M - 1 samples for the decimation, (M - 1) x D for the
    // polyphase history.
    const std::size_t history =
        taps.empty() ? 0 : (taps.size() - 1) * static_cast<std::size_t>(decimate ? 1 : o->spacing);
    // The bound makes the later cast of history to int32_t exact. For scale, 8 taps need 7 samples
    // of history when decimating and 14 in the polyphase filter with spacing 2.
    if (history > static_cast<std::size_t>(INT32_MAX / 4)) throw ToolError("the filter is too long");
    // Opened before the writer, which takes its format and sample rate from the reader.
    SignalReader reader(o->io.inputs.at(0), o->io.column);
    const int rate = decimate && reader.sampleRate() > 0 && o->factor > 0 ? std::max(1, reader.sampleRate() / o->factor)
                                                                          : reader.sampleRate();
    SignalWriter writer(o->io.output, rate, reader.format());
    // Lives outside the loop because it carries the filter's memory across blocks; creating it
    // inside would restart the filter from zeros at each block.
    Array1D h(taps), state(std::vector<double>(history, 0.0));
    Progress progress("stream", "samples", reader.samples());
    std::vector<double> block, y;
    int64_t done = 0;
    for (;;) {
      // Emptied first so that samples of the previous block cannot remain in front of the new
      // ones.
      block.clear();
      // A read may return fewer samples than asked for, as at the end of the signal, so the code
      // below works with len and not with the block option. Zero ends the loop.
      const std::size_t len = reader.Read(static_cast<std::size_t>(o->block), block);
      if (len == 0) break;
      Array1D x(block);
      Array1D out;
      if (decimate) {
        // The new state goes to a separate array because the old one is an input of the same call.
        Array1D next, trailing;
        CheckExport("WvkOnlineDecimationFilterH",
                    WvkOnlineDecimationFilterH(x.handle, h.handle, state.handle, next.handle, trailing.handle,
                                               o->factor, o->phase, out.handle));
        // Outputs past the block's last sample would need samples not yet read; the next block makes them.
        const std::size_t phase = static_cast<std::size_t>(o->phase), factor = static_cast<std::size_t>(o->factor);
        // Counts the positions phase, phase + factor, ... below len, rounding up. For len 5, phase
        // 0 and factor 2 that is (5 + 1) / 2 = 3, the samples 0, 2 and 4. The test len > phase
        // keeps the unsigned subtraction from wrapping on a very short block.
        const std::size_t complete = len > phase ? (len - phase + factor - 1) / factor : 0;
        y = out.values();
        // Taking the smaller size means this can cut outputs but never pad with zeros that the
        // filter did not produce.
        y.resize(std::min(complete, y.size()));
        // Swapping instead of assigning leaves each handle with one Array1D: state now holds the
        // new values, and the old ones go out of scope with next.
        std::swap(state.handle, next.handle);
      } else {
        // Here state is passed without a second array to receive its successor, so the call
        // updates it in place and no swap follows.
        CheckExport("WvkOnlinePolyPhaseFilterH",
                    WvkOnlinePolyPhaseFilterH(x.handle, h.handle, static_cast<int32_t>(history), o->spacing,
                                              static_cast<int32_t>(len), out.handle, state.handle,
                                              static_cast<int32_t>(len), 0, nullptr));
        y = out.values();
        // One output per input sample keeps the written signal aligned with the input across block
        // borders.
        y.resize(len);
      }
      writer.Write(y);
      done += static_cast<int64_t>(len);
      progress.Update(done);
    }
    // An empty input is found out only after the loop, since the reader may not know the length
    // beforehand. The throw leaves before the writer is closed.
    if (done == 0) throw ToolError(o->io.inputs.at(0) + " holds no samples");
    progress.Finish();
    writer.Close();
  });
}

}  // namespace wvktool
