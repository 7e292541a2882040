#include "engine/progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "engine/protocol.h"
#include "firmware/firmware.h"
#include "platform/operator.h"

using namespace protocol;

namespace {

// Before the first backup in this directory the settings file is not there to measure: lines
// with a short value each.
constexpr std::uintmax_t NominalStateBytes = StateQueryCount * 20;
// The bar shows 100% only once the update has ended.
constexpr double AlmostDone = 0.999;

std::uintmax_t FileBytes(const char* name, std::uintmax_t nominal) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(name, error);
  return error ? nominal : size;
}

double LineMs(std::uintmax_t bytes) { return static_cast<double>(bytes) * ByteMs; }

std::size_t Row(UpdateStep step) { return static_cast<std::size_t>(step); }

std::string Label(const PlannedStep& row, int index) {
  std::string label(row.label);
  if (row.count > 1) label += " " + std::to_string(index) + " of " + std::to_string(row.count);
  return label;
}

}  // namespace

UpdatePlan PlanUpdate() {
  const std::uintmax_t stateBytes = FileBytes(StateFileName, NominalStateBytes);
  const double statePieces = static_cast<double>((stateBytes + StatePieceSize - 1) / StatePieceSize);
  const auto operatorTurn = [](std::string_view label, std::string_view instruction = {}) {
    return PlannedStep{label, 1, 0, instruction, true};
  };
  const auto program = [](std::string_view label, int count, double protocolMs) {
    return PlannedStep{label, count, protocolMs, {}, false};
  };
  // Each read that ends a reply waits out its time-out; the loader's answer to a file comes with
  // the first poll after the file. A write smaller than the driver's buffer returns at once: the
  // calibration file goes out while the operator reads the box, each piece of the settings while
  // the worker waits after it.
  return {
      program("Backup: identifying the TMV540", 1, 2.0 * ReadTimeout),
      operatorTurn("Backup: waiting for your answer"),
      program("Backup: calibration", 1, LineMs(sizeof(CalQueryList)) + ReadTimeout),
      program("Backup: settings", 1, StateStartWait),
      program("Backup: settings", StateQueryCount, LineMs(StateQueryLength) + StatePollWait + ReadTimeout),
      operatorTurn("Transfer: restart into the loader",
                   "Push the POWER button, then push it again while holding IG1 and DEGAS."),
      program("Transfer: file", FirmwareFileCount, LineMs(FirmwareFileSize) + ReadTimeout),
      program("Transfer: starting the new firmware", 1, IdnRetryWait + ReadTimeout),
      program("Restore: download date", 1, ReadTimeout),
      program("Restore: calibration", 1, CalRestoreWait),
      operatorTurn("Restore: switching the TMV540 on",
                   "Once the TMV540 has turned itself off, switch it on again with its POWER button."),
      program("Restore: settings", 1, StateRestoreWait),
      program("Restore: settings", 1, statePieces * std::max<double>(StatePieceWait, LineMs(StatePieceSize))),
      program("Closing the port", 1, StopGraceWait + FinishSettleWait),
  };
}

void UpdateProgress::Begin(UpdateStep step, int index, std::string_view instruction) {
  const auto now = platform::Clock::now();
  if (index_ > 0 && !plan_[Row(step_)].operatorTurn) {
    const double seconds = RunningSeconds(now);
    measured_[Row(step_)].seconds += seconds;
    ++measured_[Row(step_)].count;
    elapsed_ += seconds;
  }
  // A new step may follow a backup just written: its size is the restore's.
  if (step != step_) plan_ = PlanUpdate();
  step_ = step;
  index_ = index;
  share_ = 0;
  since_ = now;
  const PlannedStep& row = plan_[Row(step)];
  instruction_ = instruction.empty() ? row.instruction : instruction;
  Report(Label(row, index), SecondsLeft(now), now);
}

void UpdateProgress::Advance(double share) {
  const auto now = platform::Clock::now();
  share_ = std::clamp(share, 0.0, 1.0);
  Report(Label(plan_[Row(step_)], index_), SecondsLeft(now), now);
}

void UpdateProgress::End(bool finished) {
  if (finished) done_ = 1;
  ReportProgress({finished ? "Finished" : "Stopped", done_, 0, {}, 0});
}

double UpdateProgress::StepSeconds(UpdateStep step) const {
  const Measured& measured = measured_[Row(step)];
  if (measured.count > 0) return measured.seconds / measured.count;
  return plan_[Row(step)].protocolMs * platform::TimeScale() / 1000;
}

double UpdateProgress::RunningSeconds(platform::Clock::time_point now) const {
  if (index_ == 0 || plan_[Row(step_)].operatorTurn) return 0;
  return std::chrono::duration<double>(now - since_).count();
}

double UpdateProgress::SecondsLeft(platform::Clock::time_point now) const {
  const PlannedStep& row = plan_[Row(step_)];
  const double one = StepSeconds(step_);
  // A repetition that runs over its time holds the estimate rather than letting it fall below the
  // rest; one whose bytes lag behind keeps the share they still need.
  double left = std::max({one * (1 - share_), one - RunningSeconds(now), 0.0});
  left += std::max(row.count - index_, 0) * one;
  for (std::size_t next = Row(step_) + 1; next < UpdateStepCount; ++next)
    left += plan_[next].count * StepSeconds(static_cast<UpdateStep>(next));
  return left;
}

void UpdateProgress::Report(std::string step, double secondsLeft, platform::Clock::time_point now) {
  const double elapsed = elapsed_ + RunningSeconds(now);
  if (elapsed + secondsLeft > 0) done_ = std::max(done_, std::min(elapsed / (elapsed + secondsLeft), AlmostDone));
  ReportProgress({std::move(step), done_, static_cast<int>(std::ceil(secondsLeft)), instruction_, secondsLeft});
}
