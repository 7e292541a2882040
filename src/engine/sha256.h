#pragma once
// SHA-256, for the checksums an archived backup is kept with; libmd computes it.
#include <string>
#include <string_view>
#include <vector>

// The digest of `data` as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view data);

// A manifest lists files with their digests, one a line: "<64 hex digits>  <name>".
struct ListedDigest {
  std::string sha256;
  std::string name;
};
// The line that lists `name` with the digest of `content`.
std::string DigestLine(std::string_view content, std::string_view name);
// The lines of `list` that list a file, in order; any other line is passed over.
std::vector<ListedDigest> ListedDigests(std::string_view list);
