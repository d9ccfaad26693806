/*
 * Runs client_address over a table of peers and forwarded lists. The list counts when the peer is
 * trusted and the last item is an address; otherwise the peer is the client.
 */
#include <gtest/gtest.h>

#include "client_address.h"

using namespace kestrune::server;

TEST(ClientAddress, OnlyATrustedPeerNamesTheClient) {
  const std::vector<std::string> loopback = {"127.0.0.1", "::1"};
  struct Case {
    std::vector<std::string> trusted;
    const char* peer;
    const char* forwarded_for;
    const char* client;
  } cases[] = {
      {loopback, "127.0.0.1", "203.0.113.7", "203.0.113.7"},
      {loopback, "::1", "2001:db8::1", "2001:db8::1"},
      {loopback, "127.0.0.1", "10.0.0.1, 203.0.113.7", "203.0.113.7"},  // the proxy wrote the last
      {loopback, "127.0.0.1", " 203.0.113.7 ", "203.0.113.7"},
      {loopback, "198.51.100.2", "203.0.113.7", "198.51.100.2"},  // not a trusted peer
      {{}, "127.0.0.1", "203.0.113.7", "127.0.0.1"},
      {loopback, "127.0.0.1", "", "127.0.0.1"},
      {loopback, "127.0.0.1", "unknown", "127.0.0.1"},
      {loopback, "127.0.0.1", "203.0.113.7\n2027-01-01 forged", "127.0.0.1"},
      {loopback, "127.0.0.1", "203.0.113.7, ", "127.0.0.1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(client_address(c.trusted, c.peer, c.forwarded_for), c.client) << c.peer << " / " << c.forwarded_for;
}
