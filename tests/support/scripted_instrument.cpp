/*
 * A Script sits at the far end of a sim::InMemoryLine. The line hands the engine's bytes to
 * Arrived, which feeds them to the script and queues its replies on out_. The line takes due
 * pieces through NextDue and Run. The base class is given this class's mutex_, so the line's own
 * calls and every public method here take one lock; the script, the queue and the record are
 * touched only under it, whether from the test's thread or the line's. The Written and Sent hooks
 * fill the exchange record.
 */
#include "scripted_instrument.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>

#include "testing/memory_line.h"

namespace {

constexpr const char* ScriptedLineName = "/dev/tmv540-scripted";

}  // namespace

// The script at the far end of an in-memory line.
class ScriptedInstrument::Line final : public sim::InMemoryLine {
 public:
  // The base class shares mutex_, so its calls and Locked, Send, Hangup and Exchanged exclude one
  // another.
  explicit Line(platform::SimulatedTime& time) : InMemoryLine(mutex_, time) {}

  // Everything but the line's own calls goes through here, under the line's lock.
  template <typename Work>
  auto Locked(Work work) {
    std::lock_guard lock(mutex_);
    // The work runs at once under the lock, so lambdas that capture by reference stay valid.
    return work(script_);
  }

  Exchange Exchanged() {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, which the line does not change afterwards.
    return exchange_;
  }

  void Send(const Reply& reply) {
    std::lock_guard lock(mutex_);
    Queue(reply, LineClock::now());
  }

  void Hangup() {
    std::lock_guard lock(mutex_);
    hungUp_ = true;
    ScheduleWake();
  }

  void WithoutFlowControl() {
    std::lock_guard lock(mutex_);
    flowControl_ = false;
  }

 private:
  // With mutex_ held: each piece sets out after its pause, once the line is free.
  void Queue(const Reply& reply, LineClock::time_point now) {
    for (const sim::Chunk& piece : reply.pieces) {
      // Example: at now = 100 ms, with the line free, a piece "abc" with pause 0 is due at 100 ms
      // and frees the line at 100 ms + LineTime(3). A next piece with pause 5 is due 5 ms after
      // that. A reply queued while the line is busy waits behind it.
      const LineClock::time_point due = std::max(now, lineFreeAt_) + std::chrono::milliseconds(piece.pause_ms);
      out_.push_back({due, piece.bytes});
      lineFreeAt_ = due + LineTime(piece.bytes.size());
    }
    ScheduleWake();
  }

  bool Arrived(std::string_view bytes, LineClock::time_point now) override {
    const std::size_t files = script_.Files().size();
    // Replies count from the arrival time `now`, not from when the script was consulted.
    for (const Reply& reply : script_.Receive(bytes)) Queue(reply, now);
    // True only when these bytes completed a firmware file.
    return script_.Files().size() != files;
  }

  bool Run(LineClock::time_point now, std::vector<Outgoing>& sending) override {
    // Each due time is at least the one before it plus its line time, so the queue is in due order
    // and popping stops at the first piece not yet due.
    for (; !out_.empty() && out_.front().due <= now; out_.pop_front()) sending.push_back(std::move(out_.front()));
    return false;
  }

  std::optional<LineClock::time_point> NextDue() const override {
    if (out_.empty()) return std::nullopt;
    return out_.front().due;
  }

  // A firmware file is recognized whole: its bytes need not arrive a FIFO at a time.
  std::size_t Awaited() const override { return script_.FileLeft(); }
  bool Vanishing() const override { return hungUp_; }
  bool FlowControl() const override { return flowControl_; }

  void Written(std::string_view bytes, LineClock::time_point at) override {
    // A query is a few hundred bytes at most; a firmware file needs no more to be told apart.
    constexpr std::size_t Kept = 512;
    // Only the first 512 bytes of a write are kept.
    exchange_.writes.push_back({at, std::string(bytes.substr(0, Kept))});
  }
  void Sent(std::string_view bytes, LineClock::time_point start) override {
    // Byte i reaches the engine after i+1 byte times: the first at start + LineTime(1).
    for (std::size_t i = 0; i < bytes.size(); ++i) exchange_.arrivals.push_back({start + LineTime(i + 1), bytes[i]});
  }

  std::mutex mutex_;
  Script script_;
  Exchange exchange_;
  std::deque<Outgoing> out_;
  LineClock::time_point lineFreeAt_{};
  bool hungUp_ = false;
  bool flowControl_ = true;
};

ScriptedInstrument::ScriptedInstrument(platform::SimulatedTime& time) : line_(std::make_shared<Line>(time)) {
  // Registered under the same name DevicePath returns, so opening that path reaches this line.
  line_->Attach(ScriptedLineName);
}

ScriptedInstrument::~ScriptedInstrument() = default;

const std::string& ScriptedInstrument::DevicePath() const {
  // The same path for every instance.
  static const std::string path = ScriptedLineName;
  return path;
}

void ScriptedInstrument::When(std::string trigger, Reply reply) {
  // The trigger and reply are moved into the script inside the lock.
  line_->Locked([&](Script& script) { script.When(std::move(trigger), std::move(reply)); });
}

void ScriptedInstrument::WhenInTurn(std::string trigger, std::vector<Reply> replies) {
  line_->Locked([&](Script& script) { script.WhenInTurn(std::move(trigger), std::move(replies)); });
}

void ScriptedInstrument::AfterFiles(std::vector<Reply> replies) {
  line_->Locked([&](Script& script) { script.AfterFiles(std::move(replies)); });
}

void ScriptedInstrument::Send(const Reply& reply) { line_->Send(reply); }

void ScriptedInstrument::Hangup() { line_->Hangup(); }

void ScriptedInstrument::WithoutFlowControl() { line_->WithoutFlowControl(); }

std::string ScriptedInstrument::Wire() const {
  return line_->Locked([](const Script& script) { return script.Wire(); });
}

std::vector<int> ScriptedInstrument::Files() const {
  // The caller gets a copy, which does not change as the line records more files.
  return line_->Locked([](const Script& script) { return script.Files(); });
}

ScriptedInstrument::Exchange ScriptedInstrument::Exchanged() const { return line_->Exchanged(); }

void ScriptedInstrument::WaitForFiles(std::size_t count) const {
  // The predicate takes the line's lock through Files() on each check.
  platform::Time().Wait([&] { return Files().size() >= count; }, std::nullopt,
                        "the scripted instrument's firmware files");
}
