/*
 * Builds one message from hostile fields and takes it apart again, to show that line breaks add no
 * headers and the text comes back whole.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <sstream>

#include "keys.h"
#include "mailer.h"

using namespace kestrune::server;

namespace {

std::string unbase64(const std::string& s) {
  // Decoded text is never longer than its base64 form, so the input size is room enough; len then
  // cuts it to the real length.
  std::string out(s.size(), '\0');
  size_t len = 0;
  // "\r\n" lists characters to skip, as the body is wrapped into lines.
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), s.data(), s.size(), "\r\n", &len, nullptr,
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(len);
  return out;
}

}  // namespace

TEST(Mailer, MessageHeadersCannotBeInjectedAndTheTextSurvives) {
  init_crypto();
  std::string text = "Строка 1\nСтрока 2 со ссылкой https://s.example.test/api/email/confirm?token=abc\n.\n";
  std::string m = mail_message("sync@example.test", "a@b.ru\r\nBcc: victim@example.test", "Тема\nX-Evil: 1", text,
                               "Mon, 21 Dec 2026 03:00:00 +0000");
  auto split = m.find("\r\n\r\n");
  ASSERT_NE(split, std::string::npos);
  // split + 2 keeps the line end of the last header; the body begins after the empty line.
  std::string head = m.substr(0, split + 2), body = m.substr(split + 4);
  std::istringstream lines(head);
  std::string line;
  std::vector<std::string> names;
  while (std::getline(lines, line)) names.push_back(line.substr(0, line.find(':')));
  // The exact list is compared, so a smuggled Bcc or X-Evil line would show as an extra name.
  EXPECT_EQ(names, (std::vector<std::string>{"Date", "From", "To", "Subject", "MIME-Version", "Content-Type",
                                             "Content-Transfer-Encoding"}));
  // The line break in the subject has become a space before encoding.
  EXPECT_NE(head.find("Subject: =?UTF-8?B?" + base64_encode("Тема X-Evil: 1") + "?="), std::string::npos);
  std::istringstream body_lines(body);
  while (std::getline(body_lines, line)) EXPECT_LE(line.size(), 77u);  // 76 and the CR
  // Line ends come back as CRLF.
  EXPECT_EQ(unbase64(body),
            "Строка 1\r\nСтрока 2 со ссылкой https://s.example.test/api/email/confirm?token=abc\r\n.\r\n");
}
