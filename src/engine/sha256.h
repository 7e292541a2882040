#pragma once
// SHA-256, for the checksums an archived backup is kept with; libmd computes it.
#include <string>
#include <string_view>

// The digest of `data` as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view data);
