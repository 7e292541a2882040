#pragma once
// Engine tests on simulated time: the worker, the operator's requests and the simulated
// instrument all wait on one simulated clock, the instrument on an in-memory line that COM1
// leads to. A whole update then costs only the time its work takes, and runs the same way every
// time.
#include <memory>

#include "engine_fixture.h"
#include "testing/memory_line.h"
#include "testing/simulated_time.h"

// The device COM1 leads to.
inline constexpr const char* SimulatedLineName = "/dev/tmv540-in-memory";

// One run's simulated time and the instrument on it: a fresh clock, its wall clock at its fixed
// date, installed while this lives, and the clock before it afterwards. The constructing thread is
// the UI thread.
class SimulatedBench {
 public:
  explicit SimulatedBench(sim::Options options);
  ~SimulatedBench();
  SimulatedBench(const SimulatedBench&) = delete;
  SimulatedBench& operator=(const SimulatedBench&) = delete;

  sim::MemoryLine& Instrument() { return *instrument_; }

 private:
  platform::TimeSource* previous_;
  platform::SimulatedTime time_;
  std::shared_ptr<sim::MemoryLine> instrument_;
};

class SimulatedEngineTest : public EngineTest {
 protected:
  // Ends any worker while its clock still runs.
  void TearDown() override;

  // Simulated time, anew, with an instrument holding `options` on the line COM1 leads to.
  sim::MemoryLine& StartInstrument(sim::Options options = {});
  // Picks COM1, as the operator does, and serves the worker until it has ended.
  void RunUpdate() { EngineTest::RunUpdate(SimulatedLineName); }

 private:
  std::unique_ptr<SimulatedBench> bench_;
};
