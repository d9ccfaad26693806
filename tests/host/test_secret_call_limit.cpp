// The time-out of secret-service calls: ten seconds unless a real-host test shortens it, and
// the text names the limit in force.
#include <gtest/gtest.h>

#include "secret_call_limit.h"

using namespace kestrune;

TEST(SecretCallLimit, TenSecondsUnlessAnAutomatedRunShortensIt) {
  struct Case {
    bool automation;
    const char* env;
    unsigned want;
  } cases[] = {
      {false, nullptr, 10000}, {false, "2", 10000}, {true, nullptr, 10000}, {true, "", 10000},      {true, "2", 2000},
      {true, "0", 10000},      {true, "-3", 10000}, {true, "2s", 10000},    {true, "99999", 10000},
  };
  // The variable is in seconds and the result in milliseconds, so "2" gives 2000, and that only
  // with automation on. Zero, a negative number, trailing letters and 99999 all give the full
  // 10000; the large value is not clamped to some maximum.
  for (const auto& c : cases)
    EXPECT_EQ(secret_call_limit_ms(c.automation, c.env), c.want) << c.automation << " " << (c.env ? c.env : "(none)");
}

TEST(SecretCallLimit, TheTextNamesTheLimit) {
  // The limit goes in as milliseconds and is named in seconds: 10000 reads as 10 and 2000 as 2.
  EXPECT_EQ(secret_timeout_text("Ключ не сохранён в защищённом хранилище", kSecretCallLimitMs),
            "Ключ не сохранён в защищённом хранилище: служба секретов не ответила за 10 с "
            "(возможно, связка ключей ждёт разблокировки)");
  EXPECT_EQ(secret_timeout_text("Защищённое хранилище недоступно", 2000),
            "Защищённое хранилище недоступно: служба секретов не ответила за 2 с "
            "(возможно, связка ключей ждёт разблокировки)");
}
