#include "ui/Update_unit1.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>
#include <cctype>
#include <filesystem>
#include <string>

#include "engine/Update_unit2.h"
#include "engine/port_connection.h"
#include "engine/run_words.h"
#include "engine/start_up.h"
#include "platform/operator.h"
#include "platform/qt/display_text.h"
#include "platform/serial.h"
#include "ui/Unit2.h"
#include "ui/network_port_dialog.h"
#include "ui/port_entries.h"
#include "ui/record_saving.h"
#include "ui/run_transcripts.h"
#include "ui/status_strip.h"
#include "ui/window_settings.h"
#include "ui/working_folder.h"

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

// True when no update or operation runs, or when the operator agrees to stop the one that does;
// No is the default, so a reflexive Enter or Escape keeps it going.
bool StopAgreed() {
  return !UpdateUnderway() || MessageBox(platform::Question::StopRun, tmv::StopQuestion(), tmv::StopQuestionCaption(),
                                         MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDYES;
}

}  // namespace

TForm1::TForm1(QWidget* parent, DeviceLister listDevices) : QMainWindow(parent), listDevices_(std::move(listDevices)) {
  setWindowTitle(QStringLiteral("TMV Update"));
  resize(720, 480);

  MainMenu1 = menuBar();
  File1 = MainMenu1->addMenu(QStringLiteral("&File"));
  WorkingFolder1 = File1->addAction(QStringLiteral("Working &folder..."), this, &TForm1::WorkingFolder1Click);
  // The engine works in the working folder: it stays while an update or operation runs.
  connect(File1, &QMenu::aboutToShow, this, [this] { WorkingFolder1->setEnabled(!busy_ && !Worker); });
  SaveLog1 = File1->addAction(QStringLiteral("Save log..."), this, &TForm1::SaveLog1Click);
  SaveLog1->setShortcut(QKeySequence::Save);
  SaveRecordPdf1 = File1->addAction(QStringLiteral("Save &record as PDF..."), this, &TForm1::SaveRecordPdf1Click);
  SaveRecordPdf1->setEnabled(false);
  File1->addSeparator();
  // As the frame's close button: a running update is stopped only when the operator agrees.
  Quit1 = File1->addAction(QStringLiteral("&Quit"), this, &QWidget::close);
  Quit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  ComPort1 = MainMenu1->addMenu(QStringLiteral("&Com Port"));
  N11 = ComPort1->addAction(QStringLiteral("&1"), this, &TForm1::N11Click);
  N21 = ComPort1->addAction(QStringLiteral("&2"), this, &TForm1::N21Click);
  N31 = ComPort1->addAction(QStringLiteral("&3"), this, &TForm1::N31Click);
  N41 = ComPort1->addAction(QStringLiteral("&4"), this, &TForm1::N41Click);
  for (QAction* item : {N11, N21, N31, N41}) item->setCheckable(true);
  ComPort1->addSeparator();
  OtherDevice1 = ComPort1->addAction(QStringLiteral("Other device..."), this, &TForm1::OtherDevice1Click);
  NetworkPort1 = ComPort1->addAction(QStringLiteral("Network port..."), this, &TForm1::NetworkPort1Click);
  connect(ComPort1, &QMenu::aboutToShow, this, &TForm1::ComPort1Click);
  AddInstrumentMenu();
  AddOptionsMenu();
  Help1 = MainMenu1->addMenu(QStringLiteral("&Help"));
  About1 = Help1->addAction(QStringLiteral("&About..."), this, &TForm1::About1Click);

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
  EnterWorkingFolder();
}

void TForm1::EnterWorkingFolder() {
  const QString started = WorkingFolder();
  const QString chosen = QString::fromStdString(ChosenWorkingFolder());
  QString error;
  // A folder chosen earlier may be gone (a stick not plugged in): it stays chosen for next time.
  if (!chosen.isEmpty() && !EnterFolder(chosen, error))
    LogAppend("The working folder you chose, " + platform::SystemText(chosen) +
              ", cannot be used: " + platform::SystemText(error) + ".\r\n");
  if (chosen.isEmpty() || !error.isEmpty()) {
    const QString fallback = DefaultWorkingFolder(started);
    if (!EnterFolder(fallback, error))
      LogAppend(platform::SystemText(fallback) + " cannot be used: " + platform::SystemText(error) + ".\r\n");
  }
  LogAppend("Backups and transcripts go to " + platform::SystemText(WorkingFolder()) +
            " (File > Working folder... changes it).\r\n");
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
  OperatorName1 = Options1->addAction(QStringLiteral("&Operator's name..."), this, &TForm1::OperatorName1Click);
}

void TForm1::OperatorName1Click() {
  bool ok = false;
  const QString name =
      QInputDialog::getText(this, QStringLiteral("Operator's name"),
                            QStringLiteral("Who carries out the runs started here, as their records name them "
                                           "(empty for no name):"),
                            QLineEdit::Normal, QString::fromStdString(OperatorName()), &ok)
          .simplified();
  if (!ok) return;
  ChooseOperatorName(name.toStdString());
  LogAppend(name.isEmpty() ? std::string("\r\nThe records of the runs started from here name no operator.\r\n")
                           : "\r\nThe records of the runs started from here name " + platform::SystemText(name) +
                                 " as their operator.\r\n");
}

