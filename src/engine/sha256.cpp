/*
 * Computes SHA-256 digests through libmd as 64 lower-case hex digits, and writes and reads
 * manifest lines of the form "<digest>  <name>". ListedDigests takes a whole manifest and returns
 * its file lines in order.
 */
#include "engine/sha256.h"

#include <sha2.h>

#include <algorithm>
#include <cstdint>

std::string Sha256Hex(std::string_view data) {
  // SHA256Data writes the hex digits and a terminator, which this buffer's size allows for.
  char hex[SHA256_DIGEST_STRING_LENGTH];
  SHA256Data(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), hex);
  return hex;
}

std::string DigestLine(std::string_view content, std::string_view name) {
  std::string line = Sha256Hex(content);
  line += "  ";
  line += name;
  line += '\n';
  return line;
}

std::vector<ListedDigest> ListedDigests(std::string_view list) {
  constexpr std::size_t HexLength = 64;
  std::vector<ListedDigest> listed;
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = std::min(list.find('\n', at), list.size());
    const std::string_view line = list.substr(at, end - at);
    at = end + 1;
    // A line counts only if it is longer than 66 characters and has two spaces right after the
    // first 64; the digits themselves are not checked, and a last line without a newline is still
    // read.
    if (line.size() > HexLength + 2 && line.substr(HexLength, 2) == "  ")
      listed.push_back({std::string(line.substr(0, HexLength)), std::string(line.substr(HexLength + 2))});
  }
  return listed;
}
