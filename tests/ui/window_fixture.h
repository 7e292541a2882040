#pragma once
// A test case with the real window: the Qt operator drives the log, boxes and serial number
// dialog of the window under test; the transcript is kept; every COM port points at nothing,
// neither a device, a working folder nor an operator's name is remembered from an earlier case,
// and the case runs in a working directory of its own, so cases run side by side never share one.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "instrument.h"
#include "platform/qt/port_list.h"
#include "platform/qt/qt_operator.h"
#include "simulated_engine_fixture.h"
#include "testing/memory_line.h"

class TForm1;

class WindowTest : public ::testing::Test {
 protected:
  WindowTest();
  void SetUp() override;
  void TearDown() override;

  static QString Log(const TForm1& form);
  // Runs the window's events until `done` holds; false if it did not within a generous limit.
  // Between them the window waits as the program does, through the protocol's clock, so
  // simulated time moves on.
  static bool RunLoopUntil(const std::function<bool()>& done);

  platform::QtOperator screen;
  std::ostringstream transcript;
  std::filesystem::path workDir_;

 private:
  std::filesystem::path previousDir_;
};

inline constexpr char MissingDevice[] = "/nonexistent/tmv540-test-port";
// A system with no serial device of its own: the window's lister in tests that bring their own.
inline std::vector<SerialDevice> NoOtherDevices() { return {}; }

// The window against a simulated instrument on COM1, on simulated time.
class SimulatorWindowTest : public WindowTest {
 protected:
  void TearDown() override;

  // Simulated time, anew, with an instrument on the line COM1 leads to.
  sim::MemoryLine* StartInstrument(sim::Options options);
  // An instrument on a pseudo-terminal COM1 leads to, on the scaled real clock: for what runs while
  // a modal dialog's own event loop waits, which takes no part in simulated time. Its path is
  // RealLinePath().
  std::unique_ptr<sim::Instrument> StartRealLineInstrument(sim::Options options);
  std::string RealLinePath() const { return (workDir_ / "ttyTMV540").string(); }

 private:
  std::unique_ptr<SimulatedBench> bench_;
};
