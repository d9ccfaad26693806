// What the user reads when an exchange with the update server fails: Russian, whatever
// the protocol or libcurl reports.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "update_failure_text.h"
#include "update_http.h"

using namespace kestrune;

namespace {

// Works on bytes, not characters: in UTF-8 every byte of a Cyrillic letter is 0x80 or above, so
// Russian text never matches and only ASCII letters count. Digits, brackets and spaces pass too.
bool has_latin_letter(const std::string& text) {
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  }
  return false;
}

// A loopback port that nothing listens on: bound, then closed again.
int closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the zeroed address is 0, which asks the kernel to pick a free one; getsockname
  // below then reads the chosen number back into the same struct.
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

}  // namespace

TEST(UpdateFailureText, EachKindOfFailureInRussian) {
  struct Case {
    int curl_code;
    const char* text;
  };
  // The last row stands for codes with no sentence of their own: CURLE_FTP_WEIRD_PASV_REPLY is 13
  // in libcurl, and the expected text carries just that number.
  const Case transfers[] = {
      {CURLE_COULDNT_RESOLVE_HOST, "сервер не найден (проверьте адрес и подключение к сети)"},
      {CURLE_COULDNT_CONNECT, "сервер не принимает соединение"},
      {CURLE_OPERATION_TIMEDOUT, "сервер не ответил вовремя"},
      {CURLE_PEER_FAILED_VERIFICATION, "сертификат сервера не прошёл проверку"},
      {CURLE_SSL_CONNECT_ERROR, "не удалось установить защищённое соединение"},
      {CURLE_GOT_NOTHING, "сервер закрыл соединение, ничего не ответив"},
      {CURLE_RECV_ERROR, "соединение прервалось"},
      {CURLE_FTP_WEIRD_PASV_REPLY, "ошибка сети (код 13)"},
  };
  for (const Case& c : transfers) EXPECT_EQ(transfer_failure_text(c.curl_code), c.text) << c.curl_code;
  struct Status {
    long status;
    const char* text;
  };
  // 418 has no Russian explanation here, so the bare number is expected, without brackets.
  const Status statuses[] = {{404, "404 (не найдено)"},
                             {403, "403 (доступ запрещён)"},
                             {503, "503 (сервер временно недоступен)"},
                             {418, "418"}};
  for (const Status& s : statuses) EXPECT_EQ(http_status_text(s.status), s.text);
  // No code, known or not, lets an English word through.
  for (int code = 0; code < CURL_LAST; ++code) EXPECT_FALSE(has_latin_letter(transfer_failure_text(code))) << code;
  for (long status = 100; status < 600; ++status) EXPECT_FALSE(has_latin_letter(http_status_text(status))) << status;
}

TEST(UpdateFailureText, ARefusedConnectionSaysSoInRussian) {
  HttpOptions options;
  options.allow_loopback_http = true;
  std::string url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/releases/latest.json";
  try {
    http_get(url, options, 1024);
    // FAIL() returns from the test instead of throwing, so the handlers below do not see it.
    FAIL() << "no server, yet an answer";
  } catch (const HttpStatusError& e) {
    // An HTTP status means that something answered on the port, so it fails the test here instead
    // of being compared with the connection text.
    FAIL() << e.what();
  } catch (const UpdateError& e) {
    // The part after the colon is the text the first test expects for CURLE_COULDNT_CONNECT.
    EXPECT_STREQ(e.what(), "Нет связи с сервером обновлений: сервер не принимает соединение");
  }
}
