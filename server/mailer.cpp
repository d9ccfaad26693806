/*
 * Builds a plain-text mail in memory and hands it to an SMTP server through libcurl. send first
 * has mail_message write the whole message, then libcurl pulls it piece by piece through
 * read_chunk. The message, the recipient list and the error buffer must all outlive the transfer,
 * which blocks the caller until it is done.
 */
#include "mailer.h"

#include "keys.h"

#include <curl/curl.h>

#include <cstring>
#include <ctime>

namespace kestrune::server {

namespace {

// Header values come from the operator and the request; a line break would add headers.
std::string one_line(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

// The reading position in a message owned by the caller.
struct Upload {
  const std::string* data;
  size_t at = 0;
};

// libcurl calls this until it returns 0, which ends the upload. A 100-byte message with room for
// 64 goes out as 64, 36 and 0.
size_t read_chunk(char* buf, size_t size, size_t count, void* user) {
  auto* u = static_cast<Upload*>(user);
  size_t n = std::min(size * count, u->data->size() - u->at);
  std::memcpy(buf, u->data->data() + u->at, n);
  u->at += n;
  return n;
}

std::string now_rfc2822() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // The reentrant form, as gmtime would share one buffer between threads. The time is UTC, which
  // is why the offset in the format is fixed.
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return buf;
}

}  // namespace

std::string mail_message(const std::string& from, const std::string& to, const std::string& subject,
                         const std::string& text, const std::string& date_rfc2822) {
  std::string body;
  // Carriage returns are dropped and each line feed writes its own, so text that already has CRLF
  // is not doubled.
  for (char c : text) {  // bare LF to CRLF
    if (c == '\n') body += "\r\n";
    else if (c != '\r') body += c;
  }
  // base64 body: lines of 76 characters, no dot-stuffing worries.
  std::string b64 = base64_encode(body), wrapped;
  // 100 characters give lines of 76 and 24.
  for (size_t i = 0; i < b64.size(); i += 76) wrapped += b64.substr(i, 76) + "\r\n";
  // The subject is encoded so that non-ASCII text fits in a header; the empty line after the last
  // header starts the body.
  return "Date: " + date_rfc2822 + "\r\nFrom: " + one_line(from) + "\r\nTo: " + one_line(to) +
         "\r\nSubject: =?UTF-8?B?" + base64_encode(one_line(subject)) +
         "?=\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n" +
         wrapped;
}

// Every call has its own curl handle, so calls share no connection state.
bool SmtpMailer::send(const std::string& to, const std::string& subject, const std::string& text, std::string* error) {
  CURL* curl = curl_easy_init();
  if (!curl) {
    if (error) *error = "libcurl не запустился";
    return false;
  }
  std::string message = mail_message(s_.from, to, subject, text, now_rfc2822());
  Upload up{&message};
  // The envelope addresses, which the server delivers by; the headers inside the message are
  // separate.
  std::string from = "<" + one_line(s_.from) + ">";
  std::string rcpt_text = "<" + one_line(to) + ">";
  curl_slist* rcpt = curl_slist_append(nullptr, rcpt_text.c_str());
  // Starts empty, so that after a failure it shows whether libcurl wrote a detailed text.
  char errbuf[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_URL, s_.url.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_chunk);
  curl_easy_setopt(curl, CURLOPT_READDATA, &up);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  // Covers the whole transfer, including the up to 10 seconds for connecting.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  // Keeps libcurl from using signals for its timeouts, which does not suit a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (!s_.user.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, s_.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, s_.password.c_str());
    // Credentials only over TLS: STARTTLS is required for smtp://.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  } else {
    // With no password to protect, TLS is used if the server offers it, and the mail goes without
    // it otherwise.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  }
  CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(rcpt);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) {
    if (error) *error = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    return false;
  }
  return true;
}

}  // namespace kestrune::server
