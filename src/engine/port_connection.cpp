#include "engine/port_connection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/Update_unit2.h"
#include "engine/backup_archive.h"
#include "engine/held_backup.h"
#include "engine/operation.h"
#include "engine/workdir_lock.h"
#include "platform/operator.h"
#include "platform/port_holder.h"
#include "platform/ui_thread.h"
#include "protocol/protocol.h"

std::string PortName;
HANDLE PortHandle = INVALID_HANDLE_VALUE;
COMMTIMEOUTS SavedTimeouts = {};
// Reads return after the protocol's read time-out at the latest; writes have no time-out.
const COMMTIMEOUTS WorkTimeouts = {.ReadTotalTimeoutConstant = protocol::ReadTimeout};
TRead* Worker = nullptr;
char ReplyBuffer[ReplyBufferSize] = {};

using namespace protocol;

namespace {

// Each OpenPort and each StopWorker counts here; an OpenPort that finds the count moved on after
// one of its waits (the window was closed, or the port picked anew, meanwhile) gives up.
unsigned PortRequests = 0;

// Held from the opening of a port for an update to the end of its worker.
WorkdirLock UpdateLock;

// Why the last OpenPort() started no worker, as the log says it.
std::string LastOpenFailure;

void OpenFailed(UpdateOutcome outcome, const std::string& line) {
  Outcome = outcome;
  LastOpenFailure = line.substr(line.find_first_not_of("\r\n"));
  LogAppend(line);
}

void CloseOpenPort() {
  UpdateLock.Release();
  if (PortHandle == INVALID_HANDLE_VALUE) return;
  PurgeComm(PortHandle, PURGE_RXABORT);
  SetCommTimeouts(PortHandle, &SavedTimeouts);
  CloseHandle(PortHandle);
  PortHandle = INVALID_HANDLE_VALUE;
}

// The working directory for this update alone, with what a killed run left there cleared away.
// Otherwise the reason is logged, and the outcome says what stood in the way.
bool TakeWorkingDirectory() {
  std::string why;
  std::error_code ignored;
  const std::string directory = std::filesystem::current_path(ignored).string();
  switch (UpdateLock.Acquire(why)) {
    case WorkdirLock::Result::Busy:
      OpenFailed(UpdateOutcome::WorkdirBusy,
                 "\r\nAnother update is using " + directory + ": " + why +
                     ".\r\nOne update at a time in a working directory: wait until it has ended, or start this one "
                     "in another directory.");
      return false;
    case WorkdirLock::Result::Unusable:
      OpenFailed(UpdateOutcome::WorkdirUnusable,
                 "\r\nThe working directory " + directory + " cannot take the backups: " + why + ".");
      return false;
    case WorkdirLock::Result::Refused:
      OpenFailed(UpdateOutcome::LockRefused,
                 "\r\nThe working directory " + directory + " is not used: " + WorkdirLockName + " there " + why +
                     ", not a lock file of this program. It is left as it is and nothing was written through "
                     "it; remove it, or start in another directory.");
      return false;
    case WorkdirLock::Result::Taken:
      break;
  }
  const std::vector<std::string> removed = RemoveUnfinishedBackups();
  if (!removed.empty()) {
    std::string names;
    for (const auto& name : removed) names += (names.empty() ? "" : ", ") + name;
    LogAppend("\r\nRemoved what an earlier run that was killed left unfinished: " + names + ".");
  }
  return true;
}

void ConfigureLine() {
  DCB dcb = {};
  dcb.DCBlength = 28;
  GetCommState(PortHandle, &dcb);
  dcb.BaudRate = BaudRate;
  dcb.fBinary = 1;
  dcb.fParity = 0;
  dcb.fOutxCtsFlow = 1;
  dcb.fOutxDsrFlow = 0;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fDsrSensitivity = 0;
  dcb.fTXContinueOnXoff = 1;
  dcb.fOutX = 0;
  dcb.fInX = 0;
  dcb.fErrorChar = 0;
  dcb.fNull = 0;
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  dcb.fAbortOnError = 0;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  // The port goes on with the settings it has, as the operator was asked to set the instrument
  // to match; the log says so, since the update is likely to fail on them.
  if (!SetCommState(PortHandle, &dcb)) LogAppend(DescribeLineFailure(PortName.c_str(), GetLastError()));
}

// The device behind PortName as the system names it: a COM entry's mapped device, a by-id link's
// target.
std::string OpenedDevice() {
  const std::string device = ComDevicePath(PortName.c_str());
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(device, error);
  return error ? device : real.string();
}

// A busy port is blamed on the program that holds it, where the system lets us see one.
std::string OpenFailureLine(DWORD error) {
  const std::string device = ComDevicePath(PortName.c_str());
  const std::string holders = error == EBUSY ? platform::PortHolders(device) : "";
  if (holders.empty()) return DescribeOpenFailure(PortName.c_str(), error);
  const std::string port = device == PortName ? device : PortName + " (" + device + ")";
  return "\r\nCannot open " + port + ": busy, in use by " + holders + ".";
}

void StopRunningWorker() {
  if (Worker) {
    Worker->Terminate();
    platform::UiSleep(StopGraceWait);
  }
  // The stop request is only seen at the worker's stop check, which a long phase or an operator's
  // box can keep it from for a minute. So the worker is cut off: first marked, so that whatever
  // its port does from now on is known to be the cut and not the instrument's answer, then its
  // port is closed. Its waits end at once and its boxes go unshown, so it reaches the check
  // within moments. Meanwhile its log lines and UI routines are still served here, and no new
  // port is opened until it has ended, so it can never touch a port meant for its successor.
  if (Worker) Worker->Abandon();
  CloseOpenPort();
  if (Worker) platform::ServeUiRequestsUntil([] { return Worker == nullptr; });
}

}  // namespace

