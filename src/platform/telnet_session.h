#pragma once
// The telnet side of an rfc2217:// port (libtelnet): the instrument's bytes in and out with IAC
// escaped, and the COM port option, whose requests set the far line and whose answers say what
// the server set. Not thread-safe: its owner serialises the calls.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct telnet_t;
union telnet_event_t;

namespace serial {

class TelnetSession {
 public:
  // What the server said of the COM port option.
  enum class Offer { Pending, Accepted, Refused };

  // Asks the server for the COM port option and for binary both ways.
  TelnetSession();
  ~TelnetSession();
  TelnetSession(const TelnetSession&) = delete;
  TelnetSession& operator=(const TelnetSession&) = delete;

  // Bytes from the server: the instrument's go to `data`, the rest is telnet's.
  void Receive(std::string_view bytes, std::string& data);
  // The instrument's bytes to the server.
  void Send(std::string_view data);
  // A COM port option request: `command` (1 baud rate, 2 data size, 3 parity, 4 stop size,
  // 5 control) with its value.
  void Request(unsigned char command, std::string_view value);
  // The server's answers so far, each its request's command and the value it set, in the order
  // they came; forgotten at the next ForgetAnswers().
  struct Answer {
    unsigned char command;
    std::string value;
  };
  const std::vector<Answer>& Answers() const { return answers_; }
  void ForgetAnswers() { answers_.clear(); }
  Offer ComPortOffer() const { return offer_; }
  // True once the server broke the telnet protocol.
  bool Broken() const { return broken_; }

  // What is to go to the server, taken.
  std::string TakeOutput() { return std::exchange(output_, {}); }

 private:
  static void Event(telnet_t* telnet, telnet_event_t* event, void* self);
  // Looks for the server's refusal of the COM port option in its bytes, which libtelnet takes
  // without an event while our own request waits for an answer.
  void WatchForRefusal(std::string_view bytes);

  telnet_t* telnet_ = nullptr;
  std::string output_;
  std::string* data_ = nullptr;  // where Receive() puts the instrument's bytes
  std::vector<Answer> answers_;
  Offer offer_ = Offer::Pending;
  // Where WatchForRefusal() stands in the telnet stream, from one call to the next.
  enum class Scan { Data, Command, Refusal, Option, Sub, SubCommand } scan_ = Scan::Data;
  bool broken_ = false;
};

}  // namespace serial
