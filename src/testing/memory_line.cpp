/*
 * Simulates, on simulated time, a serial line in memory between the updater and a simulated
 * instrument, each byte taking its time at 115200 baud. Bytes the updater writes gather in
 * toFarEnd_ and are handed to the instrument by HandOver once their time on the line has passed;
 * bytes the instrument sends queue in toUpdater_ as Arriving pieces that Read takes only once each
 * byte is due. Port forwards the serial calls to the line, and Attach registers an opener under a
 * name. All state sits under the instrument's mutex; ScheduleWake keeps a wake-up at the earliest
 * due time, and OnWake advances both ends and notifies waiting calls.
 */
#include "testing/memory_line.h"

#include <algorithm>
#include <cerrno>

#include "protocol/protocol.h"

namespace sim {
namespace {

// A UART hands received bytes over a FIFO's worth at a time.
constexpr std::size_t ReceiveFifo = 16;

// What a serial port reports before anything set it.
DCB FreshPort() {
  // A caller that reads these, changes a few fields and sets them back gets eight data bits, no
  // parity and one stop bit, with DTR and RTS on.
  DCB dcb{};
  dcb.BaudRate = 9600;
  dcb.fBinary = 1;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fTXContinueOnXoff = 1;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  return dcb;
}

}  // namespace

// The updater's open port: the serial calls reach the line through it.
class InMemoryLine::Port final : public serial::Device {
 public:
  // Holds the line by shared_ptr, so an open port keeps the line alive; each call takes the line's
  // lock inside the line's own method.
  explicit Port(std::shared_ptr<InMemoryLine> line) : line_(std::move(line)) {}
  int GetState(DCB& dcb) override { return line_->GetState(dcb); }
  int SetState(const DCB& dcb) override { return line_->SetState(dcb); }
  int Read(BYTE* buffer, DWORD count, DWORD& got, const std::optional<platform::Deadline>& deadline) override {
    return line_->Read(buffer, count, got, deadline);
  }
  int Write(const BYTE* data, DWORD count, DWORD& sent) override { return line_->Write(data, count, sent); }
  void Abort(bool forGood) override { line_->Abort(forGood); }
  void DiscardInput() override { line_->DiscardInput(); }
  void Close() override { line_->Close(); }

 private:
  std::shared_ptr<InMemoryLine> line_;
};

InMemoryLine::InMemoryLine(std::mutex& mutex, platform::SimulatedTime& time)
    : mutex_(mutex), time_(time), state_(FreshPort()) {}

// Only a line attached under a name detaches it.
InMemoryLine::~InMemoryLine() {
  if (!name_.empty()) serial::Detach(name_);
}

// ByteMs is 10 bits at 115200 baud, about 0.0868 ms, so 200 bytes take about 17.4 ms; the cast to
// the clock's unit may round.
InMemoryLine::LineClock::duration InMemoryLine::LineTime(std::size_t bytes) {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double, std::micro>(protocol::ByteMs * 1000 * double(bytes)));
}

// The name is set under the lock and the opener registered outside it. The opener holds only a
// weak pointer, so once the line is destroyed, opening the name fails with ENOENT.
void InMemoryLine::Attach(const std::string& name) {
  {
    std::lock_guard lock(mutex_);
    name_ = name;
    Note("line in memory as " + name + ", at 115200 baud");
  }
  serial::Attach(name, [line = weak_from_this()](int& error) -> std::unique_ptr<serial::Device> {
    if (auto held = line.lock()) return held->Open(error);
    error = ENOENT;
    return nullptr;
  });
}

std::unique_ptr<serial::Device> InMemoryLine::Open(int& error) {
  std::lock_guard lock(mutex_);
  // One open at a time: another open fails with EBUSY until Close, and any open of a vanished line
  // with ENOENT.
  if (gone_ || open_) {
    error = gone_ ? ENOENT : EBUSY;
    return nullptr;
  }
  open_ = true;
  // A new open starts clear of any abort or close from before.
  aborted_ = closed_ = false;
  return std::make_unique<Port>(shared_from_this());
}

