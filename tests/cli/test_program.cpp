// tmv540-update as the tests run it, never installed, so the shipped one cannot be made to run
// faster than the instrument: on simulated time against a simulated instrument that lives inside
// it ($TMV_SIMULATED_INSTRUMENT names its folder), or on a scaled clock ($TMV_TEST_TIME_SCALE)
// against an instrument on a pseudo-terminal, for what needs the real line and the real clock.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli.h"
#include "cli/cli_main.h"
#include "memory_file.h"
#include "platform/clock.h"
#include "program_instrument.h"
#include "testing/memory_line.h"
#include "testing/scaled_time.h"
#include "testing/simulated_time.h"

namespace fs = std::filesystem;
using namespace program_instrument;

namespace {

// The program with the instrument the folder describes, on simulated time; afterwards the folder
// holds what the test reads back.
int RunWithin(const fs::path& folder, int argc, char** argv) {
  std::vector<std::string> arguments = {"tmv540-sim", "--load", (folder / MemoryBefore).string()};
  std::ifstream options(folder / OptionsFile);
  for (std::string line; std::getline(options, line);) arguments.push_back(line);
  std::vector<char*> simArgv;
  simArgv.reserve(arguments.size());
  for (std::string& argument : arguments) simArgv.push_back(argument.data());
  sim::CommandLine commandLine;
  std::string error;
  if (!sim::ParseCommandLine(static_cast<int>(simArgv.size()), simArgv.data(), commandLine, error)) {
    std::fprintf(stderr, "the simulated instrument: %s\n", error.c_str());
    return 125;
  }

  // The operator is outside simulated time: when everything inside waits without a deadline, it
  // waits for a key or a signal, and time holds until one comes. So this thread, which reads them,
  // takes no part.
  platform::SimulatedTime time([](const std::string&) {});
  time.LeaveParty();
  platform::InstallTime(&time);
  int status = 0;
  {
    const auto instrument = sim::MemoryLine::Create(commandLine.options, time);
    instrument->Attach(Port);
    status = CliMain(argc, argv);
    if (!sim::SaveMemory(instrument->memory(), (folder / MemoryAfterFile).string(), error))
      std::fprintf(stderr, "the simulated instrument: %s\n", error.c_str());
    std::ofstream received(folder / ReceivedFile);
    for (const sim::Received& item : instrument->Received())
      received << Kinds[static_cast<int>(item.kind)] << (item.accepted ? '1' : '0') << ' ' << item.text << '\n';
  }
  platform::InstallTime(nullptr);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* folder = std::getenv(Variable)) return RunWithin(folder, argc, argv);
  if (const char* scale = std::getenv("TMV_TEST_TIME_SCALE")) platform::SetTimeScale(std::atof(scale));
  return CliMain(argc, argv);
}
