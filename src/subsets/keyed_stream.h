#ifndef TIDEWISE_SUBSETS_KEYED_STREAM_H
#define TIDEWISE_SUBSETS_KEYED_STREAM_H

#include <cstdint>

namespace glide {

// A counter-based stream of random numbers (SplitMix64 over a key): the
// numbers of a window depend on the call's seed and the window's place
// alone, never on the thread that runs it.
class KeyedStream {
 public:
  KeyedStream(std::uint64_t seed, std::uint64_t key)
      : state_(mix(seed ^ mix(key + 0x9E3779B97F4A7C15ull))) {}

  std::uint64_t next() { return mix(state_ += 0x9E3779B97F4A7C15ull); }
  // Uniform on 0 .. n - 1 (Lemire's multiply-shift; the bias is below 2^-32
  // for the n used here).
  std::uint32_t below(std::uint32_t n) {
    return static_cast<std::uint32_t>(
        (static_cast<unsigned __int128>(next()) * n) >> 64);
  }

 private:
  static std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t state_;
};

}  // namespace glide

#endif  // TIDEWISE_SUBSETS_KEYED_STREAM_H
