#pragma once
// A simulated TMV540 on a serial line: a pseudo-terminal of its own (or a real serial device),
// one thread that reads the line, runs the instrument and writes its replies, paced at 115200
// baud when asked. It runs on real (or scaled) time; on simulated time the in-memory line of the
// tests (src/testing/memory_line.h) carries the same instrument. Several instruments can run side
// by side in one process. All calls are thread-safe.
#include <memory>
#include <string>
#include <thread>

#include "instrument_core.h"
#include "port.h"

namespace sim {

class Instrument final : public InstrumentCore {
 public:
  explicit Instrument(const Options& options);
  ~Instrument() override;  // stops it

  // Opens the line and starts the instrument's thread; false with a message on failure.
  bool Start(std::string& error);
  void Stop();
  // The path the updater opens: the pseudo-terminal's slave side or the device.
  std::string Path() const;

 private:
  void Changed() override;
  void Run();
  void WriteDue();  // with mutex_ held
  void ReadInput();
  void ClosePort();  // with mutex_ held
  Clock::duration ByteTime() const;
  bool Paced() const;
  void Wakeup() const;

  std::unique_ptr<Port> port_;
  std::string path_;
  std::thread thread_;
  int wakePipe_[2] = {-1, -1};
  bool stop_ = false;
  bool hungUp_ = false;             // nobody has the pseudo-terminal's slave side open
  bool waitingToWrite_ = false;     // the line is full; wait until it takes more
  Clock::time_point nextReadAt_{};  // paced input: when the line has delivered more
  bool bytesQueued_ = false;        // paced input: the last read left bytes behind it
};

}  // namespace sim
