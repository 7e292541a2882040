#include "engine/progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "engine/Update_unit2.h"
#include "engine/held_backup.h"
#include "firmware/firmware.h"
#include "platform/operator.h"
#include "protocol/protocol.h"

using namespace protocol;

namespace tmv {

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

// The settings a backup holds: one a line.
int FileLines(const char* name, int nominal) {
  // Only a plain file: a directory of that name opens, then fails its first read.
  std::error_code error;
  if (!std::filesystem::is_regular_file(name, error)) return nominal;
  std::ifstream in(name, std::ios::binary);
  if (!in) return nominal;
  return static_cast<int>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

double Seconds(platform::Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// A fixed wait.
double Wait(unsigned ms) { return Seconds(platform::Scaled(std::chrono::milliseconds(ms))); }

// A read that waits out its time-out, as every read does that ends a reply.
double QuietRead() { return Wait(ReadTimeout); }

// The bytes' time on the line, which the protocol clock paces too.
double SecondsOnTheLine(std::uintmax_t bytes) {
  return static_cast<double>(bytes) * ByteMs * platform::TimeScale() / 1000;
}

std::size_t Row(UpdateStep step) { return static_cast<std::size_t>(step); }

// Where `step` stands in the plan of `operation`: a restore backs the instrument up only once its
// question is answered, late in its plan, with the backup's own steps.
UpdateStep Placed(Operation operation, UpdateStep step) {
  if (operation != Operation::Restore) return step;
  switch (step) {
    case UpdateStep::Calibration:
      return UpdateStep::BeforeRestoreCalibration;
    case UpdateStep::SettingsStart:
      return UpdateStep::BeforeRestoreSettingsStart;
    case UpdateStep::Settings:
      return UpdateStep::BeforeRestoreSettings;
    default:
      return step;
  }
}

std::string Label(const PlannedStep& row, int index) {
  std::string label(row.label);
  if (row.count > 1) {
    label += ' ';
    label += std::to_string(index) + " of " + std::to_string(row.count);
  }
  return label;
}

}  // namespace

UpdatePlan PlanFor(Operation operation, bool calibrationRestored) {
  // The settings this update sends back once their backup is taken; before, the last ones
  // backed up here.
  const bool held = !UpdateBackup.state.empty();
  const std::uintmax_t stateBytes = held ? UpdateBackup.state.size() : FileBytes(StateFileName, NominalStateBytes);
  // Whole pieces: the last, short one is a piece too.
  const double statePieces = std::ceil(static_cast<double>(stateBytes) / StatePieceSize);
  const int settingsLines =
      held ? static_cast<int>(std::count(UpdateBackup.state.begin(), UpdateBackup.state.end(), '\n'))
           : FileLines(StateFileName, StateQueryCount);
  const bool update = operation == Operation::Update;
  const bool backup = update || operation == Operation::Backup;
  const bool restore = update || operation == Operation::Restore;
  const bool preview = operation == Operation::Restore;
  const bool calibrationBack = update || (preview && calibrationRestored);
  const bool checkCalibration = calibrationBack || operation == Operation::Compare;
  const int settingsToCheck =
      (update && !VerifySettings) || !(restore || operation == Operation::Compare) ? 0 : settingsLines;
  const auto operatorTurn = [](std::string_view label, bool taken, std::string_view instruction = {}) {
    return PlannedStep{label, taken ? 1 : 0, 0, instruction, true};
  };
  const auto program = [](std::string_view label, int count, double seconds) {
    return PlannedStep{label, count, seconds, {}, false};
  };
  const auto once = [](bool taken) { return taken ? 1 : 0; };
  // Each operation's steps carry its own name; the identification asks for the serial number too
  // when it is not followed by the calibration backup, which does.
  const std::string_view name = update                             ? "Backup"
                                : operation == Operation::Identify ? "Identify"
                                : operation == Operation::Backup   ? "Backup"
                                : operation == Operation::Compare  ? "Compare"
                                                                   : "Restore";
  const double identify = (backup ? 2 : 3) * QuietRead();
  const double calibrationBackup = SecondsOnTheLine(sizeof(CalQueryList)) + QuietRead();
  const double stateQuery = SecondsOnTheLine(StateQueryLength) + Wait(StatePollWait) + QuietRead();
  // A drain, the serial number, the burst's closing quiet read and the one after "$dia 0".
  const double calibrationCheck = SecondsOnTheLine(sizeof(CalQueryList)) + 4 * QuietRead();
  // The loader's answer to a file comes with the first poll after it. A write smaller than the
  // driver's buffer returns at once: the calibration file goes out while the operator reads the
  // box, each piece of the settings while the worker waits after it.
  return {
      program(name == "Backup"     ? "Backup: identifying the TMV540"
              : name == "Identify" ? "Identify: asking the TMV540"
              : name == "Compare"  ? "Compare: identifying the TMV540"
                                   : "Restore: identifying the TMV540",
              1, identify),
      operatorTurn("Backup: waiting for your answer", update),
      program("Backup: calibration", once(backup), calibrationBackup),
      program("Backup: settings", once(backup), Wait(StateStartWait)),
      program("Backup: settings", backup ? StateQueryCount : 0, stateQuery),
      operatorTurn("Transfer: restart into the loader", update,
                   "Push the POWER button, then push it again while holding IG1 and DEGAS."),
      program("Transfer: file", update ? FirmwareFileCount : 0, SecondsOnTheLine(FirmwareFileSize) + QuietRead()),
      program("Transfer: starting the new firmware", once(update), Wait(IdnRetryWait) + QuietRead()),
      program("Restore: download date", once(update), QuietRead()),
      program("Restore: comparing the calibration", once(preview && calibrationRestored), calibrationCheck),
      program("Restore: comparing the settings", preview ? settingsLines : 0, stateQuery),
      operatorTurn("Restore: waiting for your answer", preview),
      program("Restore: backing up the calibration", once(preview), calibrationBackup),
      program("Restore: backing up the settings", once(preview), Wait(StateStartWait)),
      program("Restore: backing up the settings", preview ? StateQueryCount : 0, stateQuery),
      program("Restore: calibration", once(calibrationBack), Wait(CalRestoreWait)),
      operatorTurn("Restore: switching the TMV540 on", calibrationBack,
                   "Once the TMV540 has turned itself off, switch it on again with its POWER button."),
      program("Restore: settings", once(restore), Wait(StateRestoreWait)),
      program("Restore: settings", once(restore),
              statePieces * std::max(Wait(StatePieceWait), SecondsOnTheLine(StatePieceSize))),
      program(name == "Compare" ? "Compare: calibration" : "Verify: calibration", once(checkCalibration),
              calibrationCheck),
      program(name == "Compare" ? "Compare: settings" : "Verify: settings", settingsToCheck, stateQuery),
      program("Closing the port", 1, Wait(StopGraceWait) + Wait(FinishSettleWait)),
  };
}

void UpdateProgress::Begin(UpdateStep begun, int index, std::string_view instruction) {
  const UpdateStep step = Placed(operation_, begun);
  const auto now = platform::Clock::now();
  if (index_ > 0 && !plan_[Row(step_)].operatorTurn) {
    const double seconds = RunningSeconds(now);
    measured_[Row(step_)].seconds += seconds;
    ++measured_[Row(step_)].count;
    elapsed_ += seconds;
  }
  // A new step may follow a backup just written: its size is the restore's.
  if (step != step_) plan_ = PlanFor(operation_, calibrationRestored_);
  step_ = step;
  workBegun_ = workBegun_ || (step > UpdateStep::Confirm && step != UpdateStep::Closing);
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

void UpdateProgress::End(bool throughToTheEnd, std::string_view ending) {
  // An update that ended before its work began (a refusal, a cancelled question) leaves nothing
  // part-way to show.
  if (!throughToTheEnd && !workBegun_) {
    ReportProgress({});
    return;
  }
  if (throughToTheEnd) done_ = 1;
  const std::string ended(ending);
  ReportProgress({ended, ended, done_, 0, {}, 0});
}

double UpdateProgress::StepSeconds(UpdateStep step) const {
  const Measured& measured = measured_[Row(step)];
  if (measured.count > 0) return measured.seconds / measured.count;
  return plan_[Row(step)].seconds;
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
  // Every label names its stage before its colon: "Backup: settings 113 of 226".
  std::string stage = step.substr(0, step.find(':'));
  ReportProgress(
      {std::move(stage), std::move(step), done_, static_cast<int>(std::ceil(secondsLeft)), instruction_, secondsLeft});
}

}  // namespace tmv
