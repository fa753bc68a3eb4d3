#pragma once
// One measurement and its independent reference, back to back in every iteration with the order
// alternating, so both see the same machine load and neither always runs on a warm cache. The
// medians and their ratio are reported as counters ("ours_ms", "<reference>_ms", "ratio"); the
// samples are returned for further counters. Either side may return false to stop the run (a load
// that did not finish), which skips the benchmark with that error; `also` runs untimed after each
// pair (a third figure of its own).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace veltro::bench {

inline double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of this thread, for figures taken while the machine is shared.
inline double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

inline double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  const auto at = v.begin() + static_cast<std::ptrdiff_t>(q * double(v.size() - 1));
  std::nth_element(v.begin(), at, v.end());
  return *at;
}

inline double median(std::vector<double> v) { return quantile(std::move(v), 0.5); }

struct Samples {
  std::vector<double> ours;
  std::vector<double> reference;
  bool completed = true;
};

namespace detail {
template <class Fn>
bool timed(Fn &fn, double (*clock)(), double &seconds) {
  const double t0 = clock();
  bool ok = true;
  if constexpr (std::is_same_v<std::invoke_result_t<Fn &>, bool>) {
    ok = fn();
  } else {
    fn();
  }
  seconds = clock() - t0;
  return ok;
}
}  // namespace detail

template <class Ours, class Reference>
Samples interleaved(benchmark::State &state, Ours ours, Reference reference, const std::string &referenceName,
                    double (*clock)() = wallSeconds, const std::function<void()> &also = {}) {
  Samples samples;
  bool flip = false;
  for (auto _ : state) {
    double ta = 0, tb = 0;
    bool ok = true;
    if (flip) {
      ok = detail::timed(reference, clock, tb) && ok;
      ok = detail::timed(ours, clock, ta) && ok;
    } else {
      ok = detail::timed(ours, clock, ta) && ok;
      ok = detail::timed(reference, clock, tb) && ok;
    }
    flip = !flip;
    if (also) also();
    if (!ok) {
      state.SkipWithError("a run did not finish");
      samples.completed = false;
      return samples;
    }
    samples.ours.push_back(ta);
    samples.reference.push_back(tb);
    state.SetIterationTime(ta);
  }
  const double ma = median(samples.ours), mb = median(samples.reference);
  state.counters["ours_ms"] = ma * 1e3;
  state.counters[referenceName + "_ms"] = mb * 1e3;
  state.counters["ratio"] = mb > 0 ? ma / mb : 0;
  return samples;
}

}  // namespace veltro::bench
