// The COM port option (RFC 2217) over libtelnet.
#include "platform/telnet_session.h"

#include <libtelnet.h>

#include <utility>

namespace serial {
namespace {

constexpr unsigned char kComPortOption = 44;
// A server's answer to a request carries the request's command plus 100.
constexpr unsigned char kAnswerOffset = 100;

// Binary both ways, so that CR, NUL and every other byte pass as they are; the COM port option
// is ours to use, not the server's; the server may suppress go-ahead. Its echo is refused: the
// instrument's bytes must come back as the instrument sent them.
const telnet_telopt_t kOptions[] = {{TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
                                    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
                                    {kComPortOption, TELNET_WILL, TELNET_DONT},
                                    {-1, 0, 0}};

}  // namespace

TelnetSession::TelnetSession() : telnet_(telnet_init(kOptions, &TelnetSession::Event, 0, this)) {
  telnet_negotiate(telnet_, TELNET_WILL, kComPortOption);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
}

TelnetSession::~TelnetSession() { telnet_free(telnet_); }

void TelnetSession::Receive(std::string_view bytes, std::string& data) {
  if (offer_ == Offer::Pending) WatchForRefusal(bytes);
  data_ = &data;
  telnet_recv(telnet_, bytes.data(), bytes.size());
  data_ = nullptr;
}

void TelnetSession::WatchForRefusal(std::string_view bytes) {
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    switch (scan_) {
      case Scan::Data:
        if (c == TELNET_IAC) scan_ = Scan::Command;
        break;
      case Scan::Command:  // an IAC doubled is a data byte
        scan_ = c == TELNET_DONT                                         ? Scan::Refusal
                : c == TELNET_SB                                         ? Scan::Sub
                : c == TELNET_WILL || c == TELNET_WONT || c == TELNET_DO ? Scan::Option
                                                                         : Scan::Data;
        break;
      case Scan::Refusal:
        if (c == kComPortOption) offer_ = Offer::Refused;
        scan_ = Scan::Data;
        break;
      case Scan::Option:
        scan_ = Scan::Data;
        break;
      case Scan::Sub:
        if (c == TELNET_IAC) scan_ = Scan::SubCommand;
        break;
      case Scan::SubCommand:
        scan_ = c == TELNET_SE ? Scan::Data : Scan::Sub;
        break;
    }
  }
}

void TelnetSession::Send(std::string_view data) { telnet_send(telnet_, data.data(), data.size()); }

void TelnetSession::Request(unsigned char command, std::string_view value) {
  std::string request(1, static_cast<char>(command));
  request += value;
  telnet_subnegotiation(telnet_, kComPortOption, request.data(), request.size());
}

void TelnetSession::Event(telnet_t* /*telnet*/, telnet_event_t* event, void* self) {
  auto& session = *static_cast<TelnetSession*>(self);
  switch (event->type) {
    case TELNET_EV_DATA:
      if (session.data_ != nullptr) session.data_->append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      session.output_.append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_DO:
      if (event->neg.telopt == kComPortOption) session.offer_ = Offer::Accepted;
      break;
    case TELNET_EV_DONT:
      if (event->neg.telopt == kComPortOption) session.offer_ = Offer::Refused;
      break;
    case TELNET_EV_SUBNEGOTIATION:
      if (event->sub.telopt == kComPortOption && event->sub.size >= 1) {
        const auto answer = static_cast<unsigned char>(event->sub.buffer[0]);
        if (answer > kAnswerOffset)
          session.answers_.push_back({static_cast<unsigned char>(answer - kAnswerOffset),
                                      std::string(event->sub.buffer + 1, event->sub.size - 1)});
      }
      break;
    case TELNET_EV_ERROR:
      session.broken_ = true;
      break;
    default:
      break;
  }
}

}  // namespace serial
