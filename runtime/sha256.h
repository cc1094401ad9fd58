// SHA-256 (FIPS 180-4) of bytes given in pieces, for the tables a study
// writes: its trailer line and its summary name the table's digest, so that
// a cut or changed table is found out. Self-contained, for the programs are
// linked statically and take no library for so little.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace rt {

class Sha256 {
 public:
  Sha256();
  // Takes the next bytes of the message.
  void Add(std::string_view bytes);
  // The digest of every byte added so far, as 64 lower-case hexadecimal
  // digits (what sha256sum prints). The bytes added so far stay; more may be
  // added afterwards.
  std::string Hex() const;

 private:
  void Block(const unsigned char* block);

  std::array<std::uint32_t, 8> state_;
  unsigned char pending_[64] = {};
  std::size_t pending_size_ = 0;
  std::uint64_t length_ = 0;  // bytes added
};

// The digest of `bytes` in hexadecimal.
std::string Sha256Hex(std::string_view bytes);

}  // namespace rt
