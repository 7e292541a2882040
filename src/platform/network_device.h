#pragma once
// A serial port on the network (network_address.h): a TCP connection to a serial device server,
// raw, or with telnet's COM port option setting the far line. Reads, writes and their ends keep
// the meanings of a local line; a connection that drops is a port that is gone.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/call_end.h"
#include "platform/network_address.h"
#include "platform/serial_device.h"
#include "platform/telnet_session.h"

namespace serial {

class NetworkDevice final : public Device {
 public:
  // Looks the host's name up and connects within NetworkAnswerWaitMs and, for rfc2217://, waits as long for the server
  // to take the COM port option. Failures: ENOENT the host is not known, EAGAIN the name could not be looked up in
  // time, ECONNREFUSED, ETIMEDOUT no answer in time, EPROTONOSUPPORT a server without the COM port option, ENOTSUP
  // under simulated time, which a network cannot keep.
  static std::unique_ptr<Device> Open(const NetworkAddress& address, int& error);
  ~NetworkDevice() override;

  int GetState(DCB& dcb) override;
  // rfc2217://: asks the server for each setting and fails with EINVAL when an answer differs,
  // with ETIMEDOUT when one does not come. socket://: the far line is set up beforehand; the
  // settings are kept and reported back.
  int SetState(const DCB& dcb) override;
  int Read(BYTE* buffer, DWORD count, DWORD& got, const std::optional<platform::Deadline>& deadline) override;
  int Write(const BYTE* data, DWORD count, DWORD& sent) override;
  void Abort(bool forGood) override;
  void DiscardInput() override;
  void Close() override;

 private:
  NetworkDevice() = default;
  // Takes what the connection holds into input_ without waiting: 0, EAGAIN when nothing was
  // there, or the failure that ends the connection (then gone_ is set). With mutex_ held.
  int Receive();
  // Sends output_ (and what telnet has to say) until it is all gone. With `deadline`, gives up
  // then with ETIMEDOUT.
  int Flush(const std::optional<platform::Deadline>& deadline);

  int fd_ = -1;
  CallEnd ends_;
  std::unique_ptr<TelnetSession> telnet_;  // rfc2217:// only
  DCB state_{};
  std::mutex mutex_;    // input_, output_, telnet_ and gone_: a purge reaches them during a read
  std::string input_;   // the instrument's bytes that have come and not been read
  std::string output_;  // bytes for the server that it has not taken yet
  bool gone_ = false;   // the connection has dropped
};

}  // namespace serial
