/*
 * Picks the time limit for a secret-service call and words the message for when it runs out,
 * giving milliseconds as whole seconds.
 */
#include "secret_call_limit.h"

#include <cstdlib>

namespace kestrune {

unsigned secret_call_limit_ms(bool automation, const char* test_seconds) {
  if (!automation || !test_seconds || !*test_seconds) return kSecretCallLimitMs;
  char* end = nullptr;
  long s = std::strtol(test_seconds, &end, 10);
  // Text after the number ("5s") gives the default; the cap also keeps the product below within
  // unsigned.
  if (*end != '\0' || s <= 0 || s > 3600) return kSecretCallLimitMs;
  return static_cast<unsigned>(s) * 1000;
}

std::string secret_timeout_text(const char* what, unsigned limit_ms) {
  return std::string(what) + ": служба секретов не ответила за " + std::to_string(limit_ms / 1000) +
         " с (возможно, связка ключей ждёт разблокировки)";
}

}  // namespace kestrune
