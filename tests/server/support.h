// Handler tests: an in-memory store, a clock the test moves, requests built by hand.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>

#include "context.h"
#include "keys.h"

namespace kestrune::server::testing {

struct Fixture {
  explicit Fixture(Settings s = Settings())
      : store(open_store(":memory:")), ctx(std::move(s), *store, [this] { return now; }) {
    init_crypto();
  }
  int64_t now = 1'800'000'000'000;  // 2027-01-15
  std::unique_ptr<Store> store;
  Context ctx;
  std::map<std::string, std::string> pickups;  // "email|device" -> pickup token, as the page keeps them
};

inline httplib::Request request(const std::string& method, const std::string& path, const std::string& body = "",
                                const httplib::Headers& headers = {}) {
  httplib::Request r;
  r.method = method;
  r.path = path;
  r.body = body;
  r.headers = headers;
  r.remote_addr = "127.0.0.1";
  return r;
}

inline nlohmann::json body_of(const httplib::Response& res) { return nlohmann::json::parse(res.body); }

}  // namespace kestrune::server::testing
