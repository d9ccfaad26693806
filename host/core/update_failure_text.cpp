/*
 * Maps the two kinds of failure code an exchange can produce, an HTTP status and a libcurl result,
 * to short Russian phrases. Both functions are pure lookups with no shared state, and a code
 * outside their tables still shows up as its number, so the message keeps something to search for.
 */
#include "update_failure_text.h"

#include <curl/curl.h>

namespace kestrune {

// A null meaning marks a status without a phrase: 404 gives "404 (не найдено)", while 418 is not
// listed and gives plain "418".
std::string http_status_text(long status) {
  const char* meaning = nullptr;
  switch (status) {
    case 400: meaning = "неверный запрос"; break;
    case 401: meaning = "нужна авторизация"; break;
    case 403: meaning = "доступ запрещён"; break;
    case 404: meaning = "не найдено"; break;
    case 408: meaning = "сервер не дождался запроса"; break;
    case 410: meaning = "удалено"; break;
    case 429: meaning = "слишком много запросов"; break;
    case 500: meaning = "внутренняя ошибка сервера"; break;
    case 502: meaning = "ошибка шлюза"; break;
    case 503: meaning = "сервер временно недоступен"; break;
    case 504: meaning = "шлюз не дождался ответа"; break;
    default: break;
  }
  std::string code = std::to_string(status);
  return meaning ? code + " (" + meaning + ")" : code;
}

// The result is a fragment without a capital or full stop, because run() in update_http.cpp puts
// it after "<unreachable>: ". CURLE_OK has no case of its own and would read as a network error
// with code 0, so call this only after a failure.
std::string transfer_failure_text(int curl_code) {
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_COULDNT_RESOLVE_HOST: return "сервер не найден (проверьте адрес и подключение к сети)";
    case CURLE_COULDNT_RESOLVE_PROXY: return "прокси-сервер не найден";
    case CURLE_COULDNT_CONNECT: return "сервер не принимает соединение";
    case CURLE_OPERATION_TIMEDOUT: return "сервер не ответил вовремя";
    case CURLE_PEER_FAILED_VERIFICATION: return "сертификат сервера не прошёл проверку";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE: return "не удалось установить защищённое соединение";
    case CURLE_GOT_NOTHING: return "сервер закрыл соединение, ничего не ответив";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE: return "соединение прервалось";
    case CURLE_UNSUPPORTED_PROTOCOL: return "адрес с неподдерживаемым протоколом";
    case CURLE_URL_MALFORMAT: return "неверный адрес";
    case CURLE_TOO_MANY_REDIRECTS: return "слишком много перенаправлений";
    case CURLE_WRITE_ERROR: return "полученные данные не удалось сохранить";
    case CURLE_OUT_OF_MEMORY: return "не хватило памяти";
    default: return "ошибка сети (код " + std::to_string(curl_code) + ")";
  }
}

}  // namespace kestrune