int InMemoryLine::GetState(DCB& dcb) {
  std::lock_guard lock(mutex_);
  if (gone_) return EIO;
  // DCBlength stays the caller's; every other field comes from the stored state.
  const DWORD length = dcb.DCBlength;
  dcb = state_;
  dcb.DCBlength = length;
  return 0;
}

// Whatever the settings, the bytes pass at the instrument's pace: this line models the timing,
// not a mismatch of baud rates.
int InMemoryLine::SetState(const DCB& dcb) {
  std::lock_guard lock(mutex_);
  if (gone_) return EIO;
  state_ = dcb;
  // Settings are stored as asked unless they ask for CTS or RTS handshaking on a line without flow
  // control; then those two fields are reset and EINVAL is returned.
  if (FlowControl() || (!dcb.fOutxCtsFlow && dcb.fRtsControl != RTS_CONTROL_HANDSHAKE)) return 0;
  // The rest applies; the line runs without flow control all the same.
  state_.fOutxCtsFlow = 0;
  state_.fRtsControl = RTS_CONTROL_ENABLE;
  return EINVAL;
}

// Loops until count bytes are taken, the call is cancelled or the deadline passes; with no
// deadline it waits for all count bytes. Each pass takes, in order, every byte whose arrival time
// has come and stops at the first not yet due.
int InMemoryLine::Read(BYTE* buffer, DWORD count, DWORD& got, const std::optional<platform::Deadline>& deadline) {
  std::unique_lock lock(mutex_);
  // Starting a read clears a one-off abort, so only a call already under way is cancelled by it.
  aborted_ = false;
  for (;;) {
    const Clock::time_point now = Clock::now();
    while (got < count && !toUpdater_.empty()) {
      Arriving& next = toUpdater_.front();
      while (got < count && next.taken < next.bytes.size() && next.ArrivalOf(next.taken) <= now)
        buffer[got++] = static_cast<BYTE>(next.bytes[next.taken++]);
      if (next.taken < next.bytes.size()) break;
      toUpdater_.pop_front();
    }
    // A full buffer returns 0 even if an abort or close came meanwhile.
    if (got == count) return 0;
    if (aborted_ || closed_) return ECANCELED;
    std::optional<Clock::time_point> until;
    if (deadline) until = deadline->At();
    // A line that is gone reads as nothing until the time-out, as a device file does.
    if (until && now >= *until) return gone_ ? EIO : 0;
    // Sleep no later than when the missing bytes will all have arrived, if they are queued
    // already. E.g. 3 still needed with 5 queued: wake at the third one's arrival.
    if (auto complete = ArrivalOf(count - got)) until = std::min(until.value_or(*complete), *complete);
    WaitForChange(lock, until, "a read from the in-memory line");
  }
}

