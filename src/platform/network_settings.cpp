// Line settings on the network: the DCB as the COM port option's requests, checked against the
// server's answers.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/network_device.h"

namespace serial {
namespace {

// The COM port option's commands and the values it sets (RFC 2217).
enum Command : unsigned char { SetBaudRate = 1, SetDataSize = 2, SetParity = 3, SetStopSize = 4, SetControl = 5 };
enum Control : unsigned char {
  NoFlowControl = 1,
  XonXoffFlowControl = 2,
  HardwareFlowControl = 3,
  DtrOn = 8,
  DtrOff = 9,
  RtsOn = 11,
  RtsOff = 12
};

// The group a control value belongs to: each group answers for itself.
int ControlGroup(unsigned char value) {
  if (value <= 3 || (value >= 17 && value <= 19)) return 0;  // outbound flow control
  if (value <= 6) return 1;                                  // break
  if (value <= 9) return 2;                                  // DTR
  if (value <= 12) return 3;                                 // RTS
  return 4;                                                  // inbound flow control
}

struct Request {
  unsigned char command;
  std::string value;
  // A far port without modem lines (a pseudo-terminal) leaves DTR and RTS unanswered; as on a
  // local one, that is no failure.
  bool answerNeeded;
};

bool SameKind(const Request& request, const TelnetSession::Answer& answer) {
  if (answer.command != request.command) return false;
  if (request.command != SetControl) return true;
  return !answer.value.empty() && ControlGroup(static_cast<unsigned char>(answer.value[0])) ==
                                      ControlGroup(static_cast<unsigned char>(request.value[0]));
}

std::string One(unsigned char value) { return std::string(1, static_cast<char>(value)); }

// The requests for `dcb`, the modem lines first: a server answers in order, so the flow control's
// answer, last, tells that every answer that comes has come.
std::vector<Request> RequestsFor(const DCB& dcb) {
  const bool handshake = dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
  std::vector<Request> requests;
  requests.push_back({SetControl, One(dcb.fDtrControl == DTR_CONTROL_DISABLE ? DtrOff : DtrOn), false});
  if (!handshake) requests.push_back({SetControl, One(dcb.fRtsControl == RTS_CONTROL_DISABLE ? RtsOff : RtsOn), false});
  const DWORD baud = dcb.BaudRate;
  requests.push_back({SetBaudRate,
                      {static_cast<char>(baud >> 24), static_cast<char>(baud >> 16), static_cast<char>(baud >> 8),
                       static_cast<char>(baud)},
                      true});
  requests.push_back({SetDataSize, One(dcb.ByteSize), true});
  // Parity and stop size count from 1: none, odd, even; one, two.
  requests.push_back({SetParity, One(static_cast<unsigned char>(dcb.Parity + 1)), true});
  requests.push_back({SetStopSize, One(dcb.StopBits == TWOSTOPBITS ? 2 : 1), true});
  requests.push_back({SetControl,
                      One(handshake   ? HardwareFlowControl
                          : dcb.fOutX ? XonXoffFlowControl
                                      : NoFlowControl),
                      true});
  return requests;
}

// 0 when every answer that came sets what was asked and every answer needed came.
int Checked(const std::vector<Request>& requests, const std::vector<TelnetSession::Answer>& answers) {
  for (const auto& request : requests) {
    auto answer = std::find_if(answers.begin(), answers.end(),
                               [&](const TelnetSession::Answer& a) { return SameKind(request, a); });
    if (answer == answers.end() ? request.answerNeeded : answer->value != request.value) return EINVAL;
  }
  return 0;
}

}  // namespace

int NetworkDevice::GetState(DCB& dcb) {
  const DWORD length = dcb.DCBlength;
  dcb = state_;
  dcb.DCBlength = length;
  return 0;
}

int NetworkDevice::SetState(const DCB& dcb) {
  if (!SettingsOffered(dcb) || dcb.Parity > EVENPARITY || (dcb.StopBits != ONESTOPBIT && dcb.StopBits != TWOSTOPBITS))
    return EINVAL;
  if (telnet_) {
    const std::vector<Request> requests = RequestsFor(dcb);
    {
      std::lock_guard lock(mutex_);
      telnet_->ForgetAnswers();
      for (const auto& request : requests) telnet_->Request(request.command, request.value);
    }
    const platform::Deadline deadline{std::chrono::milliseconds(NetworkAnswerWaitMs)};
    if (int error = Flush(deadline)) return error;
    const Request& last = requests.back();
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        while (Receive() == 0) {
        }
        if (gone_) return EIO;
        const auto& answers = telnet_->Answers();
        if (std::any_of(answers.begin(), answers.end(),
                        [&](const TelnetSession::Answer& a) { return SameKind(last, a); })) {
          if (int error = Checked(requests, answers)) return error;
          break;
        }
      }
      short ready = 0;
      if (ends_.WaitFor(fd_, POLLIN, deadline, ready) != CallEnd::Wait::Ready) return ETIMEDOUT;
    }
  }
  state_ = dcb;
  return 0;
}

}  // namespace serial
