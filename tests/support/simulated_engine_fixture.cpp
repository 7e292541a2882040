#include "simulated_engine_fixture.h"

#include "engine/port_connection.h"

SimulatedBench::SimulatedBench(sim::Options options) : previous_(&platform::Time()) {
  platform::InstallTime(&time_);
  instrument_ = sim::MemoryLine::Create(std::move(options), time_);
  instrument_->Attach(SimulatedLineName);
}

SimulatedBench::~SimulatedBench() {
  // The line first: nothing of it may run on a clock that is gone.
  instrument_.reset();
  platform::InstallTime(previous_);
}

void SimulatedEngineTest::TearDown() {
  if (Worker) StopWorker();
  bench_.reset();
  EngineTest::TearDown();
}

sim::MemoryLine& SimulatedEngineTest::StartInstrument(sim::Options options) {
  bench_.reset();
  bench_ = std::make_unique<SimulatedBench>(std::move(options));
  return bench_->Instrument();
}
