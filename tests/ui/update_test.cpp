// An update through the window: the worker's log lines, boxes and the serial number dialog reach
// the operator through the Qt event loop, against the simulated instrument.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>

#include "engine/port_connection.h"
#include "modal_answerer.h"
#include "testing/memory_line.h"
#include "ui/Unit2.h"
#include "ui/Update_unit1.h"
#include "ui/status_strip.h"
#include "ui/window_settings.h"
#include "window_fixture.h"

namespace {

using UpdateTest = SimulatorWindowTest;

// An instrument whose own serial number is invalid: a leading 0 marks it so.
sim::Options InvalidSerialNumber() {
  sim::Options options;
  options.memory.serial_number = "01234";
  return options;
}

// Closing the window while the update runs asks "Stop the update?", and Yes must stop the worker
// and close the port before close() returns.
TEST_F(UpdateTest, InvalidSerialNumberIsAskedForAndClosingStopsTheUpdate) {
  auto instrument = StartInstrument(InvalidSerialNumber());
  QString answered;
  ModalAnswerer answerer([&](QWidget* modal) {
    if (modal->windowTitle() == "Serial Number Entry") {
      // Read while the dialog is still up: its label must name the rejected number 01234, so the
      // operator sees what is being replaced.
      answered = SnDialog->Label4->text();
      ModalAnswerer::EnterInLineEdit("54321")(modal);
    } else if (modal->windowTitle() == "Stop the update?") {
      // Click(0) presses the first button, Yes, so the close below stops the update.
      ModalAnswerer::Click(0)(modal);
    } else {
      // Return takes the default on every other box and lets the update go on.
      ModalAnswerer::Press(Qt::Key_Return)(modal);
    }
  });
  TForm1 form;
  SnDialog = new TSnDialog(&form);
  form.show();
  form.N11->trigger();
  // Triggering starts the worker at once, before any event has been run.
  ASSERT_NE(Worker, nullptr);
  // Storing state comes after the serial number was entered and written, so the form is closed
  // mid-update.
  ASSERT_TRUE(RunLoopUntil([&] { return Log(form).contains("Now storing TMV540 state"); })) << Log(form).toStdString();

  QStringList captions;
  for (const auto& window : answerer.Windows()) captions << window.caption;
  // Exactly these boxes, in this order: the stop question only comes with the close below.
  EXPECT_EQ(captions, QStringList({"Update TMV540 firmware?", "Prepare your system", "Erase TMV540 Firmware?",
                                   "Serial Number Entry"}));
  EXPECT_TRUE(answered.contains("01234")) << answered.toStdString();
  EXPECT_TRUE(Log(form).contains("Calibration written.")) << Log(form).toStdString();
  // The typed number reached the instrument's memory, not just the log.
  EXPECT_EQ(instrument->memory().serial_number, "54321");

  EXPECT_TRUE(form.close());
  EXPECT_EQ(Worker, nullptr);
  // The port handle is released as well as the worker, so a stop leaves the line free.
  EXPECT_EQ(PortHandle, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(screen.Ended());
}

TEST_F(UpdateTest, EscapeOnTheSerialNumberDialogCancelsAndWritesNothing) {
  auto instrument = StartInstrument(InvalidSerialNumber());
  ModalAnswerer answerer([](QWidget* modal) {
    // A number typed in first shows that Escape throws the entry away rather than accepting what
    // is in the field.
    if (modal->windowTitle() == "Serial Number Entry") modal->findChild<QLineEdit*>()->setText("01234");
    ModalAnswerer::Press(modal->windowTitle() == "Serial Number Entry" ? Qt::Key_Escape : Qt::Key_Return)(modal);
  });
  TForm1 form;
  SnDialog = new TSnDialog(&form);
  form.show();
  form.N11->trigger();
  // Cancelling ends the update by itself, so no close is needed.
  ASSERT_TRUE(RunLoopUntil([] { return Worker == nullptr; })) << Log(form).toStdString();

  EXPECT_TRUE(Log(form).contains("Update Canceled.")) << Log(form).toStdString();
  EXPECT_EQ(instrument->memory().serial_number, "01234");
  // Checks the line, not just the memory: no SNUM command went out at all.
  for (const sim::Received& item : instrument->Received()) EXPECT_FALSE(item.text.starts_with("SNUM")) << item.text;
}

// A mistyped or missing device is an everyday slip: the operator is told and picks again, without
// starting the program again.
TEST_F(UpdateTest, APortPickedAfterOneThatCannotBeOpenedOpens) {
  StartInstrument(sim::Options{});
  // No to erasing the firmware ends the update once the port has opened.
  ModalAnswerer answerer([](QWidget* modal) {
    ModalAnswerer::Press(modal->windowTitle() == "Erase TMV540 Firmware?" ? Qt::Key_Escape : Qt::Key_Return)(modal);
  });
  TForm1 form;
  SnDialog = new TSnDialog(&form);
  form.show();
  // This first pick fails: its box is "Port not opened" and no worker is left behind.
  form.N21->trigger();
  EXPECT_EQ(Worker, nullptr);
  form.N11->trigger();
  ASSERT_NE(Worker, nullptr);
  ASSERT_TRUE(RunLoopUntil([] { return Worker == nullptr; })) << Log(form).toStdString();

  QStringList captions;
  for (const auto& window : answerer.Windows()) captions << window.caption;
  // The second pick goes straight to the erase question, without the two opening boxes again.
  EXPECT_EQ(captions, QStringList({"Update TMV540 firmware?", "Prepare your system", "Port not opened",
                                   "Erase TMV540 Firmware?"}));
  EXPECT_TRUE(Log(form).contains(QString::fromStdString("Opened " + std::string(SimulatedLineName))))
      << Log(form).toStdString();
  EXPECT_FALSE(screen.Ended());
  // Only the port that opened is remembered, not the one that failed.
  EXPECT_EQ(LastDevice(), std::string(SimulatedLineName));
}

TEST_F(UpdateTest, StripUnderTheLogFollowsTheRunningUpdate) {
  StartInstrument(sim::Options{});
  ModalAnswerer answerer([](QWidget* modal) {
    if (modal->windowTitle() == "Stop the update?")
      ModalAnswerer::Click(0)(modal);
    else
      ModalAnswerer::Press(Qt::Key_Return)(modal);
  });
  TForm1 form;
  SnDialog = new TSnDialog(&form);
  form.show();
  // The bar is empty before any update starts.
  EXPECT_EQ(form.Strip1->Bar->value(), 0);
  form.N11->trigger();
  // The third of 226 settings lies well inside the backup; by then the bar must have moved and a
  // time left be shown.
  ASSERT_TRUE(RunLoopUntil([&] { return form.Strip1->Step->text() == "Backup: settings 3 of 226"; }))
      << form.Strip1->Step->text().toStdString();

  EXPECT_GT(form.Strip1->Bar->value(), 0);
  EXPECT_TRUE(form.Strip1->TimeLeft->text().endsWith(" left")) << form.Strip1->TimeLeft->text().toStdString();
  // The strip sits below the log: its top is under the log's bottom edge.
  EXPECT_GT(form.Strip1->geometry().top(), form.Memo1->geometry().bottom());
  EXPECT_TRUE(form.close());
}

}  // namespace
