// The host's package reader alone, without the scheme and the engine: the time of one
// PackageReader::read of a random tile of the package at argv[1] (median and p95 of argv[2] reads).
#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "tile_package_reader.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tile_read PACKAGE [reads]\n");
    return 2;
  }
  const int n = argc > 2 ? std::atoi(argv[2]) : 20000;
  std::unique_ptr<kestrune::tiles::PackageReader> package;
  try {
    package = kestrune::tiles::PackageReader::open(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  const auto& info = package->info();
  const int z = info.max_zoom;
  // Tiles along one side of the world at zoom z, 2 to the power z: 64 at zoom 6.
  const double size = std::ldexp(1.0, z);
  // Longitude to tile column. At zoom 6, west 0 gives 180 / 360 * 64 = 32, and east 45 gives 40,
  // less 1 is 39: the column that begins at the east edge is left out.
  const int x0 = static_cast<int>((info.bounds.west + 180.0) / 360.0 * size);
  const int x1 = static_cast<int>((info.bounds.east + 180.0) / 360.0 * size) - 1;
  // Web Mercator row, counted from the north: latitude 0 makes the logarithm 0 and gives size / 2,
  // and higher latitudes give smaller rows, so north yields y0.
  auto lat_row = [&](double lat) {
    const double r = lat * M_PI / 180.0;
    return static_cast<int>((1.0 - std::log(std::tan(r) + 1.0 / std::cos(r)) / M_PI) / 2.0 * size);
  };
  const int y0 = lat_row(info.bounds.north), y1 = lat_row(info.bounds.south) - 1;
  // The fixed seed makes each run over the same package read the same sequence of tiles.
  std::mt19937 rng(7);
  std::vector<double> us;
  int found = 0;
  for (int i = 0; i < n; ++i) {
    const int x = x0 + static_cast<int>(rng() % static_cast<unsigned>(x1 - x0 + 1));
    const int y = y0 + static_cast<int>(rng() % static_cast<unsigned>(y1 - y0 + 1));
    const auto t = std::chrono::steady_clock::now();
    found += package->read(z, x, y).has_value();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t).count());
  }
  // Sorted, the times can be picked by rank: of 20,000 reads, the median is at index 10,000 and
  // p95 at 19,000.
  std::sort(us.begin(), us.end());
  std::printf("reader alone: %d reads at zoom %d (%d found), median %.1f us, p95 %.1f us\n", n, z, found,
              us[us.size() / 2], us[us.size() * 95 / 100]);
  return 0;
}
