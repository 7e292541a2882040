/*
 * Setup writes the simulated instrument's starting memory and its option lines into a folder of
 * its own when built; after the program has run, MemoryAfter and Received read back what the
 * simulator left there. A failed save or load is reported through EXPECT_TRUE, so the test is
 * marked failed but goes on with whatever was read.
 */
#include "program_instrument.h"

#include <gtest/gtest.h>

#include <fstream>

#include "memory_file.h"

namespace fs = std::filesystem;

namespace program_instrument {
Setup::Setup(fs::path folder, const sim::Memory& memory, const std::vector<std::string>& arguments)
    : folder_(std::move(folder)) {
  fs::create_directories(folder_);
  std::string error;
  EXPECT_TRUE(sim::SaveMemory(memory, (folder_ / MemoryBefore).string(), error)) << error;
  std::ofstream options(folder_ / OptionsFile);
  for (const std::string& argument : arguments) options << argument << '\n';
}

sim::Memory Setup::MemoryAfter() const {
  sim::Memory memory;
  std::string error;
  EXPECT_TRUE(sim::LoadMemory((folder_ / MemoryAfterFile).string(), memory, error)) << error;
  return memory;
}

std::vector<sim::Received> Setup::Received() const {
  std::vector<sim::Received> items;
  std::ifstream in(folder_ / ReceivedFile);
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 3) continue;
    sim::Received item;
    // The kind is the position of the line's first character in Kinds, so 'C' gives 0 and 'I'
    // gives 2.
    item.kind = static_cast<sim::Received::Kind>(std::string_view(Kinds).find(line[0]));
    item.accepted = line[1] == '1';
    // The text starts after the kind, the flag and the blank: "C1 abc" gives "abc"; raw gets the
    // same text.
    item.text = line.substr(3);
    item.raw = item.text;
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace program_instrument
