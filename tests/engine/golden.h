#pragma once
// The golden files of the engine tests, read back into the bytes they stand for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

// A golden file of tests/engine/golden. They are kept escaped so every line end and NUL can be
// read and reviewed: \r, \n, \t, \0, \\ and \xHH stand for their bytes, the file's own line
// breaks are not content, and lines beginning with "#" are notes.
inline std::string Golden(const std::string& name) {
  std::ifstream in(std::filesystem::path(TMV_ENGINE_GOLDEN_DIR) / name, std::ios::binary);
  EXPECT_TRUE(in) << "missing golden file " << name;
  std::string content, line;
  while (std::getline(in, line)) {
    if (line.starts_with('#')) continue;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '\\' || i + 1 == line.size()) {
        content += line[i];
        continue;
      }
      switch (line[++i]) {
        case 'r':
          content += '\r';
          break;
        case 'n':
          content += '\n';
          break;
        case 't':
          content += '\t';
          break;
        case '0':
          content += '\0';
          break;
        case 'x':
          content += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
          i += 2;
          break;
        default:
          content += line[i];
      }
    }
  }
  return content;
}
