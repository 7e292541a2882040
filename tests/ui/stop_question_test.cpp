// Stopping an update from the window, by closing it or picking the port again: the operator is
// asked in a box that says what stopping means at that stage, and Yes stops the update as a
// stop always has. (No, at every stage, is the end-to-end tests' part: the update goes on.)
#include <gtest/gtest.h>

#include <fstream>

#include "case_name.h"
#include "engine/Update_unit2.h"
#include "engine/port_connection.h"
#include "instrument.h"
#include "modal_answerer.h"
#include "ui/Update_unit1.h"
#include "window_fixture.h"

namespace {

struct StopCase {
  const char* name;
  sim::Power start;  // Off: left so by a broken-off upload, the update goes straight to the transfer
  UpdateStage stage;
  bool byClosing;           // else by picking the port again
  const char* meaningPart;  // what the box says stopping means now
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopQuestionTest : public SimulatorWindowTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopQuestionTest, YesStopsTheUpdate) {
  // Backup files of an earlier attempt, for a restore to go on with.
  std::ofstream("tmv-cal.txt", std::ios::binary) << "$dia 1\r\nSNUM 12345\r\n$sef\r\n";
  std::ofstream("tmv-ste.txt", std::ios::binary) << "GPMU    TORR\r\n";
  sim::Options options;
  options.device.start = GetParam().start;
  // A stop races the work it stops: on the real line and clock.
  auto instrument = StartRealLineInstrument(options);
  // Yes to stopping; the new run's first question, after a pick, gets No.
  int handshakes = 0;
  ModalAnswerer answerer([&](QWidget* modal) {
    const QString caption = modal->windowTitle();
    if (caption == "Stop the update?") return ModalAnswerer::Click(0)(modal);
    const bool handshake = caption == "Erase TMV540 Firmware?" || caption == "Aborted upload?";
    ModalAnswerer::Press(handshake && ++handshakes > 1 ? Qt::Key_Escape : Qt::Key_Return)(modal);
  });
  TForm1 form;
  form.show();
  form.N11->trigger();
  // As the log asks after a broken-off upload: power on into the loader.
  bool restarted = false;
  ASSERT_TRUE(RunLoopUntil([&] {
    if (!restarted && Log(form).contains("Unplug the TMV540")) {
      instrument->PressPowerWithIg1Degas();
      restarted = true;
    }
    return Stage == GetParam().stage;
  })) << Log(form).toStdString();
  const std::size_t boxesBefore = answerer.Windows().size();

  if (GetParam().byClosing) {
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(Worker, nullptr);
    EXPECT_EQ(PortHandle, INVALID_HANDLE_VALUE);
  } else {
    form.N11->trigger();
    EXPECT_EQ(Log(form).count("Using COM1..."), 2) << Log(form).toStdString();
    EXPECT_TRUE(RunLoopUntil([] { return Worker == nullptr; }));
    EXPECT_EQ(handshakes, 2) << "the new run begins with its own handshake";
  }
  ASSERT_GT(answerer.Windows().size(), boxesBefore);
  const ModalAnswerer::Seen& box = answerer.Windows()[boxesBefore];
  EXPECT_EQ(box.caption, "Stop the update?");
  EXPECT_EQ(box.buttons, QStringList({"Yes", "No"}));
  EXPECT_EQ(box.icon, QMessageBox::Warning);
  EXPECT_TRUE(box.text.contains(GetParam().meaningPart)) << box.text.toStdString();
  EXPECT_FALSE(screen.Ended());
}

INSTANTIATE_TEST_SUITE_P(
    Stages, StopQuestionTest,
    ::testing::Values(
        StopCase{"ClosingInTheBackup", sim::Power::Running, UpdateStage::Backup, true, "not been touched"},
        StopCase{"PickingInTheBackup", sim::Power::Running, UpdateStage::Backup, false, "not been touched"},
        StopCase{"ClosingInTheTransfer", sim::Power::Off, UpdateStage::Transfer, true, "\"Aborted upload?\""},
        StopCase{"PickingInTheTransfer", sim::Power::Off, UpdateStage::Transfer, false, "\"Aborted upload?\""},
        StopCase{"ClosingInTheRestore", sim::Power::Off, UpdateStage::Restore, true, "tmv-cal.txt"},
        StopCase{"PickingInTheRestore", sim::Power::Off, UpdateStage::Restore, false, "tmv-cal.txt"}),
    CaseName());

}  // namespace