// Models a transmit buffer of TransmitBuffer bytes: the call returns once all but that many of its
// bytes have gone out on the line.
int InMemoryLine::Write(const BYTE* data, DWORD count, DWORD& sent) {
  std::unique_lock lock(mutex_);
  aborted_ = false;
  if (closed_) return ECANCELED;
  if (gone_) return EIO;
  Clock::time_point now = Clock::now();
  // Bytes that all arrived, but wait for more before the far end can take them: they are its
  // own now, and these start a run of their own.
  if (Unarrived() > 0 && SentAt(runBytes_) <= now && HandOver(now)) time_.Notify();
  // With nothing in flight a new run starts at now; SentAt measures byte k's departure from
  // runStart_.
  if (Unarrived() == 0) {
    runStart_ = now;
    runBytes_ = 0;
  }
  Written({reinterpret_cast<const char*>(data), count}, now);
  const std::size_t first = runBytes_;
  toFarEnd_.append(reinterpret_cast<const char*>(data), count);
  runBytes_ += count;
  ScheduleWake();
  // The last byte is taken into the buffer once all but a buffer's worth before it have gone out.
  const std::size_t last = first + count;
  // A write ending at run byte 100 returns at SentAt(100 - TransmitBuffer); one that fits in the
  // buffer returns at once.
  const Clock::time_point taken = last > TransmitBuffer ? SentAt(last - TransmitBuffer) : now;
  for (;;) {
    if (now >= taken) {
      sent = count;
      return 0;
    }
    if (aborted_ || closed_ || gone_) {
      // What had gone into the buffer goes out; the rest stays with the caller.
      const std::size_t inBuffer = SentBy(now) + TransmitBuffer;
      // sent counts this call's bytes that had entered the buffer, clamped between 0 and count.
      sent = static_cast<DWORD>(std::clamp(inBuffer, first, last) - first);
      // Only bytes not yet handed to the far end can be taken back.
      const std::size_t dropped = std::min<std::size_t>(count - sent, Unarrived());
      toFarEnd_.resize(toFarEnd_.size() - dropped);
      runBytes_ -= dropped;
      ScheduleWake();
      return gone_ ? EIO : ECANCELED;
    }
    WaitForChange(lock, taken, "a write to the in-memory line");
    now = Clock::now();
  }
}

// forGood marks the line closed, which cancels reads and writes until the next Open; otherwise the
// pending call is cancelled once. changes_ moves so a waiting call wakes and sees the flag.
void InMemoryLine::Abort(bool forGood) {
  {
    std::lock_guard lock(mutex_);
    (forGood ? closed_ : aborted_) = true;
    ++changes_;
  }
  time_.Notify();
}

// Drops only what has already arrived; bytes still on their way stay queued for a later read.
void InMemoryLine::DiscardInput() {
  std::lock_guard lock(mutex_);
  const Clock::time_point now = Clock::now();
  while (!toUpdater_.empty()) {
    Arriving& next = toUpdater_.front();
    while (next.taken < next.bytes.size() && next.ArrivalOf(next.taken) <= now) ++next.taken;
    if (next.taken < next.bytes.size()) break;
    toUpdater_.pop_front();
  }
}

void InMemoryLine::Close() {
  {
    std::lock_guard lock(mutex_);
    open_ = false;
    // What has arrived is the far end's; the rest of the buffer is discarded.
    HandOver(Clock::now());
    LetGo();
    toFarEnd_.clear();
    handedOver_ = 0;
    toUpdater_.clear();
    ++changes_;
    ScheduleWake();
  }
  time_.Notify();
}

void InMemoryLine::WaitForChange(std::unique_lock<std::mutex>& lock, std::optional<Clock::time_point> until,
                                 std::string_view what) {
  // The wait ends when changes_ moves or until passes. The lock is released meanwhile so wake-ups
  // and the far end can run; waitingCalls_ tells OnWake whether anyone needs notifying.
  const std::uint64_t seen = changes_;
  ++waitingCalls_;
  lock.unlock();
  time_.Wait(
      [&] {
        std::lock_guard look(mutex_);
        return changes_ != seen;
      },
      until, what);
  lock.lock();
  --waitingCalls_;
}

// Hands the far end the run's bytes that have gone out, from the first not yet handed over, in
// pieces of at most HandoverSize. E.g. 40 bytes out with a piece size of 16: pieces of 16, 16 and
// 8.
bool InMemoryLine::HandOver(Clock::time_point now) {
  bool changed = false;
  while (Unarrived() > 0 && SentAt(runBytes_ - Unarrived() + 1) <= now) {
    const std::size_t arrived = SentBy(now) - (runBytes_ - Unarrived());
    const std::size_t piece = std::min({arrived, HandoverSize(), Unarrived()});
    const std::string_view bytes = std::string_view(toFarEnd_).substr(handedOver_, piece);
    // A vanished line still moves past the bytes, but the far end never sees them.
    if (!gone_) changed |= Arrived(bytes, now);
    handedOver_ += piece;
  }
  // Once everything is handed over the buffer is emptied, so it does not grow from run to run.
  if (handedOver_ == toFarEnd_.size()) {
    toFarEnd_.clear();
    handedOver_ = 0;
  }
  return changed;
}

