#include "ui/Update_unit1.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <string>

#include "engine/Update_unit2.h"
#include "engine/port_connection.h"
#include "engine/start_up.h"
#include "platform/operator.h"
#include "platform/qt/display_text.h"
#include "platform/serial.h"
#include "ui/Unit2.h"
#include "ui/status_strip.h"
#include "ui/window_settings.h"

TForm1* Form1 = nullptr;

platform::QtOperatorWidgets WindowWidgets() {
  return {
      .log = [] { return Form1 ? Form1->Memo1 : nullptr; },
      .serialNumberDialog = [] { return SnDialog; },
      .serialNumberEdit = [] { return SnDialog->Edit1; },
      .progress =
          [](const platform::Progress& progress) {
            if (Form1) Form1->Strip1->ShowProgress(progress);
          },
  };
}

namespace {

// Menu captions take '&' as the mark of a shortcut key; a device's own '&' must show as itself.
QString MenuCaption(const std::string& text) {
  return QString::fromStdString(text).replace(QLatin1Char('&'), QLatin1String("&&"));
}

// The device a port name reaches, as the system names it: a numbered entry's mapped device, a
// link's target. Names that reach no device stay as they are.
std::string DeviceBehind(const std::string& name) {
  const std::string device = ComDevicePath(name.c_str());
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(device, error);
  return error ? device : real.string();
}

// Whether `device` is the one remembered as `last`, by its stable name or by where it leads.
bool IsLastDevice(const SerialDevice& device, const std::string& last) {
  return !last.empty() && (device.byId == last || DeviceBehind(device.path) == DeviceBehind(last));
}

// True when no update runs, or when the operator agrees to stop the one that does; No is the
// default, so a reflexive Enter or Escape keeps the update going.
bool StopAgreed() {
  return !UpdateUnderway() ||
         MessageBox(StopQuestion(), StopQuestionCaption(), MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDYES;
}

}  // namespace

TForm1::TForm1(QWidget* parent, DeviceLister listDevices) : QMainWindow(parent), listDevices_(std::move(listDevices)) {
  setWindowTitle(QStringLiteral("TMV Update"));
  resize(720, 480);

  MainMenu1 = menuBar();
  File1 = MainMenu1->addMenu(QStringLiteral("&File"));
  SaveLog1 = File1->addAction(QStringLiteral("Save log..."), this, &TForm1::SaveLog1Click);
  SaveLog1->setShortcut(QKeySequence::Save);
  ComPort1 = MainMenu1->addMenu(QStringLiteral("&Com Port"));
  N11 = ComPort1->addAction(QStringLiteral("&1"), this, &TForm1::N11Click);
  N21 = ComPort1->addAction(QStringLiteral("&2"), this, &TForm1::N21Click);
  N31 = ComPort1->addAction(QStringLiteral("&3"), this, &TForm1::N31Click);
  N41 = ComPort1->addAction(QStringLiteral("&4"), this, &TForm1::N41Click);
  for (QAction* item : {N11, N21, N31, N41}) item->setCheckable(true);
  ComPort1->addSeparator();
  OtherDevice1 = ComPort1->addAction(QStringLiteral("Other device..."), this, &TForm1::OtherDevice1Click);
  connect(ComPort1, &QMenu::aboutToShow, this, &TForm1::ComPort1Click);
  AddOptionsMenu();

  // The log fills the window; whatever else the window shows goes below it.
  auto* client = new QWidget(this);
  setCentralWidget(client);
  auto* layout = new QVBoxLayout(client);
  Memo1 = new QPlainTextEdit(client);
  layout->addWidget(Memo1, 1);
  // A record, not a notepad: it can be selected and copied, not typed into.
  Memo1->setReadOnly(true);
  Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  platform::FollowLogEnd(Memo1);
  Strip1 = new StatusStrip(client);
  layout->addWidget(Strip1);

  // The window is the application's main form from here on: FormCreate already writes to its log.
  Form1 = this;
  FormCreate();
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::FormCreate() {
  if (!AskStartUpQuestions()) {
    EndApplication();
    return;
  }
  LogAppend(Banner);
  LogAppend("\r\nSelect a COM port to begin.\r\n");
}

void TForm1::AddOptionsMenu() {
  Options1 = MainMenu1->addMenu(QStringLiteral("&Options"));
  VerifySettings1 = Options1->addAction(QStringLiteral("&Verify settings after the update"));
  VerifySettings1->setCheckable(true);
  VerifySettings1->setChecked(VerifySettingsChosen());
  VerifySettings = VerifySettings1->isChecked();
  connect(VerifySettings1, &QAction::toggled, this, [](bool on) {
    VerifySettings = on;
    ChooseVerifySettings(on);
  });
}

void TForm1::ComPort1Click() {
  for (QAction* item : deviceItems_) delete item;
  deviceItems_.clear();
  const std::string last = LastDevice();
  std::vector<SerialDevice> devices = listDevices_();
  bool lastShown = false;

  // Each numbered entry names the device it reaches; a device reached so is not listed again below.
  int number = 0;
  for (QAction* item : {N11, N21, N31, N41}) {
    const std::string port = "COM" + std::to_string(++number);
    const std::string behind = DeviceBehind(port);
    SerialDevice device{
        .path = ComDevicePath(port.c_str()), .description = {}, .manufacturer = {}, .serialNumber = {}, .byId = {}};
    std::string caption;
    const auto listed = std::find_if(devices.begin(), devices.end(),
                                     [&](const SerialDevice& d) { return DeviceBehind(d.path) == behind; });
    if (listed != devices.end()) {
      device = *listed;
      devices.erase(listed);
      caption = DescribeSerialDevice(device);
    } else {
      std::error_code error;
      caption = std::filesystem::exists(device.path, error) ? device.path : "no device at " + device.path;
    }
    item->setText(QStringLiteral("&%1  ").arg(number) + MenuCaption(caption));
    item->setChecked(IsLastDevice(device, last));
    lastShown = lastShown || item->isChecked();
  }

  lastShown = lastShown ||
              std::any_of(devices.begin(), devices.end(), [&](const SerialDevice& d) { return IsLastDevice(d, last); });
  // A device given by path last time (a pseudo-terminal, a by-path link) is offered again while it is there.
  std::error_code error;
  if (!lastShown && last.starts_with('/') && std::filesystem::exists(last, error)) {
    SerialDevice given;
    given.path = last;
    devices.push_back(given);
  }
  for (const SerialDevice& device : devices) {
    auto* item = new QAction(MenuCaption(DescribeSerialDevice(device)), ComPort1);
    item->setCheckable(true);
    item->setChecked(IsLastDevice(device, last));
    connect(item, &QAction::triggered, this, [this, path = device.path] { PickPort(path); });
    ComPort1->insertAction(OtherDevice1, item);
    deviceItems_.push_back(item);
  }
}

void TForm1::N11Click() { PickPort("COM1"); }
void TForm1::N21Click() { PickPort("COM2"); }
void TForm1::N31Click() { PickPort("COM3"); }
void TForm1::N41Click() { PickPort("COM4"); }

void TForm1::OtherDevice1Click() {
  const std::string last = LastDevice();
  bool ok = false;
  const QString path =
      QInputDialog::getText(
          this, QStringLiteral("Other device"),
          QStringLiteral("Device path (a serial device, a pseudo-terminal, a /dev/serial/by-path/ link):"),
          QLineEdit::Normal, last.starts_with('/') ? QString::fromStdString(last) : QString(), &ok)
          .trimmed();
  if (!ok || path.isEmpty()) return;
  PickPort(path.toStdString());
}

void TForm1::SaveLog1Click() {
  const QString suggested = QDir::current().filePath(
      QStringLiteral("tmv-log-%1.txt").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save log"), suggested,
                                                    QStringLiteral("Text files (*.txt *.log);;All files (*)"));
  if (!path.isEmpty()) SaveLog(path);
}

void TForm1::SaveLog(const QString& path) {
  // Written whole or not at all: a failed save leaves an earlier file of that name as it was.
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Text) && file.write(Memo1->toPlainText().toUtf8()) >= 0 &&
      file.commit())
    return;
  MessageBox("The log could not be saved to " + platform::SystemText(path) + ": " +
                 platform::SystemText(file.errorString()) + ".",
             "Save log", MB_OK | MB_ICONEXCLAMATION);
}

