#pragma once
// What a reaction sends, its pauses left out, for tests that check only the bytes.
#include <string>

#include "reaction.h"

namespace sim {

inline std::string Out(const Reaction& reaction) {
  std::string out;
  for (const Chunk& chunk : reaction.out) out += chunk.bytes;
  return out;
}

}  // namespace sim