// Runs from OnWake at the wake time: first the updater's bytes reach the instrument, then its
// timers run and its due output is queued for the updater, or noted as lost when the port is not
// open.
InMemoryLine::Changes InMemoryLine::Advance(Clock::time_point now) {
  Changes changes;
  changes.farEnd = HandOver(now);
  std::vector<Outgoing> sending;
  changes.farEnd |= Run(now, sending);
  bool& changed = changes.port;
  for (Outgoing& next : sending) {
    if (open_ && !gone_) {
      Sent(next.bytes, next.due);
      SendToUpdater(next.due, std::move(next.bytes));
      changed = true;
    } else {
      Note("lost, nobody has the line open: " + Transcript::Escape(next.bytes));
    }
  }
  // A vanishing line drops everything in both directions once; reads then return EIO at their
  // deadline.
  if (Vanishing() && !gone_) {
    gone_ = true;
    toFarEnd_.clear();
    handedOver_ = 0;
    toUpdater_.clear();
    Note("line closed");
    changed = true;
  }
  return changes;
}

void InMemoryLine::DelayAsNetwork(const Network& network) {
  std::lock_guard lock(mutex_);
  latency_ = std::chrono::milliseconds(network.latencyMs);
  jitter_ = std::chrono::milliseconds(network.jitterMs);
  draws_.seed(network.seed);
  // At least 1, so the piece size drawn in SendToUpdater always has a valid range; the seed makes
  // the draws repeat from run to run.
  pieceLimit_ = std::max<std::size_t>(network.pieceLimit, 1);
  Note("behind a network: " + std::to_string(network.latencyMs) + " ms latency, up to " +
       std::to_string(network.jitterMs) + " ms jitter");
}

// Without latency or jitter the bytes keep their line pace from due. Otherwise they are cut into
// pieces of random size, each keeping its line times and carrying the time its end plus latency
// and a random jitter gives.
void InMemoryLine::SendToUpdater(Clock::time_point due, std::string bytes) {
  if (latency_ == Clock::duration::zero() && jitter_ == Clock::duration::zero()) {
    toUpdater_.push_back({due, std::move(bytes), 0, std::nullopt});
    return;
  }
  std::uniform_int_distribution<std::size_t> size(1, pieceLimit_);
  std::uniform_int_distribution<Clock::rep> extra(0, jitter_.count());
  for (std::size_t from = 0; from < bytes.size();) {
    const std::size_t piece = std::min(size(draws_), bytes.size() - from);
    const Clock::time_point start = due + LineTime(from);
    const Clock::time_point left = start + LineTime(piece);
    // lastPiece_ only moves forward, across calls too, so no piece's time falls before an earlier
    // piece's.
    lastPiece_ = std::max(lastPiece_, left + latency_ + Clock::duration(extra(draws_)));
    toUpdater_.push_back({start, bytes.substr(from, piece), 0, lastPiece_});
    from += piece;
  }
}

// A receive FIFO's worth, or Awaited() when that is larger.
std::size_t InMemoryLine::HandoverSize() const { return std::max(ReceiveFifo, Awaited()); }

// Wakes for the earliest of the far end's next due time, the next piece's last byte going out, and
// now if the line is to vanish.
void InMemoryLine::ScheduleWake() {
  std::optional<Clock::time_point> want = NextDue();
  const auto consider = [&](Clock::time_point t) { want = std::min(want.value_or(t), t); };
  // The far end's next piece, once it has all arrived; none while it waits for bytes not yet
  // written.
  if (const std::size_t piece = HandoverSize(); Unarrived() > 0 && (piece == ReceiveFifo || piece <= Unarrived()))
    consider(SentAt(runBytes_ - Unarrived() + std::min(piece, Unarrived())));
  if (Vanishing() && !gone_) consider(Clock::now());
  // A wake-up already planned for that time or earlier covers this one; a later one is replaced
  // and OnWake ignores it when it fires.
  if (!want || (wakeAt_ && *wakeAt_ <= *want)) return;
  wakeAt_ = want;
  time_.Schedule(*want, [line = weak_from_this(), at = *want] {
    if (auto held = line.lock()) held->OnWake(at);
  });
}

