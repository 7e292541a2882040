/*
 * Gives every window case a clean start: SetUp installs the Qt operator and transcript, points the
 * four TMV540_COM variables at MissingDevice, forgets the remembered device, folder and operator
 * name, and moves into a fresh temporary directory. TearDown stops any leftover worker, detaches
 * the transcript, then returns to the previous directory and deletes that one. SimulatorWindowTest
 * adds an instrument, either a SimulatedBench on simulated time or a sim::Instrument on a
 * pseudo-terminal, each repointing TMV540_COM1 at its line.
 */
#include "window_fixture.h"

#include <stdlib.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <algorithm>
#include <chrono>

#include "engine/Update_unit2.h"
#include "engine/port_connection.h"
#include "engine_fixture.h"
#include "platform/clock.h"
#include "platform/ui_thread.h"
#include "ui/Unit2.h"
#include "ui/Update_unit1.h"
#include "ui/window_settings.h"

WindowTest::WindowTest() : screen(WindowWidgets()) {}

void WindowTest::SetUp() {
  ResetProgressState();
  platform::InstallOperator(&screen);
  platform::SetTranscript(&transcript);
  for (const char* port : {"TMV540_COM1", "TMV540_COM2", "TMV540_COM3", "TMV540_COM4"}) setenv(port, MissingDevice, 1);
  RememberDevice("");
  ChooseWorkingFolder("");
  ChooseOperatorName("");
  previousDir_ = std::filesystem::current_path();
  std::string pattern = (std::filesystem::temp_directory_path() / "tmv-ui-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, hence the writable buffer.
  workDir_ = mkdtemp(pattern.data());
  std::filesystem::current_path(workDir_);
}

void WindowTest::TearDown() {
  // A case that failed half-way leaves no worker behind for the next one.
  if (Worker) StopWorker();
  platform::SetTranscript(nullptr);
  std::filesystem::current_path(previousDir_);
  std::filesystem::remove_all(workDir_);
}

QString WindowTest::Log(const TForm1& form) { return form.Memo1->toPlainText(); }

bool WindowTest::RunLoopUntil(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < until) {
    QCoreApplication::processEvents();
    platform::UiSleep(10);
  }
  // Asked once more after the deadline, so a condition met in the last round still counts.
  return done();
}

void SimulatorWindowTest::TearDown() {
  WindowTest::TearDown();
  // The bench goes only after the base TearDown has stopped any worker that may still use its
  // line.
  bench_.reset();
}

sim::MemoryLine* SimulatorWindowTest::StartInstrument(sim::Options options) {
  bench_.reset();
  bench_ = std::make_unique<SimulatedBench>(std::move(options));
  setenv("TMV540_COM1", SimulatedLineName, 1);
  return &bench_->Instrument();
}

std::unique_ptr<sim::Instrument> SimulatorWindowTest::StartRealLineInstrument(sim::Options options) {
  options.link_path = RealLinePath();
  auto instrument = std::make_unique<sim::Instrument>(std::move(options));
  std::string error;
  EXPECT_TRUE(instrument->Start(error)) << error;
  setenv("TMV540_COM1", RealLinePath().c_str(), 1);
  return instrument;
}
