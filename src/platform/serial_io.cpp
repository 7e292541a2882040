// The calls on an open port: each finds the line behind its handle and hands the work to its
// device.
#include <cerrno>
#include <optional>

#include "platform/clock.h"
#include "platform/serial_line.h"

using serial::Fail;
using serial::Result;
using serial::TRUE;

namespace {

// The start of a read or write: the port behind `handle` held and the buffer checked.
template <typename Body>
BOOL Call(HANDLE handle, const void* bytes, DWORD count, Body body) {
  serial::LineUse line(handle);
  if (!line) return Fail(EBADF);
  if (count == 0) return TRUE;
  if (bytes == nullptr) return Fail(EINVAL);
  return Result(body(*line));
}

}  // namespace

BOOL ReadFile(HANDLE handle, void* buffer, DWORD count, DWORD* bytesRead, void* /*overlapped*/) {
  DWORD got = 0;
  BOOL ok = Call(handle, buffer, count, [&](serial::Line& line) {
    std::optional<platform::Deadline> deadline;
    if (DWORD ms = line.readTimeoutMs; ms != 0) deadline = platform::Deadline(std::chrono::milliseconds(ms));
    return line.device->Read(static_cast<BYTE*>(buffer), count, got, deadline);
  });
  if (bytesRead != nullptr) *bytesRead = got;
  return ok;
}

BOOL WriteFile(HANDLE handle, const void* data, DWORD count, DWORD* bytesWritten, void* /*overlapped*/) {
  DWORD sent = 0;
  BOOL ok = Call(handle, data, count,
                 [&](serial::Line& line) { return line.device->Write(static_cast<const BYTE*>(data), count, sent); });
  if (bytesWritten != nullptr) *bytesWritten = sent;
  return ok;
}

BOOL PurgeComm(HANDLE handle, DWORD flags) {
  auto line = serial::FindLine(handle);
  if (!line) return Fail(EBADF);
  // Either abort flag ends whatever call is in progress, so no thread is left waiting on the line.
  if (flags & (PURGE_TXABORT | PURGE_RXABORT)) line->device->Abort(false);
  if (flags & PURGE_RXCLEAR) line->device->DiscardInput();
  return TRUE;
}

BOOL GetCommTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts) {
  auto line = serial::FindLine(handle);
  if (!line) return Fail(EBADF);
  if (timeouts == nullptr) return Fail(EINVAL);
  timeouts->ReadTotalTimeoutConstant = line->readTimeoutMs;
  return TRUE;
}

BOOL SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS* timeouts) {
  auto line = serial::FindLine(handle);
  if (!line) return Fail(EBADF);
  if (timeouts == nullptr) return Fail(EINVAL);
  line->readTimeoutMs = timeouts->ReadTotalTimeoutConstant;
  return TRUE;
}

BOOL GetCommState(HANDLE handle, DCB* dcb) {
  serial::LineUse line(handle);
  if (!line) return Fail(EBADF);
  if (dcb == nullptr) return Fail(EINVAL);
  return Result(line->device->GetState(*dcb));
}

BOOL SetCommState(HANDLE handle, const DCB* dcb) {
  serial::LineUse line(handle);
  if (!line) return Fail(EBADF);
  if (dcb == nullptr) return Fail(EINVAL);
  return Result(line->device->SetState(*dcb));
}
