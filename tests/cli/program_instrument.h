#pragma once
// A simulated TMV540 that lives inside the terminal program the tests run, on simulated time and
// an in-memory line, so a whole run costs only the work it does and goes the same way every
// time. The test sets it up in a folder of its own (its memory, and tmv540-sim's own options);
// once the program has ended, the folder holds the memory it was left with and what it received.
#include <filesystem>
#include <string>
#include <vector>

#include "memory.h"
#include "received.h"

namespace program_instrument {

// The port the program opens it by.
inline constexpr char Port[] = "/dev/tmv540-simulated";
// Names the folder to the program.
inline constexpr char Variable[] = "TMV_SIMULATED_INSTRUMENT";

// What the folder holds: tmv540-sim's options one a line and the memory to start from; after the
// run, the memory it was left with and each item it received, a line each: its kind (one of
// Kinds), whether it was taken ("1" or "0"), a blank and its text (a command's has no line ends).
inline constexpr char OptionsFile[] = "options";
inline constexpr char MemoryBefore[] = "memory.json";
inline constexpr char MemoryAfterFile[] = "memory-after.json";
inline constexpr char ReceivedFile[] = "received";
inline constexpr char Kinds[] = "CFI";

// The test's side.
class Setup {
 public:
  // `arguments`: tmv540-sim's options besides its memory (--fault, --start, --auto-operator...).
  Setup(std::filesystem::path folder, const sim::Memory& memory, const std::vector<std::string>& arguments);

  const std::filesystem::path& Folder() const { return folder_; }
  // After the run.
  sim::Memory MemoryAfter() const;
  std::vector<sim::Received> Received() const;

 private:
  std::filesystem::path folder_;
};

}  // namespace program_instrument
