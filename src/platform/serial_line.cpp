// Opening and closing ports, and the handles that name them.
#include "platform/serial_line.h"

#include <cerrno>
#include <map>

#include "platform/network_device.h"
#include "platform/termios_device.h"

namespace serial {
namespace {

thread_local DWORD lastError = 0;

std::mutex registryMutex;
std::map<HANDLE, std::shared_ptr<Line>> registry;
HANDLE lastHandle = 0;

std::mutex attachedMutex;
std::map<std::string, Opener> attached;

std::unique_ptr<Device> OpenDevice(const std::string& path, int& error) {
  Opener open;
  {
    std::lock_guard lock(attachedMutex);
    if (auto it = attached.find(path); it != attached.end()) open = it->second;
  }
  if (open) return open(error);
  if (!IsNetworkPortName(path)) return TermiosDevice::Open(path, error);
  const auto address = ParseNetworkAddress(path);
  if (!address) {
    error = EINVAL;
    return nullptr;
  }
  return NetworkDevice::Open(*address, error);
}

}  // namespace

void Attach(const std::string& name, Opener open) {
  std::lock_guard lock(attachedMutex);
  attached[name] = std::move(open);
}

void Detach(const std::string& name) {
  std::lock_guard lock(attachedMutex);
  attached.erase(name);
}

std::shared_ptr<Line> FindLine(HANDLE handle) {
  std::lock_guard lock(registryMutex);
  auto it = registry.find(handle);
  return it == registry.end() ? nullptr : it->second;
}

LineUse::LineUse(HANDLE handle) : line_(FindLine(handle)) {
  if (!line_) return;
  lock_ = std::unique_lock(line_->use);
  // Closed while this call waited for its turn.
  if (line_->closed) {
    lock_.unlock();
    line_.reset();
  }
}

BOOL Fail(int error) {
  lastError = static_cast<DWORD>(error);
  return FALSE;
}

BOOL Result(int error) { return error == 0 ? TRUE : Fail(error); }

}  // namespace serial

HANDLE CreateFileA(const char* fileName, DWORD /*desiredAccess*/, DWORD /*shareMode*/, void* /*securityAttributes*/,
                   DWORD /*creationDisposition*/, DWORD /*flagsAndAttributes*/, HANDLE /*templateFile*/) {
  // A port is always opened existing, for reading and writing, and for this program alone.
  if (fileName == nullptr) {
    serial::Fail(EINVAL);
    return INVALID_HANDLE_VALUE;
  }
  int error = 0;
  auto line = std::make_shared<serial::Line>();
  line->device = serial::OpenDevice(ComDevicePath(fileName), error);
  if (!line->device) {
    serial::Fail(error);
    return INVALID_HANDLE_VALUE;
  }
  std::lock_guard lock(serial::registryMutex);
  HANDLE handle = ++serial::lastHandle;
  serial::registry[handle] = std::move(line);
  return handle;
}

BOOL CloseHandle(HANDLE handle) {
  std::shared_ptr<serial::Line> line;
  {
    std::lock_guard lock(serial::registryMutex);
    auto it = serial::registry.find(handle);
    if (it == serial::registry.end()) return serial::Fail(EBADF);
    line = std::move(it->second);
    serial::registry.erase(it);
  }
  line->closed = true;
  line->device->Abort(true);
  // Waits until the call in progress has left; later ones find the line closed.
  std::lock_guard lock(line->use);
  line->device->Close();
  return serial::TRUE;
}

DWORD GetLastError() { return serial::lastError; }
