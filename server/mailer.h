// Sends the binding confirmation mail over SMTP (libcurl).
#pragma once

#include <string>

#include "settings.h"

namespace kestrune::server {

class Mailer {
 public:
  virtual ~Mailer() = default;
  // False with `error` set when the mail could not be handed to the SMTP server.
  virtual bool send(const std::string& to, const std::string& subject, const std::string& text, std::string* error) = 0;
};

class SmtpMailer : public Mailer {
 public:
  explicit SmtpMailer(SmtpSettings s) : s_(std::move(s)) {}
  bool send(const std::string& to, const std::string& subject, const std::string& text, std::string* error) override;

 private:
  SmtpSettings s_;
};

// The RFC 5322 message: headers (subject in UTF-8 encoded-word form) and a UTF-8 text body.
std::string mail_message(const std::string& from, const std::string& to, const std::string& subject,
                         const std::string& text, const std::string& date_rfc2822);

}  // namespace kestrune::server
