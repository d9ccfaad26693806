// NMEA sentences as real receivers send them (a BU-353-S4 and a Garmin Geko 201 in the shared
// fixtures) and as broken lines do: bad checksums, cut sentences, line noise of a wrong baud rate.
#include <gtest/gtest.h>

#include "fix_cases.h"
#include "nmea_parse.h"

using namespace kestrune::gnss;

namespace {

struct ChecksumCase {
  const char* line;
  bool want;
};

TEST(NmeaChecksum, AcceptsOnlyWholeSentencesWithTheRightSum) {
  // The sum is the XOR of the characters between "$" and "*". In the row with \x01 it matches (47,
  // 50, 01, 47 and 41 in hex give 10), so what refuses that line is the control character itself.
  // A trailing CR LF is allowed and does not enter the sum.
  const ChecksumCase cases[] = {
      {"$GPGGA,030719.000,3747.0873,S,17518.8938,E,1,08,1.1,59.9,M,23.7,M,,0000*7D", true},
      {"$GPGGA,030719.000,3747.0873,S,17518.8938,E,1,08,1.1,59.9,M,23.7,M,,0000*7D\r\n", true},
      {"$GPRMC,214350,V,4023.8600,N,00339.1630,W,10.8,0.0,140605,2.5,W,S*21", true},
      {"$GPGSV,1,1,02,17,72,207,32,28,59,095,31*74", true},
      {"$GPGSV,1,1,02,17,72,207,32,28,59,095,31*7a", false},  // lower-case hex, a wrong sum
      {"$GPGGA,030719.000,3747.0873,S,17518.8938,E,1,08,1.1,59.9,M,23.7,M,,0000*7E", false},
      {"$GPGGA,030719.000,3747.0873,S,17518.8938,E,1,08,1.1,59.9,M,23.7,M,,0000", false},
      {"GPGGA,030719.000,3747.0873,S,17518.8938,E,1,08,1.1,59.9,M,23.7,M,,0000*7D", false},
      {"$GPGGA,030719.000,3747.0873,S,17518.8938,E,1,08,1.1,59.9,M,23.7,M,,0000*7", false},
      {"$GPGGA,030719.000,3747.0873,S,17518.8938,E,1,08,1.1,59.9,M,23.7,M,,0000*ZZ", false},
      {"$GP\x01"
       "GA*10",
       false},
      {"", false},
      {"*00", false},
      {"\xff\xfe\x80$GPRMC", false},
  };
  fix_cases::expect_each(cases, [](const char* line) { return nmea_checksum_ok(line); });
}

struct Epoch {
  const char* what;
  std::vector<const char*> lines;
  int fixes;  // how many fixes the lines give
  Fix last;   // the last of them: mode, lat, lon, alt, speed, course, accuracy, used, seen, time
};

TEST(NmeaReader, MergesAnEpochIntoOneFix) {
  // Expected numbers follow from the fields: 3747.0876,S is 37 degrees and 47.0876 minutes south,
  // so -(37 + 47.0876 / 60) = -37.78479; 0.89 knots times 0.514444 is 0.458 m/s; an HDOP of 1.1
  // gives an accuracy of 5.5. Two satellites from the GP talker and one from GL add up to 3 seen.
  // With two GGA and no RMC, the second gives the fix, with its own altitude of 59.9.
  const Epoch cases[] = {
      {"BU-353-S4: GGA, GSA, GSV, RMC",
       {"$GPGGA,030721.000,3747.0876,S,17518.8934,E,1,08,1.1,60.1,M,23.7,M,,0000*7D",
        "$GPGSA,A,3,17,28,06,01,30,20,26,13,,,,,1.8,1.1,1.5*33",
        "$GPGSV,3,1,12,17,72,207,32,28,59,095,31,06,35,347,25,01,29,132,23*7B",
        "$GPGSV,3,2,12,30,23,011,29,20,17,069,20,26,09,293,23,13,07,304,10*7C",
        "$GPGSV,3,3,12,11,12,132,04,08,38,008,,02,35,348,,03,14,091,*73",
        "$GPRMC,030721.000,A,3747.0876,S,17518.8934,E,0.89,181.39,311214,,,A*71"},
       1,
       {3, -(37 + 47.0876 / 60), 175 + 18.8934 / 60, 60.1, 0.89 * 0.514444, 181.39, 5.5, 8, 12,
        "2014-12-31T03:07:21.000Z"}},
      {"Garmin Geko: RMC says not valid",
       {"$GPRMC,214350,V,4023.8600,N,00339.1630,W,10.8,0.0,140605,2.5,W,S*21"},
       1,
       {1, NAN, NAN, NAN, NAN, NAN, NAN, -1, -1, "2005-06-14T21:43:50Z"}},
      {"junk, a cut sentence and a bad sum around a good RMC",
       {"\x93\x11\xfe garbage at 4800 baud", "$GPRMC,030721.000,A,3747.08",
        "$GPRMC,030721.000,A,3747.0876,S,17518.8934,E,0.89,181.39,311214,,,A*70",
        "$GPRMC,030721.000,A,3747.0876,S,17518.8934,E,0.89,181.39,311214,,,A*71"},
       1,
       {2, -(37 + 47.0876 / 60), 175 + 18.8934 / 60, NAN, 0.89 * 0.514444, 181.39, NAN, -1, -1,
        "2014-12-31T03:07:21.000Z"}},
      {"minutes of 60 and a hemisphere of Q are no position",
       {"$GPRMC,030721.000,A,3760.0000,S,17518.8934,E,0.89,181.39,311214,,,A*7D",
        "$GPRMC,030721.000,A,3747.0876,Q,17518.8934,E,0.89,181.39,311214,,,A*73"},
       2,
       {1, NAN, NAN, NAN, NAN, NAN, NAN, -1, -1, "2014-12-31T03:07:21.000Z"}},
      {"a receiver without RMC gets its fixes from GGA",
       {"$GPGGA,030720.000,3747.0875,S,17518.8938,E,1,08,1.1,59.8,M,23.7,M,,0000*70",
        "$GPGGA,030719.000,3747.0873,S,17518.8938,E,1,08,1.1,59.9,M,23.7,M,,0000*7D"},
       1,
       {3, -(37 + 47.0873 / 60), 175 + 18.8938 / 60, 59.9, NAN, NAN, 5.5, 8, -1, ""}},
      {"GNRMC of a multi-constellation receiver, satellites of two talkers",
       {"$GPGSV,1,1,02,17,72,207,32,28,59,095,31*74", "$GLGSV,1,1,01,70,30,100,20*53",
        "$GNRMC,120000.00,A,5545.0000,N,03737.2000,E,10.0,90.0,020127,,,A*4E"},
       1,
       {2, 55.75, 37.62, NAN, 10.0 * 0.514444, 90.0, NAN, -1, 3, "2027-01-02T12:00:00.00Z"}},
  };
  for (const auto& c : cases) {
    // The reader gathers sentences into an epoch, so each case starts with a new one.
    NmeaReader reader;
    int fixes = 0;
    Fix last;
    for (const char* line : c.lines) {
      // Sentences that just add to the epoch, and refused ones, give no fix; in the first case it
      // comes with the RMC at the end.
      if (auto fix = reader.feed(line)) {
        ++fixes;
        last = *fix;
      }
    }
    SCOPED_TRACE(c.what);
    // Stops here when the count is wrong, as last may then still be a default Fix or come from
    // another sentence.
    ASSERT_EQ(fixes, c.fixes);
    fix_cases::expect_fix(last, c.last, 1e-9);
  }
}

TEST(NmeaReader, CountsRefusedLinesSoAWrongBaudRateShows) {
  NmeaReader reader;
  // Both RMC sentences carry a matching sum (the first XORs to 56 in hex), so they are refused for
  // the fields they lack. With the line of noise that makes 3; a bare line ending is not counted.
  for (const char* line : {"\x80\x81\x82", "$GPRMC,1*56", "$GPRMC,030721.000,A*13", "", "\r\n"}) reader.feed(line);
  EXPECT_EQ(reader.refused(), 3);
  EXPECT_EQ(reader.accepted(), 0);
}

}  // namespace
