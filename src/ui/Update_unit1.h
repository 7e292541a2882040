#pragma once
// The main window: the log that every part of the program reports to, the strip under it that
// shows where an update stands, and the menu from which the operator picks the serial port. Its creation asks the two
// start-up questions.
#include <QMainWindow>
#include <functional>
#include <string>
#include <vector>

#include "platform/operator.h"
#include "platform/qt/port_list.h"
#include "platform/qt/qt_operator.h"

class QAction;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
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
  QAction* SaveLog1;
  QMenu* ComPort1;
  QAction* N11;
  QAction* N21;
  QAction* N31;
  QAction* N41;
  QAction* OtherDevice1;
  StatusStrip* Strip1;
  QMenu* Options1;
  QAction* VerifySettings1;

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
  void SaveLog1Click();
  // The log as shown, to `path`; tells the operator when it cannot.
  void SaveLog(const QString& path);

 protected:
  // Closing the window stops a running update and closes the port; during an update the
  // operator is asked first.
  void closeEvent(QCloseEvent* event) override;

 private:
  // Every port entry ends here: after the operator's Yes to stopping a running update, the
  // port is opened under `name` and its device remembered. A port that cannot be opened is
  // reported, and the operator picks again.
  void PickPort(std::string name);
  // What to remember of the device `name` reaches: its by-id name where the system gives one, so a
  // replugged adapter is still known; else its path.
  std::string StableName(const std::string& name) const;
  // A box that repeats why the port could not be opened and says what to do.
  void TellPortNotOpened();
  // The window's own stop of an update and opening of a port, with their waits, run with the
  // port menu shut.
  void WhileBusy(const std::function<void()>& work);

  DeviceLister listDevices_;
  std::vector<QAction*> deviceItems_;
  bool busy_ = false;
  // Closed by the operator: a port being opened meanwhile is given up without a word.
  bool closed_ = false;
  // "Options > Verify settings after the update": checkable, remembered between runs.
  void AddOptionsMenu();
};

extern TForm1* Form1;

// What the Qt operator shows on: the main window's log and strip and the serial number dialog,
// looked up at each call, since the operator is installed before they are created.
platform::QtOperatorWidgets WindowWidgets();
