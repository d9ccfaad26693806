// Russian texts for what can go wrong in an exchange with a server; the user reads them in
// the page, so the library's and the protocol's English words stay out.
#pragma once

#include <string>

namespace kestrune {

// "404 (не найдено)"; a code without a usual meaning stays a bare number.
std::string http_status_text(long status);

// Why a transfer ended without an answer, by libcurl's result code: "сервер не найден", …
std::string transfer_failure_text(int curl_code);

}  // namespace kestrune
