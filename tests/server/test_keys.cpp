/*
 * Checks the form of random secrets and that a hash accepts its own secret and refuses others.
 * init_crypto runs first in each test.
 */
#include <gtest/gtest.h>

#include <set>

#include "keys.h"

using namespace kestrune::server;

TEST(Keys, SecretsAreRandomUrlSafeTexts) {
  init_crypto();
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string s = random_secret();
    EXPECT_EQ(s.size(), 43u);
    EXPECT_EQ(s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    seen.insert(s);
  }
  // The set drops duplicates, so 100 entries mean that no secret came twice.
  EXPECT_EQ(seen.size(), 100u);
}

TEST(Keys, OnlyTheSameSecretMatchesItsHash) {
  init_crypto();
  std::string key = random_secret();
  std::string hash = hash_secret(key);
  EXPECT_EQ(hash.size(), 32u);
  // An all-zero hash would mean that nothing was written into the buffer.
  EXPECT_NE(hash.find_first_not_of('\0'), std::string::npos);
  EXPECT_TRUE(secret_matches(hash, key));
  std::string near = key;
  // 'A' becomes 'B' and anything else 'A', so near differs from key in its last character.
  near.back() = near.back() == 'A' ? 'B' : 'A';
  EXPECT_FALSE(secret_matches(hash, near));
  EXPECT_FALSE(secret_matches(hash, ""));
  EXPECT_FALSE(secret_matches(hash.substr(0, 16), key));  // a damaged stored hash never matches
}