void TForm1::SaveRecordPdf1Click() {
  if (!lastRecord_.empty()) AskToSaveRecordPdf(this, lastRecord_);
}

void TForm1::About1Click() {
  QMessageBox::about(this, QStringLiteral("About TMV540 Update"),
                     QStringLiteral("TMV540 Update " TMV_PROGRAM_VERSION "\n\nReplaces the firmware of a TMV540 vacuum "
                                    "gauge controller and carries its calibration and settings across."));
}

void TForm1::ComPort1Click() {
  for (QAction* item : deviceItems_) delete item;
  deviceItems_.clear();
  const QList<QAction*> numbered{N11, N21, N31, N41};
  for (const PortEntry& entry : ListPortEntries(listDevices_(), LastDevice())) {
    QAction* item = entry.number ? numbered[entry.number - 1] : new QAction(ComPort1);
    item->setText(entry.number ? QStringLiteral("&%1  ").arg(entry.number) + MenuCaption(entry.caption)
                               : MenuCaption(entry.caption));
    item->setCheckable(true);
    item->setChecked(entry.last);
    if (entry.number) continue;
    connect(item, &QAction::triggered, this, [this, path = entry.port] { PickPort(path); });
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

void TForm1::NetworkPort1Click() {
  TNetworkPortDialog dialog(LastDevice(), this);
  if (dialog.exec() != QDialog::Accepted) return;
  if (const auto url = dialog.Url()) PickPort(*url);
}

void TForm1::WorkingFolder1Click() {
  if (busy_ || Worker) {
    MessageBox(platform::Question::Notice,
               "The working folder stays " + platform::SystemText(WorkingFolder()) +
                   " while the TMV540 is being worked on: wait for the end, or stop it first.",
               "Working folder", MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Working folder"), WorkingFolder());
  if (folder.isEmpty()) return;
  QString error;
  if (!EnterFolder(folder, error)) {
    MessageBox(platform::Question::Notice,
               platform::SystemText(folder) + " cannot be the working folder: " + platform::SystemText(error) + ".",
               "Working folder", MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  ChooseWorkingFolder(WorkingFolder().toStdString());
  LogAppend("\r\nBackups and transcripts now go to " + platform::SystemText(WorkingFolder()) + ".\r\n");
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
  MessageBox(platform::Question::Notice,
             "The log could not be saved to " + platform::SystemText(path) + ": " +
                 platform::SystemText(file.errorString()) + ".",
             "Save log", MB_OK | MB_ICONEXCLAMATION);
}

bool TForm1::Run(OperationRequest request, const std::string& port, std::function<void(const tmv::RunResult&)> ended) {
  if (busy_ || !StopAgreed()) return false;
  bool opened = false;
  WhileBusy([&] {
    // What the run that ends here still has to say goes to its own transcript.
    if (Worker) StopWorker();
    if (closed_) return;
    // The run before may have ended in mid-line (its restart hint): each run opens after a blank line.
    if (!Memo1->document()->lastBlock().text().isEmpty()) LogAppend("\r\n");
    if (transcripts_) transcripts_->Begin(request.operation);
    request.operatorName = OperatorName();
    request.whenEnded = [this, ended = std::move(ended)](const tmv::RunResult& result) {
      lastOutcome_ = result.outcome;
      // An identification keeps no record: the one before stays the one to print.
      if (result.operation != Operation::Identify) {
        // Kept whole: the working folder the path is relative to may change before it is printed.
        lastRecord_ = result.record.empty() ? std::string() : std::filesystem::absolute(result.record).string();
        SaveRecordPdf1->setEnabled(!lastRecord_.empty());
      }
      if (ended) ended(result);
    };
    Requested = std::move(request);
    PortName = port;
    opened = OpenPort();
  });
  if (opened) RememberDevice(StableName(PortName, listDevices_()));
  return opened;
}

void TForm1::PickPort(const std::string& name) {
  if (!Run({}, name) && !OpenPortFailure().empty() && !closed_) TellPortNotOpened("Com Port");
}

void TForm1::TellPortNotOpened(const char* menu) {
  // The log's CR LF line ends; a box breaks its lines at LF.
  std::string text;
  for (const char c : OpenPortFailure())
    if (c != '\r') text += c;
  // A port that will not open is put right at the port; a working directory another update
  // holds, by waiting for it.
  const bool port = lastOutcome_ == UpdateOutcome::PortNotOpened;
  std::string caption = "Port not opened";
  if (port) {
    text += "\n\nOnce that is put right, pick the port again from the ";
    text += menu;
    text += " menu, or pick another.";
  } else {
    text += "\n\nPick the port again once that has been put right.";
    caption = tmv::OperationName(Requested.operation);
    caption[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(caption[0])));
    caption += " not started";
  }
  MessageBox(platform::Question::Notice, text, caption, MB_OK | MB_ICONEXCLAMATION);
}

void TForm1::WhileBusy(const std::function<void()>& work) {
  const bool wasBusy = busy_;
  busy_ = true;
  for (QMenu* menu : {ComPort1, Instrument1}) menu->menuAction()->setEnabled(false);
  work();
  for (QMenu* menu : {ComPort1, Instrument1}) menu->menuAction()->setEnabled(!wasBusy);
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
