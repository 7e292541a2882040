#include "instrument_core.h"

#include <algorithm>

#include "protocol/protocol.h"

namespace sim {

InstrumentCore::InstrumentCore(Options options, bool paced)
    : options_(std::move(options)),
      transcript_(options_.transcript_path, options_.keep_transcript),
      paced_(paced),
      device_(options_.memory, options_.device, [this](std::string_view text) { transcript_.Note(text); }) {}

void InstrumentCore::Press(Reaction (Device::*press)()) {
  {
    std::lock_guard lock(mutex_);
    Apply((device_.*press)(), Clock::now());
    Changed();
  }
  // Whoever waits for the power state looks again.
  platform::Time().Notify();
}

void InstrumentCore::PressPower() { Press(&Device::PressPower); }

void InstrumentCore::PressPowerWithIg1Degas() { Press(&Device::PressPowerWithIg1Degas); }

void InstrumentCore::VanishPort() {
  std::lock_guard lock(mutex_);
  vanish_ = true;
  Changed();
}

Power InstrumentCore::power() const {
  std::lock_guard lock(mutex_);
  return device_.power();
}

bool InstrumentCore::WaitForPower(Power power, int protocol_ms) const {
  return platform::Time().Wait(
      [&] {
        std::lock_guard lock(mutex_);
        return device_.power() == power;
      },
      Clock::now() + platform::Scaled(std::chrono::milliseconds(protocol_ms)), "the instrument's power state");
}

Memory InstrumentCore::memory() const {
  std::lock_guard lock(mutex_);
  return device_.memory();
}

std::vector<sim::Received> InstrumentCore::Received() const {
  std::lock_guard lock(mutex_);
  return device_.Received();
}

std::string InstrumentCore::ReceivedBytes() const {
  std::lock_guard lock(mutex_);
  return device_.ReceivedBytes();
}

std::string InstrumentCore::Transcript() const {
  std::lock_guard lock(mutex_);
  return transcript_.Text();
}

void InstrumentCore::Receive(std::string_view bytes, Clock::time_point now) {
  transcript_.Received(bytes);
  CancelRestartIntoLoader("the updater went on");
  const std::size_t seen = device_.Received().size();
  const Reaction reaction = device_.Receive(bytes);
  // An update's backup writes the serial number back before its queries; a backup, comparison
  // or check of its own does not.
  for (std::size_t i = seen > 0 ? seen - 1 : 0; i < device_.Received().size(); ++i)
    if (device_.Received()[i].text.starts_with("SNUM ")) updateBackup_ = true;
  Apply(reaction, now);
}

void InstrumentCore::Released() { CancelRestartIntoLoader("the updater let go of the line"); }

void InstrumentCore::CancelRestartIntoLoader(const char* why) {
  // Once the first press is made the operator finishes what was begun.
  const auto first = std::find_if(timers_.begin(), timers_.end(),
                                  [](const Timer& t) { return t.toLoader && t.action == Action::Power; });
  if (first == timers_.end()) return;
  std::erase_if(timers_, [](const Timer& t) { return t.toLoader; });
  transcript_.Note(std::string("operator: no restart into the loader after all: ") + why);
}

InstrumentCore::Clock::duration InstrumentCore::LineTime(std::size_t bytes) const {
  if (!paced_) return Clock::duration::zero();
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double, std::micro>(protocol::ByteMs * 1000 * platform::TimeScale() * double(bytes)));
}

void InstrumentCore::Apply(const Reaction& reaction, Clock::time_point now) {
  for (const Chunk& chunk : reaction.out) {
    auto due = std::max(now, lineFreeAt_) + platform::Scaled(std::chrono::milliseconds(chunk.pause_ms));
    out_.push_back({due, chunk.bytes});
    lineFreeAt_ = due + LineTime(chunk.bytes.size());
  }
  auto later = [&](int protocolMs) { return now + platform::Scaled(std::chrono::milliseconds(protocolMs)); };
  if (reaction.restart_in_ms >= 0) timers_.push_back({later(reaction.restart_in_ms), Action::Wake});
  for (Event event : reaction.events) {
    if (event == Event::PortVanished) vanish_ = true;
    if (!options_.auto_operator) continue;
    // The log asks for the loader after an update's backup, and the updater then waits in
    // silence for the loader's prompt. This operator cannot read the log: it knows an update's
    // backup by the serial number written back before its queries, and takes back its restart
    // when the updater goes on or lets go of the line instead of waiting. The same queries read
    // back under the new firmware ask for nothing.
    if (event == Event::StateBackupDone && updateBackup_ &&
        device_.memory().firmware_version != options_.device.new_version) {
      updateBackup_ = false;
      transcript_.Note("operator: restarting into the loader");
      timers_.push_back({later(options_.operator_delay_ms), Action::Power, true});
      timers_.push_back({later(2 * options_.operator_delay_ms), Action::PowerToLoader, true});
    } else if (event == Event::SwitchedOff) {
      updateBackup_ = false;
      transcript_.Note("operator: switching it on again");
      timers_.push_back({later(2 * options_.operator_delay_ms), Action::Power});
    }
  }
}

void InstrumentCore::RunTimers(Clock::time_point now) {
  std::vector<Timer> due;
  auto split = std::stable_partition(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.at > now; });
  due.assign(split, timers_.end());
  timers_.erase(split, timers_.end());
  std::stable_sort(due.begin(), due.end(), [](const Timer& a, const Timer& b) { return a.at < b.at; });
  for (const Timer& timer : due) {
    if (timer.action == Action::Wake) Apply(device_.Wake(), now);
    if (timer.action == Action::Power) Apply(device_.PressPower(), now);
    if (timer.action == Action::PowerToLoader) Apply(device_.PressPowerWithIg1Degas(), now);
  }
}

std::optional<InstrumentCore::Clock::time_point> InstrumentCore::NextTimer() const {
  std::optional<Clock::time_point> next;
  for (const Timer& timer : timers_)
    if (!next || timer.at < *next) next = timer.at;
  return next;
}

}  // namespace sim
