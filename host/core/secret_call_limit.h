// How long a call to the desktop's secret service may take before it is answered with its
// time-out text: long enough to type a keyring password.
#pragma once

#include <string>

namespace kestrune {

constexpr unsigned kSecretCallLimitMs = 10000;

// The limit in force: the default, or (for the real-host tests, which run with --automation)
// KESTRUNE_TEST_SECRET_LIMIT_S whole seconds when that is a number above zero.
unsigned secret_call_limit_ms(bool automation, const char* test_seconds);

// "<what>: служба секретов не ответила за N с (…)" for a limit of N seconds.
std::string secret_timeout_text(const char* what, unsigned limit_ms);

}  // namespace kestrune
