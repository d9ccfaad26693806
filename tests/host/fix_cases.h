// What the receiver readers' tests share (NMEA sentences, gpsd JSON lines): a table of inputs
// run through a reader, each against what it must give, and a fix compared field by field,
// so that each test file holds only its cases. A field a case expects unknown is NaN (numbers)
// or -1 (counts), as Fix itself starts.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include "gnss_fix.h"

namespace fix_cases {

// Each case's `line` through `feed`, its result against the case's `want`; a failure names the line.
template <class Case, std::size_t N, class Feed>
void expect_each(const Case (&cases)[N], Feed feed) {
  for (const auto& c : cases) EXPECT_EQ(feed(c.line), c.want) << c.line;
}

// A number of a fix: NaN where the case expects none, else within `tolerance` of it (0: the same
// double, to the last few bits, as for numbers read from text).
inline void expect_number(double got, double want, const char* name, double tolerance) {
  if (std::isnan(want)) EXPECT_TRUE(std::isnan(got)) << name << " " << got;
  else if (tolerance == 0) EXPECT_DOUBLE_EQ(got, want) << name;
  else EXPECT_NEAR(got, want, tolerance) << name;
}

// Every field of a fix against the expected one.
inline void expect_fix(const kestrune::gnss::Fix& got, const kestrune::gnss::Fix& want, double tolerance = 0) {
  EXPECT_EQ(got.mode, want.mode);
  expect_number(got.lat, want.lat, "lat", tolerance);
  expect_number(got.lon, want.lon, "lon", tolerance);
  expect_number(got.alt, want.alt, "alt", tolerance);
  expect_number(got.speed, want.speed, "speed", tolerance);
  expect_number(got.course, want.course, "course", tolerance);
  expect_number(got.accuracy, want.accuracy, "accuracy", tolerance);
  EXPECT_EQ(got.sats_used, want.sats_used);
  EXPECT_EQ(got.sats_seen, want.sats_seen);
  EXPECT_EQ(got.time, want.time);
}

}  // namespace fix_cases
