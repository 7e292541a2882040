/*
 * Runs one whole update on simulated time, with a scripted operator confirming the erase and
 * upload-complete boxes and the instrument's automatic operator at its panel. It hands back the
 * engine's result with the simulated and CPU time the update took.
 */
#include "bench_update.h"

#include <ctime>

#include "engine/Update_unit2.h"
#include "engine/port_connection.h"
#include "platform/ui_thread.h"
#include "scripted_operator.h"
#include "simulated_engine_fixture.h"

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  // Counts the CPU time of every thread in the process, not only this one.
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

BenchedUpdate BenchWholeUpdate() {
  ResetProgressState();
  ScriptedOperator op;
  op.Answer(platform::Question::EraseFirmware, IDOK);
  op.Answer(platform::Question::UploadComplete, IDOK);
  sim::Options options;
  options.auto_operator = true;
  SimulatedBench bench(options);

  BenchedUpdate run;
  const double cpuBefore = CpuSeconds();
  const platform::Clock::time_point start = platform::Clock::now();
  // The receiver is set before the port opens so that no result is missed, and cleared afterwards
  // because it refers to this frame's `run`.
  Requested.whenEnded = [&run](const tmv::RunResult& result) { run.result = result; };
  OpenPort();
  // This thread serves the worker's UI requests until the worker is gone.
  platform::ServeUiRequestsUntil([] { return Worker == nullptr; });
  Requested.whenEnded = {};
  run.simulated = platform::Clock::now() - start;
  run.cpuSeconds = CpuSeconds() - cpuBefore;
  return run;
}
