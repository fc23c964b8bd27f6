#pragma once
// Times and the figures benchmarks print of them, and the sizes they are asked to try.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace brevandt::bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

inline double Mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return sum / static_cast<double>(v.size());
}

inline double Max(const std::vector<double>& v) {
  return *std::max_element(v.begin(), v.end());
}

// The sizes in MB given as the program's arguments; 1, 10 and 50 when none are.
inline std::vector<double> Sizes(int argc, char** argv) {
  std::vector<double> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atof(argv[i]));
  if (sizes.empty()) sizes = {1, 10, 50};
  return sizes;
}

}  // namespace brevandt::bench
