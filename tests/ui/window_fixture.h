#pragma once
// A test case with the real window: the Qt operator drives the log, boxes and serial number
// dialog of the window under test; the transcript is kept; every COM port points at nothing and
// neither a device nor a working folder is remembered from an earlier case.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

#include "instrument.h"
#include "platform/qt/qt_operator.h"

class TForm1;

class WindowTest : public ::testing::Test {
 protected:
  WindowTest();
  void SetUp() override;
  void TearDown() override;

  static QString Log(const TForm1& form);
  // Runs the event loop until `done` holds; false if it did not within a generous limit.
  static bool RunLoopUntil(const std::function<bool()>& done);

  platform::QtOperator screen;
  std::ostringstream transcript;
};

inline constexpr char MissingDevice[] = "/nonexistent/tmv540-test-port";

// The window against a simulated instrument on COM1, in a working directory of its own for the
// backup files, on a clock slow enough for the instrument's replies to beat the read time-outs.
class SimulatorWindowTest : public WindowTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the instrument and points COM1 at it.
  static std::unique_ptr<sim::Instrument> StartInstrument(sim::Options options);

  std::filesystem::path workDir_;

 private:
  std::filesystem::path previousDir_;
};
