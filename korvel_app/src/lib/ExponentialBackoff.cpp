/*
 * Computes retry delays. The constructor checks every option once; each next() call raises the
 * attempt count and derives that attempt's delay from it, and reset() makes the following call
 * start again at minDelay.
 */
#include "lib/ExponentialBackoff.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

namespace nerix {
namespace {

double uniformRandom() {
  // One engine per thread, seeded once, so threads never share one generator.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

}  // namespace

ExponentialBackoff::ExponentialBackoff(Options options, RandomSource random)
    : options_(options), random_(random ? std::move(random) : RandomSource(uniformRandom)) {
  // The negated comparisons also reject NaN, which fails every comparison.
  if (!(options_.minDelay > 0)) throw std::invalid_argument("minDelay must be greater than 0");
  if (!(options_.maxDelay >= options_.minDelay)) {
    throw std::invalid_argument("maxDelay must be greater than or equal to minDelay");
  }
  if (!(options_.factor > 1)) throw std::invalid_argument("factor must be greater than 1");
  if (options_.maxNumOfAttempts && *options_.maxNumOfAttempts <= 0) {
    throw std::invalid_argument("maxNumOfAttempts must be greater than 0");
  }
  if (!(options_.jitterFactor >= 0 && options_.jitterFactor <= 1)) {
    throw std::invalid_argument("jitterFactor must be between 0 and 1");
  }
}

std::int64_t ExponentialBackoff::next() {
  ++attempts_;
  // With the defaults, attempt 4 gives 1000 × 2³ = 8000, and attempt 6 would give 32000 but is
  // capped at 30000.
  double delay =
      std::min(options_.maxDelay, options_.minDelay * std::pow(options_.factor, attempts_ - 1));
  if (options_.jitter) {
    const double spread = delay * options_.jitterFactor;
    // random_() in [0, 1) maps to [-1, 1), so a jitterFactor of 0.25 on 8000 yields 6000 up to
    // just under 10000.
    delay += (random_() * 2 - 1) * spread;
    delay = std::clamp(delay, options_.minDelay, options_.maxDelay);
  }
  return static_cast<std::int64_t>(std::llround(delay));
}

}  // namespace nerix
