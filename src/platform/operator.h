#pragma once
// What the program needs from the person at the screen: the log, message boxes and the serial
// number dialog. The window installs a Qt implementation; tests install a scripted one.
// The free functions may be called from either thread: from the worker they run on the UI
// thread and wait for it. Each is also recorded in the transcript, when one is set. The texts of the
// log, the boxes and the lists are made printable first (printable_text.h): whatever the
// instrument sent shows, escaped, and steers nothing.
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

// Message box buttons, icons and answers, with the meanings the program's boxes use.
inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_OKCANCEL = 0x01;
inline constexpr unsigned MB_YESNO = 0x04;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x30;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;  // Enter takes the second button, not the first
// The program goes on the same way whatever the answer: a front end that prints the answer taken
// says so, so the record never shows a choice that was not one.
inline constexpr unsigned MB_ANSWERNOTUSED = 0x10000;
inline constexpr unsigned MB_BUTTONS = 0x0F;
inline constexpr unsigned MB_ICONS = 0xF0;
// Nobody could be asked (no terminal, or its input has ended): the question stands unanswered,
// which is neither Yes nor No.
inline constexpr int IDNOANSWER = 0;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

namespace platform {

// What a box asks or tells, so that whoever answers it (a front end's --yes, a test's script)
// decides by what is meant, never by the box's words.
enum class Question {
  Notice,               // tells only; the front ends' own boxes
  StartUpdate,          // whether to update the firmware at all
  PrepareSystem,        // what to close before the update
  AbortedUpload,        // whether an earlier upload was broken off
  EraseFirmware,        // whether the installed firmware may be erased
  NoBackup,             // whether to go on without a backup to send back
  BackupChoice,         // which backup the restore sends back
  FileError,            // a file operation failed
  FatalError,           // the backup file cannot be made
  RebootForDate,        // restart the instrument so the download date can be written
  UploadComplete,       // the update's firmware is in; the instrument is to be switched off
  CalibrationRestored,  // the restore's calibration is in; the instrument is to be switched off
  RestoreBackup,        // whether the backup goes into the instrument
  SwitchOn,             // whether to wait for the instrument to be switched on again
  StopRun,              // whether the running update or operation stops
  SerialNumber,         // the serial number dialog: the number on the instrument's rear panel
};

// Where a running update stands, for a front end's status display. The engine works it out from
// the protocol's own durations; front ends only show it.
struct Progress {
  std::string stage;            // e.g. "Backup"; empty while nothing is under way
  std::string step;             // stage and step, e.g. "Backup: settings 113 of 226"
  double done = 0;              // share of the whole update done, 0 to 1, never going back
  int secondsLeft = 0;          // estimated time left, rounded up
  std::string instruction;      // what the operator must do at the instrument now; empty otherwise
  double exactSecondsLeft = 0;  // the same estimate unrounded, for a smooth count or a check
};

class Operator {
 public:
  virtual ~Operator() = default;
  // Add `text` at the end of the log, whatever the operator has clicked or selected in it.
  virtual void AppendToLog(std::string_view text) = 0;
  // A modal box. Closing it by its frame or with Escape answers IDCANCEL (IDNO for Yes/No).
  virtual int ShowMessageBox(Question kind, std::string_view text, std::string_view caption, unsigned flags) = 0;
  // The modal serial number dialog. Returns true when it was closed with its OK button, whose
  // handler has then stored the entry in the receive buffer; false when it was cancelled.
  virtual bool ShowSerialNumberDialog() = 0;
  // A modal choice of one of `items`, the first one preselected. Returns the index chosen, or -1
  // when the operator cancelled or closed it.
  virtual int ChooseFromList(Question kind, std::string_view caption, std::string_view text,
                             const std::vector<std::string>& items) = 0;
  // What the serial number dialog's edit box holds, for the transcript.
  virtual std::string SerialNumberEntry() = 0;
  // What the serial number dialog said when it closed, one line each (what the instrument
  // answered among them), for the transcript; empty where the front end records its own words.
  virtual std::string SerialNumberDialogText() { return {}; }
  // End the application once the UI thread is back in its event loop.
  virtual void EndApplication() = 0;
  // The log's last line once a run has ended: how to start again with this front end, which only
  // it knows; empty for none.
  virtual std::string RestartHint() = 0;
  // A new state of the running update. A front end without a status display ignores it. Reports
  // are posted: one that comes while an earlier waits to be shown replaces it.
  virtual void ShowProgress(const Progress& progress) { (void)progress; }
};

// UI thread, at start-up (tests: before the first call below).
void InstallOperator(Operator* op);

// Where the transcript goes (the program: standard output); nullptr for none.
void SetTranscript(std::ostream* out);

// The answer a box gets when it is closed without a button: Cancel, or No for a Yes/No box.
int ClosedBoxAnswer(unsigned flags);

}  // namespace platform

void LogAppend(std::string_view text);
// The front end's own RestartHint(), logged as LogAppend() logs.
void LogRestartHint();
// A line for the transcript alone (how an update ended), not for the log.
void RecordInTranscript(std::string_view text);
int MessageBox(platform::Question kind, std::string_view text, std::string_view caption, unsigned flags);
// True when the operator confirmed a valid serial number, which is then in the receive buffer.
bool ShowSnDialog();
// The index of the item the operator chose, or -1 when none was.
int ChooseFromList(platform::Question kind, std::string_view caption, std::string_view text,
                   const std::vector<std::string>& items);
void ReportProgress(const platform::Progress& progress);
void EndApplication();