std::string InstrumentReplyText() {
  std::string text;
  for (const char c : std::string_view(ReplyBuffer, strnlen(ReplyBuffer, ReplyBufferSize))) {
    if (c == '\r' || c == '\n') continue;
    text += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  }
  return text;
}

bool SerialNumberEntryValid(std::string_view entry) {
  return entry.size() == 5 && entry[0] >= '1' && entry[0] <= '9' &&
         std::all_of(entry.begin(), entry.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool UpdateUnderway() { return Worker != nullptr && Stage != UpdateStage::Idle; }

namespace {

// What stopping an update means at its current stage.
std::string UpdateStopMeaning(const std::string& kept) {
  switch (Stage.load()) {
    case UpdateStage::Backup:
      return "The firmware has not been touched yet. The backup files keep their last complete version; "
             "run the update again to start over.";
    case UpdateStage::Archive:
      return "The backup is complete and no firmware has been sent. Run the update again to start over.";
    case UpdateStage::LoaderWait:
      return "No firmware has been sent yet. " + kept +
             " If the TMV540 has already been restarted into its loader, it waits there: run the update again "
             "and answer Yes to \"Aborted upload?\".";
    case UpdateStage::Transfer:
      return "The instrument stays in its loader until it has all of its new firmware. Run the update again and "
             "answer Yes to \"Aborted upload?\". " +
             kept;
    case UpdateStage::Restore:
    case UpdateStage::SwitchedOff:
      return "The new firmware is installed, but the calibration and settings are not all restored yet. " + kept +
             " Keep it: it is all that holds them now.";
    case UpdateStage::Verification:
      return "The new firmware is installed and the calibration and settings have been sent back; the instrument "
             "is being checked against the backup. Stopping ends the check, and the instrument is then not "
             "verified. " +
             kept;
    case UpdateStage::Comparison:
    case UpdateStage::Idle:
      break;
  }
  return {};
}

// What stopping one of the other operations means at its current stage.
std::string OperationStopMeaning(Operation operation, const std::string& kept) {
  switch (Stage.load()) {
    case UpdateStage::Backup:
    case UpdateStage::Archive:
      return "Nothing is written to the TMV540 but queries. The backup files keep their last complete version.";
    case UpdateStage::Comparison:
      return operation == Operation::Restore
                 ? std::string("Nothing has been sent yet; stopping sends nothing.")
                 : std::string("Nothing is written to the TMV540 but queries; stopping ends the comparison.");
    case UpdateStage::Restore:
      return "The backup is being sent back, and the TMV540 may hold part of it. " + kept +
             " Restore it again to finish.";
    case UpdateStage::SwitchedOff:
      return "The TMV540 holds the backup's calibration and has switched itself off: its settings are at their "
             "defaults until they are sent. If you stop now, send them later: " +
             RestoreCommand(PortName, true) + ".";
    case UpdateStage::Verification:
      return "The backup has been sent back; the instrument is being checked against it. Stopping ends the check, "
             "and the instrument is then not verified.";
    case UpdateStage::LoaderWait:
    case UpdateStage::Transfer:
    case UpdateStage::Idle:
      break;
  }
  return {};
}

Operation RunningOperation() { return Worker ? Worker->Request.operation : Operation::Update; }

}  // namespace

std::string StopQuestion() {
  const Operation operation = RunningOperation();
  const std::string kept = "The backup is kept in " + HeldBackupPlace() + ".";
  const std::string name = OperationName(operation);
  const std::string meaning =
      operation == Operation::Update ? UpdateStopMeaning(kept) : OperationStopMeaning(operation, kept);
  const std::string running = name == "update"           ? "An update"
                              : name == "identification" ? "An identification"
                                                         : "A " + name;
  return running + " is running.\n" + meaning + "\n\n" + StopQuestionCaption();
}

std::string StopQuestionCaption() { return std::string("Stop the ") + OperationName(RunningOperation()) + "?"; }

void StoreSerialNumberEntry(std::string_view entry) {
  constexpr std::size_t SerialNumberLength = 5;
  const std::size_t n = std::min(entry.size(), SerialNumberLength);
  std::memcpy(ReplyBuffer, entry.data(), n);
  ReplyBuffer[n] = '\0';
}

std::string OpenPortFailure() { return LastOpenFailure; }

bool OpenPort() {
  const unsigned request = ++PortRequests;
  LastOpenFailure.clear();
  if (Worker) StopRunningWorker();
  if (request != PortRequests) return false;
  if (!TakeWorkingDirectory()) return false;
  LogAppend("\r\nUsing ");
  LogAppend(PortName);
  LogAppend("...\r\n");
  platform::UiSleep(OpenSettleWait);
  if (request != PortRequests) {
    UpdateLock.Release();
    return false;
  }

  PortHandle =
      CreateFileA(PortName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, INVALID_HANDLE_VALUE);
  if (PortHandle == INVALID_HANDLE_VALUE) {
    OpenFailed(UpdateOutcome::PortNotOpened, OpenFailureLine(GetLastError()));
    UpdateLock.Release();
    return false;
  }
  LogAppend("Opened " + OpenedDevice() + "\r\n");
  // A port that rejects a setting is used with the settings it has, as the operator was asked to
  // set the instrument to match.
  GetCommTimeouts(PortHandle, &SavedTimeouts);
  SetCommTimeouts(PortHandle, &WorkTimeouts);
  ConfigureLine();
  Worker = new TRead(false);
  return true;
}

void StopWorker() {
  ++PortRequests;
  StopRunningWorker();
}

void ClosePort() {
  if (PortHandle == INVALID_HANDLE_VALUE) return;  // already closed: nothing to give grace to
  platform::UiSleep(StopGraceWait);
  CloseOpenPort();
}
