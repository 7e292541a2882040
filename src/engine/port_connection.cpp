#include "engine/port_connection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "engine/Update_unit2.h"
#include "engine/backup_archive.h"
#include "engine/held_backup.h"
#include "engine/operation.h"
#include "engine/run_result.h"
#include "engine/workdir_lock.h"
#include "platform/operator.h"
#include "platform/port_holder.h"
#include "platform/transcript_file.h"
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

// The request of the run under way, whose receiver has not had its result yet.
std::optional<OperationRequest> AwaitingResult;

// A run that ends without its worker saying how: `outcome` is all there is to say.
void EndWithout(UpdateOutcome outcome) {
  if (!AwaitingResult) return;
  tmv::RunResult result;
  result.operation = AwaitingResult->operation;
  result.outcome = outcome;
  result.transcript = platform::TranscriptPath().string();
  HandOverResult(result);
}

void OpenFailed(UpdateOutcome outcome, const std::string& line) {
  LastOpenFailure = line.substr(line.find_first_not_of("\r\n"));
  LogAppend(line);
  EndWithout(outcome);
}

void ClosePortHandle() {
  if (PortHandle == INVALID_HANDLE_VALUE) return;
  PurgeComm(PortHandle, PURGE_RXABORT);
  SetCommTimeouts(PortHandle, &SavedTimeouts);
  CloseHandle(PortHandle);
  PortHandle = INVALID_HANDLE_VALUE;
}

void CloseOpenPort() {
  UpdateLock.Release();
  ClosePortHandle();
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
  const std::vector<std::string> removed = tmv::RemoveUnfinishedBackups();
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
  ClosePortHandle();
  if (Worker) platform::ServeUiRequestsUntil([] { return Worker == nullptr; });
  // Only now: the worker cut off still keeps its run's record in the archive as it ends, which no
  // other run may write to meanwhile.
  UpdateLock.Release();
  // A worker cut off before its end said nothing of how it ended: it was stopped.
  EndWithout(UpdateOutcome::Cancelled);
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

void StoreSerialNumberEntry(std::string_view entry) {
  constexpr std::size_t SerialNumberLength = 5;
  const std::size_t n = std::min(entry.size(), SerialNumberLength);
  std::memcpy(ReplyBuffer, entry.data(), n);
  ReplyBuffer[n] = '\0';
}

std::string OpenPortFailure() { return LastOpenFailure; }

void HandOverResult(const tmv::RunResult& result) {
  if (!AwaitingResult) return;
  const OperationRequest request = *std::exchange(AwaitingResult, std::nullopt);
  if (request.whenEnded) request.whenEnded(result);
}

bool OpenPort() {
  const unsigned request = ++PortRequests;
  LastOpenFailure.clear();
  if (Worker) StopRunningWorker();
  if (request != PortRequests) return false;
  AwaitingResult = Requested;
  if (!TakeWorkingDirectory()) return false;
  LogAppend("\r\nUsing ");
  LogAppend(PortName);
  LogAppend("...\r\n");
  platform::UiSleep(OpenSettleWait);
  if (request != PortRequests) {
    UpdateLock.Release();
    EndWithout(UpdateOutcome::Cancelled);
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
