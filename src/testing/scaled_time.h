#pragma once
// Real time that runs protocol time at a factor of its pace, for the simulator's --time-scale and
// the tests on a real line. The updater's programs always run on the real clock, so they never
// link it.
namespace platform {

// Installs real time running protocol time at `factor` times its pace: a wait of 100 ms lasts
// 5 ms at 0.05. 1 installs the real one itself.
void SetTimeScale(double factor);

}  // namespace platform
