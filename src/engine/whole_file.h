#pragma once
// Reading a file whole, as the restore sends it and as the archive and the verification read it.
#include <optional>
#include <string>

// The whole file, or nothing when any step of reading it fails (missing, not a plain file,
// unreadable, no memory for it).
std::optional<std::string> ReadWholeFile(const std::string& name);
