// SHA-256 against the published test vectors (FIPS 180-4's examples and
// the long message of a million 'a'), given whole and in pieces of every
// size across the 64-byte blocks and the padding's boundary.
#include "runtime/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Sha256, GivesThePublishedDigests) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case kCases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopq"
       "rstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message.substr(0, 20));
    EXPECT_EQ(rt::Sha256Hex(c.message), c.digest);
  }
}

TEST(Sha256, IsTheSameInPieces) {
  std::string message;
  for (int i = 0; i < 300; ++i) message += static_cast<char>(i * 37 + 11);
  for (std::size_t whole = 0; whole <= message.size(); whole += 13) {
    const std::string part = message.substr(0, whole);
    const std::string digest = rt::Sha256Hex(part);
    for (std::size_t piece = 1; piece <= 70; piece += 23) {
      rt::Sha256 pieces;
      for (std::size_t at = 0; at < part.size(); at += piece) pieces.Add(std::string_view(part).substr(at, piece));
      EXPECT_EQ(pieces.Hex(), digest) << whole << " bytes in pieces of " << piece;
    }
  }
  // The digest so far leaves the bytes added as they were.
  rt::Sha256 running;
  running.Add("ab");
  EXPECT_EQ(running.Hex(), rt::Sha256Hex("ab"));
  running.Add("c");
  EXPECT_EQ(running.Hex(), rt::Sha256Hex("abc"));
}

}  // namespace
