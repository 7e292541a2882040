#pragma once
// The main window: the log that every part of the program reports to, the strip under it that
// shows where an update or operation stands, the menu from which the operator picks the serial
// port for an update, and the Instrument menu for the pieces of an update on their own
// (instrument_menu.cpp). Its creation asks the two start-up questions and enters the working
// folder.
#include <QMainWindow>
#include <functional>
#include <string>
#include <vector>

#include "engine/operation.h"
#include "engine/run_result.h"
#include "platform/operator.h"
#include "platform/qt/port_list.h"
#include "platform/qt/qt_operator.h"

class QAction;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class RunTranscripts;
class StatusStrip;

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  // What the port menu lists below the numbered ports; asked again each time the menu opens.
  using DeviceLister = std::function<std::vector<SerialDevice>()>;

  explicit TForm1(
      QWidget* parent = nullptr, DeviceLister listDevices = [] { return ListSerialDevices(); });
  ~TForm1() override;

  QPlainTextEdit* Memo1;
  QMenuBar* MainMenu1;
  QMenu* File1;
  QAction* WorkingFolder1;
  QAction* SaveLog1;
  QAction* SaveRecordPdf1;
  QAction* Quit1;
  QMenu* ComPort1;
  QAction* N11;
  QAction* N21;
  QAction* N31;
  QAction* N41;
  QAction* OtherDevice1;
  QAction* NetworkPort1;
  QMenu* Instrument1;
  QAction* Identify1;
  QAction* BackUp1;
  QAction* Compare1;
  QAction* Restore1;
  QAction* Backups1;
  StatusStrip* Strip1;
  QMenu* Options1;
  QAction* VerifySettings1;
  QAction* OperatorName1;
  QMenu* Help1;
  QAction* About1;

  // From now on each update and operation the window starts keeps its transcript in a file of its
  // own from `transcripts`. Without, the transcript goes on wherever it was set.
  void KeepTranscripts(RunTranscripts* transcripts) { transcripts_ = transcripts; }

  // Runs once while the window is being created, before it is first shown.
  void FormCreate();
  // The port menu opens: the device behind each numbered entry, then the other devices present,
  // the one last opened marked.
  void ComPort1Click();
  void N11Click();
  void N21Click();
  void N31Click();
  void N41Click();
  // Asks for any device path.
  void OtherDevice1Click();
  // Asks for a port on a serial device server.
  void NetworkPort1Click();
  // Asks for the folder the backups and transcripts go to, and remembers it.
  void WorkingFolder1Click();
  void SaveLog1Click();
  // The log as shown, to `path`; tells the operator when it cannot.
  void SaveLog(const QString& path);
  // The record the last run kept, as a PDF; only once a run kept one.
  void SaveRecordPdf1Click();
  // Asks who carries out the runs started from here, for their records, and remembers it.
  void OperatorName1Click();
  // Each asks for the port (and the backup) in a dialog, and starts nothing before its button.
  void Identify1Click();
  void BackUp1Click();
  void Compare1Click();
  void Restore1Click();
  // The archive, offline.
  void Backups1Click();
  // The program's name and version.
  void About1Click();

 protected:
  // Closing the window stops a running update and closes the port; during an update the
  // operator is asked first.
  void closeEvent(QCloseEvent* event) override;

 private:
  void AddOptionsMenu();
  void AddInstrumentMenu();
  // The folder chosen and remembered, else the default one; the log says which.
  void EnterWorkingFolder();
  // Every start ends here: after the operator's Yes to stopping a running update or operation,
  // `request` is run on `port` with a transcript of its own, and the device is remembered; `ended`
  // gets its result. False when nothing was started; OpenPortFailure() then says why the port did
  // not open, if it did not.
  bool Run(OperationRequest request, const std::string& port, std::function<void(const tmv::RunResult&)> ended = {});
  // A Com Port entry: the update on `name`. A port that cannot be opened is reported, and the
  // operator picks again.
  void PickPort(const std::string& name);
  // The dialog that picks the port for `operation` (and its backup, preselecting `backupFolder`),
  // then the operation.
  void AskForPort(Operation operation, const std::string& backupFolder);
  // The identification on `port`; `shown` gets what it found once it has ended.
  void IdentifyOn(const std::string& port, const std::function<void(const QString&)>& shown);
  // A box that repeats why the port could not be opened and says what to do, from `menu`.
  void TellPortNotOpened(const char* menu);
  // The window's own stop of an update and opening of a port, with their waits, run with the
  // port menus shut.
  void WhileBusy(const std::function<void()>& work);

  DeviceLister listDevices_;
  RunTranscripts* transcripts_ = nullptr;
  std::vector<QAction*> deviceItems_;
  bool busy_ = false;
  // Closed by the operator: a port being opened meanwhile is given up without a word.
  bool closed_ = false;
  // How the last run ended, or why it never started.
  UpdateOutcome lastOutcome_ = UpdateOutcome::Running;
  // The record the last run kept; empty when it kept none.
  std::string lastRecord_;
};

extern TForm1* Form1;

// What the Qt operator shows on: the main window's log and strip and the serial number dialog,
// looked up at each call, since the operator is installed before they are created.
platform::QtOperatorWidgets WindowWidgets();