void TForm1::PickPort(std::string name) {
  if (busy_ || !StopAgreed()) return;
  bool opened = false;
  WhileBusy([&] {
    PortName = std::move(name);
    opened = OpenPort();
  });
  if (opened)
    RememberDevice(StableName(PortName));
  else if (!OpenPortFailure().empty() && !closed_)
    TellPortNotOpened();
}

std::string TForm1::StableName(const std::string& name) const {
  std::string device = ComDevicePath(name.c_str());
  for (const SerialDevice& listed : listDevices_())
    if (!listed.byId.empty() && DeviceBehind(listed.path) == DeviceBehind(device)) return listed.byId;
  return device;
}

void TForm1::TellPortNotOpened() {
  std::string reason = OpenPortFailure();
  for (std::size_t at; (at = reason.find("\r\n")) != std::string::npos;) reason.replace(at, 2, "\n");
  // A port that will not open is put right at the port; a working directory another update
  // holds, by waiting for it.
  const bool port = Outcome == UpdateOutcome::PortNotOpened;
  MessageBox(reason + (port ? "\n\nOnce that is put right, pick the port again from the Com Port menu, or pick "
                              "another."
                            : "\n\nPick the port again once that has been put right."),
             port ? "Port not opened" : "Update not started", MB_OK | MB_ICONEXCLAMATION);
}

void TForm1::WhileBusy(const std::function<void()>& work) {
  const bool wasBusy = busy_;
  busy_ = true;
  ComPort1->menuAction()->setEnabled(false);
  work();
  ComPort1->menuAction()->setEnabled(!wasBusy);
  busy_ = wasBusy;
}

void TForm1::closeEvent(QCloseEvent* event) {
  // While the window itself opens a port or stops an update, the operator has already agreed
  // to stop: a close then only makes sure that nothing new starts.
  if (!busy_ && !StopAgreed()) {
    event->ignore();
    return;
  }
  closed_ = true;
  WhileBusy([] { StopWorker(); });
  event->accept();
}
