#pragma once
// What a test compares before and after a run, to see that nothing it was not to touch changed.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

inline std::string FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every entry under `folder` (links as links, not followed), with the bytes of each file.
inline std::map<std::string, std::string> FolderContents(const std::filesystem::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    entries[entry.path().string()] = entry.is_symlink() ? "-> " + std::filesystem::read_symlink(entry.path()).string()
                                     : entry.is_regular_file() ? FileBytes(entry.path())
                                                               : "(folder)";
  return entries;
}
