// gpsd's JSON reports as gpsd 3.22 writes them, and lines that are not such reports.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <cerrno>

#include "fix_cases.h"
#include "gnss_failure_text.h"
#include "gnss_link.h"
#include "gpsd_json.h"

using namespace kestrune::gnss;

namespace {

struct Line {
  const char* line;
  GpsdReport want;
};

TEST(GpsdReader, ReadsReportsAndRefusesWhatIsNotOne) {
  const Line cases[] = {
      {R"({"class":"VERSION","release":"3.22","proto_major":3,"proto_minor":14})", GpsdReport::Nothing},
      {R"({"class":"DEVICES","devices":[{"class":"DEVICE","path":"/dev/pts/3","activated":"2027-01-02T09:00:00.000Z"}]})",
       GpsdReport::Receivers},
      {R"({"class":"WATCH","enable":true,"json":true})", GpsdReport::Nothing},
      {R"({"class":"SKY","device":"/dev/pts/3","hdop":1.1,"satellites":[{"PRN":17,"used":true},{"PRN":28,"used":true},{"PRN":6,"used":false}]})",
       GpsdReport::Satellites},
      {R"({"class":"SKY","device":"/dev/pts/3","hdop":1.1})", GpsdReport::Nothing},
      {R"({"class":"TPV","device":"/dev/pts/3","mode":3,"time":"2014-12-31T03:07:21.000Z","lat":-37.78479,"lon":175.31489,"altMSL":60.1,"alt":60.1,"speed":0.458,"track":181.39,"eph":4.2})",
       GpsdReport::Position},
      {R"({"class":"TPV","mode":"3"})", GpsdReport::Refused},
      {R"({"class":"TPV","mode":7})", GpsdReport::Refused},
      {R"({"class":"DEVICES","devices":"none"})", GpsdReport::Refused},
      {R"({"mode":3})", GpsdReport::Refused},
      {R"([1,2,3])", GpsdReport::Refused},
      {R"({"class":"TPV","mode":3,"lat":)", GpsdReport::Refused},
      {"\xff\xfe", GpsdReport::Refused},
  };
  // One reader takes the whole table in order, so the checks after it see what the sequence leaves
  // behind. The SKY with three satellites, two of them used, gives used 2 and seen 3; the SKY
  // without a satellite list must not reset those counts, and the refused lines after the good TPV
  // must not touch the fix.
  GpsdReader reader;
  fix_cases::expect_each(cases, [&reader](const char* line) { return reader.feed(line); });
  // The last good TPV stands, with the satellites of the SKY before it.
  fix_cases::expect_fix(reader.fix(),
                        {3, -37.78479, 175.31489, 60.1, 0.458, 181.39, 4.2, 2, 3, "2014-12-31T03:07:21.000Z"});
  // One entry in the DEVICES list gives 1, and the later DEVICES line with a string for its list
  // is refused without changing that.
  EXPECT_EQ(reader.receivers(), 1);
}

TEST(GpsdReader, TakesTheFieldsOfOlderAndNewerVersions) {
  struct Case {
    const char* line;
    Fix want;  // mode, lat, lon, alt, speed, course, accuracy, used, seen, time
  };
  // In the first row epx 3.0 and epy 7.5 give an accuracy of 7.5, the larger. In the last, uSat
  // and nSat give the counts although the list is empty.
  const Case cases[] = {
      // before 3.20: "alt" only, errors as epx/epy
      {R"({"class":"TPV","mode":3,"lat":1,"lon":2,"alt":15.5,"epx":3.0,"epy":7.5})",
       {3, 1, 2, 15.5, NAN, NAN, 7.5, -1, -1, ""}},
      {R"({"class":"TPV","mode":2,"lat":1,"lon":2})", {2, 1, 2, NAN, NAN, NAN, NAN, -1, -1, ""}},
      {R"({"class":"SKY","uSat":5,"nSat":9,"satellites":[]})", {0, NAN, NAN, NAN, NAN, NAN, NAN, 5, 9, ""}},
  };
  for (const auto& c : cases) {
    // A reader keeps what earlier lines gave it, so a shared one could carry values of one row
    // into the next.
    GpsdReader reader;
    reader.feed(c.line);
    SCOPED_TRACE(c.line);
    fix_cases::expect_fix(reader.fix(), c.want);
  }
}

TEST(GpsdReader, ATpvWithoutAPositionIsNoFix) {
  // Each line is a well-formed TPV, so feed still answers Position; the latitude is missing or, at
  // 95, beyond 90 degrees.
  const char* lines[] = {R"({"class":"TPV","mode":1})", R"({"class":"TPV","mode":3,"lat":95,"lon":2})",
                         R"({"class":"TPV","mode":2,"lon":2})"};
  for (const char* line : lines) {
    GpsdReader reader;
    EXPECT_EQ(reader.feed(line), GpsdReport::Position);
    EXPECT_FALSE(reader.fix().has_position()) << line;
    // The mode drops to 1 even where the line claims 3 or 2, so it agrees with has_position.
    EXPECT_EQ(reader.fix().mode, 1) << line;
  }
}

TEST(GpsdReader, FollowsReceiversComingAndGoing) {
  GpsdReader reader;
  // -1 means no list has come yet, which is not the same as the 0 of an empty list.
  EXPECT_EQ(reader.receivers(), -1);
  reader.feed(R"({"class":"DEVICES","devices":[]})");
  EXPECT_EQ(reader.receivers(), 0);
  reader.feed(R"({"class":"DEVICE","path":"/dev/ttyUSB0","activated":"2027-01-02T09:00:00Z"})");
  EXPECT_EQ(reader.receivers(), 1);
  // "activated" decides: a time marks the receiver as present and 0 as gone, so the same path
  // takes the count from 1 back to 0.
  reader.feed(R"({"class":"DEVICE","path":"/dev/ttyUSB0","activated":0})");
  EXPECT_EQ(reader.receivers(), 0);
}

// The states the user sees, step by step: (what happens, state after it).
TEST(GnssLink, ShowsNoFixLostAndReturningReceivers) {
  GnssLink link("gpsd на localhost:2947");
  Fix fix;
  fix.mode = 3;
  fix.lat = 55.75;
  fix.lon = 37.62;
  Fix none;
  none.mode = 1;
  // Times are passed in as microseconds, so the test steps through seconds without waiting.
  const std::int64_t s = 1'000'000;
  EXPECT_TRUE(link.connecting());
  EXPECT_EQ(link.text(), "Подключение: gpsd на localhost:2947…");
  EXPECT_TRUE(link.unreachable("Connection refused"));
  EXPECT_EQ(link.text(), "Нет связи: gpsd на localhost:2947 (Connection refused)");
  EXPECT_FALSE(link.unreachable("Connection refused"));  // the same failure again is no news
  link.connecting();
  EXPECT_TRUE(link.receivers(0, 1 * s));
  EXPECT_EQ(link.state(), LinkState::NoReceiver);
  EXPECT_TRUE(link.receivers(1, 2 * s));
  EXPECT_EQ(link.state(), LinkState::NoFix);
  EXPECT_FALSE(link.report(none, 3 * s));
  EXPECT_TRUE(link.report(fix, 4 * s));
  EXPECT_EQ(link.text(), "Фикс 3D");
  EXPECT_FALSE(link.report(fix, 5 * s));
  // The last report came at 5 s: at 9 s the silence is 4 s, and at 10 s plus one microsecond it
  // has just passed 5 s.
  EXPECT_FALSE(link.tick(9 * s));
  EXPECT_TRUE(link.tick(10 * s + 1));  // silent for more than 5 s
  EXPECT_EQ(link.state(), LinkState::Lost);
  EXPECT_TRUE(link.report(fix, 11 * s));  // back
  EXPECT_EQ(link.state(), LinkState::Fix);
  // Once a fix has been seen, a count of zero gives Lost; at the start the same count gave
  // NoReceiver.
  EXPECT_TRUE(link.receivers(0, 12 * s));  // unplugged
  EXPECT_EQ(link.state(), LinkState::Lost);
}

// The failures a user meets most, in Russian; anything else keeps the system's own words.
TEST(GnssFailureText, NamesTheCommonCausesInRussian) {
  const std::pair<int, const char*> serial[] = {
      {ENOENT, "устройство не найдено — приёмник отключён?"},
      {EACCES, "нет доступа к порту — добавьте пользователя в группу dialout"},
      {EBUSY, "порт занят другой программой (gpsd?)"},
      {EIO, "ошибка ввода-вывода — приёмник отключён?"},
      {EINVAL, "Invalid argument"},
  };
  // The second argument is the system's text, returned just for codes without a Russian one, here
  // EINVAL.
  for (const auto& [e, want] : serial) EXPECT_EQ(serial_failure_text(e, "Invalid argument"), want) << e;
  // These codes come from GIO, not errno, hence a separate table and function; G_IO_ERROR_FAILED
  // falls through to the text passed in.
  const std::pair<int, const char*> gpsd[] = {
      {G_IO_ERROR_CONNECTION_REFUSED, "gpsd не запущен"}, {G_IO_ERROR_TIMED_OUT, "нет ответа"},
      {G_IO_ERROR_HOST_NOT_FOUND, "узел недоступен"},     {G_IO_ERROR_CONNECTION_CLOSED, "gpsd закрыл соединение"},
      {G_IO_ERROR_FAILED, "Could not connect"},
  };
  for (const auto& [code, want] : gpsd) EXPECT_EQ(gpsd_failure_text(code, "Could not connect"), want) << code;
}

}  // namespace
