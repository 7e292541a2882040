#include "engine/sha256.h"

#include <sha2.h>

#include <cstdint>

std::string Sha256Hex(std::string_view data) {
  char hex[SHA256_DIGEST_STRING_LENGTH];
  SHA256Data(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), hex);
  return hex;
}