void InMemoryLine::OnWake(Clock::time_point at) {
  bool notify = false;
  {
    std::lock_guard lock(mutex_);
    // A wake-up planned before an earlier one was: that one has done its work.
    if (wakeAt_ != at) return;
    wakeAt_.reset();
    const Changes changes = Advance(at);
    // changes_ moves only for changes the updater's calls can see.
    if (changes.port) ++changes_;
    // A call that is not waiting looks for itself; waking the parties for nothing costs each a
    // turn.
    notify = changes.farEnd || (changes.port && waitingCalls_ > 0);
    // The next wake-up is planned from the state Advance left.
    ScheduleWake();
  }
  if (notify) time_.Notify();
}

// When byte k of the run has fully gone out; SentAt(0) is runStart_.
InMemoryLine::Clock::time_point InMemoryLine::SentAt(std::size_t k) const { return runStart_ + LineTime(k); }

std::size_t InMemoryLine::SentBy(Clock::time_point t) const {
  if (t < runStart_) return 0;
  // LineTime rounds: estimate, then settle on the exact count.
  std::size_t k = static_cast<std::size_t>((t - runStart_) / LineTime(1));
  while (k > 0 && SentAt(k) > t) --k;
  while (k < runBytes_ && SentAt(k + 1) <= t) ++k;
  // Never more than the run holds, however long after it ended.
  return std::min(k, runBytes_);
}

// When the count-th byte still unread will have arrived, walking the queued pieces; nullopt when
// fewer are queued.
std::optional<InMemoryLine::Clock::time_point> InMemoryLine::ArrivalOf(std::size_t count) const {
  for (const Arriving& arriving : toUpdater_) {
    const std::size_t left = arriving.bytes.size() - arriving.taken;
    if (count <= left) return arriving.ArrivalOf(arriving.taken + count - 1);
    count -= left;
  }
  return std::nullopt;
}

// The object lives in a shared_ptr, which shared_from_this and weak_from_this need.
std::shared_ptr<MemoryLine> MemoryLine::Create(Options options, platform::SimulatedTime& time) {
  return std::shared_ptr<MemoryLine>(new MemoryLine(std::move(options), time));
}

// The instrument core lends its mutex to the line, so both sides work under one lock.
MemoryLine::MemoryLine(Options options, platform::SimulatedTime& time)
    : InstrumentCore(std::move(options), true), InMemoryLine(InstrumentCore::mutex_, time) {}

// A change on the instrument's side replans the wake-up.
void MemoryLine::Changed() { ScheduleWake(); }

// Reports a change only when the instrument's power changes.
bool MemoryLine::Arrived(std::string_view bytes, LineClock::time_point now) {
  const Power before = device().power();
  Receive(bytes, now);
  return device().power() != before;
}

// Runs the instrument's timers up to now, then moves every output due by now to sending, in order.
bool MemoryLine::Run(LineClock::time_point now, std::vector<Outgoing>& sending) {
  const Power before = device().power();
  RunTimers(now);
  for (; !out_.empty() && out_.front().due <= now; out_.pop_front())
    sending.push_back({out_.front().due, std::move(out_.front().bytes)});
  return device().power() != before;
}

std::optional<MemoryLine::LineClock::time_point> MemoryLine::NextDue() const {
  std::optional<LineClock::time_point> next = NextTimer();
  // Whichever is earlier, the next timer or the next output; nullopt when neither exists.
  if (!out_.empty() && (!next || out_.front().due < *next)) next = out_.front().due;
  return next;
}

}  // namespace sim
