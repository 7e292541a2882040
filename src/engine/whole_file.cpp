#include "engine/whole_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>

std::optional<std::string> ReadWholeFile(const std::string& name) {
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return std::nullopt;
  std::optional<std::string> content;
  // Only a plain file opens as one: a directory of that name would report an endless size.
  struct stat info {};
  const bool plainFile = fstat(fileno(f), &info) == 0 && S_ISREG(info.st_mode);
  if (plainFile && std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size >= 0 && std::fseek(f, 0, SEEK_SET) == 0) {
      // No memory for the file is one more way of not reading it whole.
      try {
        std::string buffer(static_cast<std::size_t>(size), '\0');
        buffer.resize(std::fread(buffer.data(), 1, buffer.size(), f));
        if (!std::ferror(f)) content = std::move(buffer);
      } catch (const std::exception&) {
      }
    }
  }
  if (std::fclose(f) != 0) content.reset();
  return content;
}
