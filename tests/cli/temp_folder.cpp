/*
 * Creates a uniquely named folder under the system temporary directory with mkdtemp, and deletes
 * it with its contents on destruction.
 */
#include "temp_folder.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tmv-cli-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so the pattern must be a writable buffer.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // The error_code overload stops a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}
