#pragma once
// A whole update on simulated time as the benchmarks run it: the boxes answered as an operator
// would, the instrument's automatic operator at its front panel, and the process's CPU time.
#include <chrono>

#include "engine/run_result.h"

// The process's CPU time so far, in seconds.
double CpuSeconds();

struct BenchedUpdate {
  tmv::RunResult result;  // as the engine handed it over
  double cpuSeconds = 0;
  std::chrono::duration<double> simulated{};  // the update's simulated time
};

// Runs one whole update on the port PortName names (COM1 leading to the simulated line), in the
// current directory, on simulated time of its own.
BenchedUpdate BenchWholeUpdate();
