#pragma once
// Where an update stands and how long the rest will take. The estimate starts from the protocol's
// own durations (its fixed waits, read time-outs and the bytes' time on the line), and each kind
// of step is corrected by what its repetitions have really taken so far. Time that the operator
// takes (a box, the front panel) is not the program's: it stops the clock, and the strip shows
// the instruction instead. Every change goes to the operator through ReportProgress().
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "engine/operation.h"
#include "platform/clock.h"

namespace tmv {

// The steps of an update in the order they come. To add one, add it here and give it its row in
// the plan (progress.cpp), then begin it from the phase that carries it out.
enum class UpdateStep {
  Identify,
  Confirm,  // the operator's turn: the confirmation box, the serial number dialog
  Calibration,
  SettingsStart,
  Settings,
  LoaderRestart,  // the operator's turn: the instrument is restarted into its loader
  Firmware,
  FirmwareStart,
  DownloadDate,
  PreviewCalibration,  // a restore of its own compares the instrument with the backup first
  PreviewSettings,
  RestoreConfirm,            // the operator's turn: the restore's question
  BeforeRestoreCalibration,  // then it backs the instrument up as it is, before it sends anything
  BeforeRestoreSettingsStart,
  BeforeRestoreSettings,
  CalibrationRestore,
  SwitchOn,  // the operator's turn: the instrument is switched on again
  SettingsRestoreStart,
  SettingsRestore,
  CheckCalibration,  // the serial number and calibration read back and compared with the backup
  CheckSettings,     // each setting of the backup read back, unless switched off
  Closing,
};
inline constexpr std::size_t UpdateStepCount = static_cast<std::size_t>(UpdateStep::Closing) + 1;

// One step of the plan: what the strip calls it, how often it comes, and the program's time for
// one repetition in real seconds. The operator's turns take none of the program's time.
struct PlannedStep {
  std::string_view label;
  int count;
  double seconds;
  std::string_view instruction;  // set for the operator's turns at the instrument
  bool operatorTurn;
};

using UpdatePlan = std::array<PlannedStep, UpdateStepCount>;

// The plan of an operation, the whole update's steps with those it does not take left out
// (counted 0); `calibrationRestored` when a restore sends the calibration back too. The settings
// restore and check take the size of the held backup, or before it is taken, of the last one on
// disk.
UpdatePlan PlanFor(Operation operation, bool calibrationRestored);

class UpdateProgress {
 public:
  explicit UpdateProgress(Operation operation) : operation_(operation) {}
  // A restore of its own: whether the calibration goes back, once that is known.
  void PlanCalibrationRestore(bool restored) { calibrationRestored_ = restored; }
  // The worker is at repetition `index` (from 1) of `step`. `instruction`, when given, replaces
  // the plan's for an operator's turn. A restore's backup steps are its own, after its question.
  void Begin(UpdateStep step, int index = 1, std::string_view instruction = {});
  // Share of the current repetition done, 0 to 1: a firmware file's bytes, the settings' pieces.
  void Advance(double share);
  // The update has ended: `throughToTheEnd` when it went through to its last step, and
  // `ending` says how ("Finished", "Stopped").
  void End(bool throughToTheEnd, std::string_view ending);

 private:
  struct Measured {
    double seconds = 0;
    int count = 0;
  };

  // Real seconds of one repetition of `step`: as measured so far, else as planned.
  double StepSeconds(UpdateStep step) const;
  double RunningSeconds(platform::Clock::time_point now) const;
  double SecondsLeft(platform::Clock::time_point now) const;
  void Report(std::string step, double secondsLeft, platform::Clock::time_point now);

  Operation operation_;
  bool calibrationRestored_ = true;
  UpdatePlan plan_ = PlanFor(operation_, calibrationRestored_);
  std::array<Measured, UpdateStepCount> measured_{};
  UpdateStep step_ = UpdateStep::Identify;
  int index_ = 0;  // 0: no step begun yet
  double share_ = 0;
  std::string instruction_;
  platform::Clock::time_point since_ = platform::Clock::now();
  double elapsed_ = 0;  // the program's seconds in repetitions already over
  double done_ = 0;
  bool workBegun_ = false;  // a step past the identification and the operator's confirmation
};

}  // namespace tmv
