// tmv540-update on the tests' scaled protocol clock ($TMV_TEST_TIME_SCALE): the tests' copy of
// the program, never installed, so the shipped one cannot be made to run faster than the
// instrument.
#include <cstdlib>

#include "cli/cli_main.h"
#include "platform/clock.h"

int main(int argc, char** argv) {
  if (const char* scale = std::getenv("TMV_TEST_TIME_SCALE")) platform::SetTimeScale(std::atof(scale));
  return CliMain(argc, argv);
}
