#pragma once
// A TMV540 played by a script, on an in-memory line on simulated time: it answers the text it
// receives by rules and each whole firmware file in turn, every reply timed as the script says
// and carried at the line's 115200 baud, and it records every byte it receives. So a test can
// write exact instrument and loader dialogues, with replies that come late, in pieces or run into
// the next query's, and check what went over the wire; the same run every time.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "script.h"
#include "testing/simulated_time.h"

class ScriptedInstrument {
 public:
  // On `time`, which must outlive it; CreateFileA opens it as DevicePath().
  explicit ScriptedInstrument(platform::SimulatedTime& time);
  ~ScriptedInstrument();
  ScriptedInstrument(const ScriptedInstrument&) = delete;
  ScriptedInstrument& operator=(const ScriptedInstrument&) = delete;

  // The device the engine opens.
  const std::string& DevicePath() const;

  // As Script's: each trigger received is answered with its reply.
  void When(std::string trigger, Reply reply);
  void WhenInTurn(std::string trigger, std::vector<Reply> replies);
  void AfterFiles(std::vector<Reply> replies);

  // Sends from now on, as timed; from any thread.
  void Send(const Reply& reply);
  // Closes the line under the engine for good, as a USB adapter that is pulled out: the engine's
  // port is gone from this moment of simulated time on.
  void Hangup();
  // From now on the line runs without RTS/CTS flow control, whatever the engine asks for, as a
  // driver without it.
  void WithoutFlowControl();

  // As Script's.
  std::string Wire() const;
  std::vector<int> Files() const;
  // Waits on simulated time until `count` whole firmware files have been received.
  void WaitForFiles(std::size_t count) const;

  // The exchange on simulated time, to judge what the engine made of it: each write of the
  // engine as it was made (its first bytes: enough to tell a query from a firmware file), and
  // each byte as it reached the engine's side of the line.
  struct Exchange {
    struct Write {
      platform::Clock::time_point at;
      std::string start;
    };
    struct Byte {
      platform::Clock::time_point at;
      char byte;
    };
    std::vector<Write> writes;
    std::vector<Byte> arrivals;
  };
  Exchange Exchanged() const;

 private:
  class Line;
  std::shared_ptr<Line> line_;
};
