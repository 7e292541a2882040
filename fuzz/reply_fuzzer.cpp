// Plays arbitrary instrument output, timed as the input says, into the update engine: the
// scripted instrument of the engine tests on the in-memory line, on simulated time, one phase or
// a whole update per input. It stops the process on anything the engine must never do whatever
// the instrument sends:
// - write a firmware file other than one of the eight, or announce one with FileIndex outside them;
// - leave a temporary file, or a backup file that is neither the earlier one nor a new one;
// - write a value under another query's name: a backup file written must hold, under each query's
//   name, exactly what reached the engine between its writing that query and its next write (the
//   38 calibration replies: their one burst, cut at each CR), each value a whole line, ended by
//   its line end, or without one when a read time-out of quiet followed it;
// - say "Verified" when a value read back, so taken, differs from the backup's or is not whole.
// Memory and undefined-behaviour faults stop it through the sanitizers. At its end it prints how
// many inputs it ran, and in how long.
//
// An input is: one byte naming the phase ('0' handshake, '1' calibration backup, '2' state backup,
// '3' firmware transfer, '4' restore and verification, '5' a whole update), one byte of operator
// answers (bit 0: Yes to "Aborted upload?", bit 1: OK to the confirmation, bit 2: a serial number
// entered in the dialog, bit 3: the settings not read back by the verification), then the
// instrument's replies separated by "|~|". The instrument answers its k-th query (every "?" it
// receives) with the k-th reply; in the transfer the replies are the loader's output, one each time
// it is due to speak. A reply goes out in pieces: "|+N|" pauses N milliseconds (at most 2000) after
// the line is free before the piece that follows, so "TO|+350|RR\r" is split over two reads and
// "|+150|12345\r" comes late.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/Update_unit2.h"
#include "engine/backup_archive.h"
#include "engine/backup_text.h"
#include "firmware/firmware.h"
#include "peer_test.h"
#include "platform/clock.h"
#include "protocol/protocol.h"

namespace {

using platform::Clock;
using Exchange = ScriptedInstrument::Exchange;

// An update that has gone this long without a log line or a box waits for something the input
// did not hold: the operator stops it, as by picking the port again. Longer than the completion's
// twenty "*IDN?" polls, the engine's longest quiet stretch.
constexpr unsigned QuietLimit = 15000;
constexpr int LongestPause = 2000;

constexpr std::string_view Separator = "|~|";
constexpr std::string_view PauseMark = "|+";
const std::string CalName = protocol::CalFileName;
const std::string StateName = protocol::StateFileName;
const std::string LoaderSteps = "\r\nTo upload firmware:";

enum Phase : std::uint8_t {
  HandshakePhase,
  CalibrationPhase,
  StatePhase,
  TransferPhase,
  RestorePhase,
  UpdatePhase,
  PhaseCount
};
enum Answers : std::uint8_t { YesToAbortedUpload = 1, OkToConfirm = 2, EnterSerialNumber = 4, SettingsUnread = 8 };

// The backup left by an earlier update: a whole one, so a restore can be verified against it.
std::string EarlierCalibration() {
  std::string file = "$dia 1\r\nSNUM 12345\r\n";
  for (int k = 0; k < protocol::CalQueryCount; ++k) file += CalibrationLineStart(k) + std::to_string(k + 1) + "\r\n";
  return file + "$sef\r\n";
}
const std::string EarlierCal = EarlierCalibration();
const std::string EarlierState = StateLineStart(0) + "TORR\r\n" + StateLineStart(3) + "CHAMBER 1\r\n";

// The log lines after which the loader is due to speak in the transfer: after its restart, after
// each file, and after the operator was told to restart it.
bool LoaderCue(std::string_view text) {
  return text == PowerHint || text == FileFinished || text == SendFailed ||
         text == "\r\nTry repeating steps 1 and 2.\r\n" ||
         text == "\r\nCut off power and hold IG1 and DEGAS while restoring power.\r\n";
}

[[noreturn]] void Violation(const std::string& what, const std::string& log) {
  std::fprintf(stderr, "\n*** %s\n--- log ---\n%s\n-----------\n", what.c_str(), log.c_str());
  std::abort();
}

// One reply of the input: its pieces, each after the pause marked before it.
Reply ParseReply(std::string_view text) {
  Reply reply;
  int pause = 0;
  for (;;) {
    std::size_t mark = text.find(PauseMark);
    std::size_t end = std::string_view::npos;
    int ms = 0;
    for (; mark != std::string_view::npos; mark = text.find(PauseMark, mark + 1)) {
      std::size_t at = mark + PauseMark.size();
      for (ms = 0; at < text.size() && at - mark < 7 && text[at] >= '0' && text[at] <= '9'; ++at)
        ms = ms * 10 + (text[at] - '0');
      if (at > mark + PauseMark.size() && at < text.size() && text[at] == '|') {
        end = at + 1;
        break;
      }
    }
    const std::string_view piece = text.substr(0, mark);
    if (!piece.empty()) reply.pieces.push_back({std::exchange(pause, 0), std::string(piece)});
    if (mark == std::string_view::npos) return reply;
    // Pauses with nothing between them add up.
    pause = std::min(pause + ms, LongestPause);
    text.remove_prefix(end);
  }
}

std::vector<Reply> ParseReplies(std::string_view rest) {
  std::vector<Reply> replies;
  for (std::size_t at; (at = rest.find(Separator)) != std::string_view::npos; rest.remove_prefix(at + Separator.size()))
    replies.push_back(ParseReply(rest.substr(0, at)));
  if (!rest.empty()) replies.push_back(ParseReply(rest));
  return replies;
}

std::vector<Reply> Joined(std::vector<Reply> first, const std::vector<Reply>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

std::string UpToNul(std::string_view bytes) { return std::string(bytes.substr(0, bytes.find('\0'))); }

// A whole line: text, then line ends and nothing else. Without its line end a reply may not be
// whole: its rest can come with the next query's.
bool WholeLine(std::string_view value) {
  const std::size_t end = value.find_first_of("\r\n");
  return end != std::string_view::npos && value.find_first_not_of("\r\n", end) == std::string_view::npos;
}

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \r\n") - first + 1);
}

// The exchange as the engine met it: what reached it after each of its writes.
class Timeline {
 public:
  explicit Timeline(Exchange exchange) : exchange_(std::move(exchange)) {
    for (std::size_t w = 0; w < exchange_.writes.size(); ++w) writesOf_[exchange_.writes[w].start].push_back(w);
  }

  // The last write of exactly `bytes` made no later than `by`, and after `from` when given.
  std::optional<std::size_t> LastWrite(const std::string& bytes, Clock::time_point by,
                                       std::optional<Clock::time_point> from = {}) const {
    const auto found = writesOf_.find(bytes);
    if (found == writesOf_.end()) return std::nullopt;
    const auto& writes = found->second;
    const auto after = std::upper_bound(writes.begin(), writes.end(), by,
                                        [&](Clock::time_point t, std::size_t w) { return t < exchange_.writes[w].at; });
    if (after == writes.begin() || (from && exchange_.writes[*(after - 1)].at <= *from)) return std::nullopt;
    return *(after - 1);
  }

  // What reached the engine after write `w` was made, up to its next write made later, and no
  // later than `until`: the answer to what that write asked, as the engine can tell it.
  std::string After(std::size_t w, Clock::time_point until) const {
    std::string bytes;
    for (const Exchange::Byte& b : Answer(w, until)) bytes += b.byte;
    return bytes;
  }

  // Text without a line end is a whole value when the line stayed quiet for a read time-out after
  // it, before the next write: no rest of it can be on its way. A whole line needs no such wait.
  bool Whole(std::size_t w, Clock::time_point until, std::string_view value) const {
    if (WholeLine(value)) return true;
    if (value.find_first_of("\r\n") != std::string_view::npos) return false;
    const std::span<const Exchange::Byte> answer = Answer(w, until);
    return answer.empty() || AnswerEnd(w, until) - answer.back().at >= std::chrono::milliseconds(100);
  }

 private:
  Clock::time_point AnswerEnd(std::size_t w, Clock::time_point until) const {
    const Clock::time_point from = exchange_.writes[w].at;
    for (std::size_t next = w + 1; next < exchange_.writes.size(); ++next)
      if (exchange_.writes[next].at > from) return std::min(until, exchange_.writes[next].at);
    return until;
  }
  std::span<const Exchange::Byte> Answer(std::size_t w, Clock::time_point until) const {
    const Clock::time_point from = exchange_.writes[w].at, end = AnswerEnd(w, until);
    const auto& arrivals = exchange_.arrivals;
    const auto first = std::upper_bound(arrivals.begin(), arrivals.end(), from,
                                        [](Clock::time_point t, const Exchange::Byte& b) { return t < b.at; });
    const auto last = std::upper_bound(first, arrivals.end(), end,
                                       [](Clock::time_point t, const Exchange::Byte& b) { return t < b.at; });
    return {first, last};
  }

  Exchange exchange_;
  // Each write's bytes, and where it was made among the writes, in order.
  std::map<std::string, std::vector<std::size_t>> writesOf_;
};

const std::string SnumQuery(protocol::SnumQuery, sizeof(protocol::SnumQuery));
const std::string CalQueryList(protocol::CalQueryList, sizeof(protocol::CalQueryList));

// The 38 calibration replies of a burst, each without its CR; none when the burst holds fewer, or
// text after the 38th.
std::optional<std::vector<std::string>> BurstReplies(std::string_view burst) {
  std::vector<std::string> replies;
  for (std::size_t cr; replies.size() < protocol::CalQueryCount && (cr = burst.find('\r')) != std::string_view::npos;) {
    replies.emplace_back(burst.substr(0, cr));
    burst.remove_prefix(cr + 1);
  }
  if (replies.size() < protocol::CalQueryCount || burst.find_first_not_of("\r\n") != std::string_view::npos)
    return std::nullopt;
  return replies;
}

// One update against the input's instrument. It watches the log in front of the test operator,
// to check each firmware write as it is announced, to let the loader speak on cue and to note when
// the engine declared a backup written or the instrument verified.
class FuzzRun : public PeerTest, public platform::Operator {
 public:
  FuzzRun(Phase phase, std::uint8_t answers, std::vector<Reply> replies)
      : phase_(phase), answers_(answers), replies_(std::move(replies)) {}

  void Run() {
    SetUp();
    platform::InstallOperator(this);
    Script();
    PickPort(peer.DevicePath());
    WatchForQuiet();
    platform::ServeUiRequestsUntil([this] { return !Worker || done_ || quiet_; });
    if (Worker) StopWorker();
    Check();
    platform::InstallOperator(&op);
    TearDown();
  }

  void TestBody() override {}

  void AppendToLog(std::string_view text) override {
    lastActivity_ = platform::Clock::now();
    // The worker waits for this line, and the write that follows uses FileIndex as it is now.
    if (text.starts_with("TMV5400") && (FileIndex < 1 || FileIndex > FirmwareFileCount))
      Violation("firmware write with FileIndex " + std::to_string(FileIndex), op.Log());
    op.AppendToLog(text);
    if (text == "\r\nCalibration written.") calibrationWritten_ = lastActivity_;
    if (text == "\r\nTMV540 State stored.\r\n") stateStored_ = lastActivity_;
    // The loader's replies are logged as they come, so only what is logged during the check can
    // be the engine's own word.
    if (Stage == UpdateStage::Verification) {
      if (text == "\r\nChecking the instrument against the backup...") checkStarted_ = lastActivity_;
      if (text.starts_with("\r\nVerified: ")) verified_ = lastActivity_;
    }
    if (text.starts_with(LoaderSteps)) {
      // The backups are over; what follows waits for the operator's restart into the loader.
      if (phase_ == UpdatePhase)
        peer.Send("01");
      else
        done_ = true;
    }
    if (phase_ == TransferPhase && LoaderCue(text) && nextLoaderReply_ < replies_.size())
      peer.Send(replies_[nextLoaderReply_++]);
  }
  int ShowMessageBox(platform::Question kind, std::string_view text, std::string_view caption,
                     unsigned flags) override {
    lastActivity_ = platform::Clock::now();
    return op.ShowMessageBox(kind, text, caption, flags);
  }
  bool ShowSerialNumberDialog() override { return op.ShowSerialNumberDialog(); }
  int ChooseFromList(platform::Question kind, std::string_view caption, std::string_view text,
                     const std::vector<std::string>& items) override {
    lastActivity_ = platform::Clock::now();
    return op.ChooseFromList(kind, caption, text, items);
  }
  std::string SerialNumberEntry() override { return op.SerialNumberEntry(); }
  std::string RestartHint() override { return op.RestartHint(); }
  void EndApplication() override { op.EndApplication(); }
  void ShowProgress(const platform::Progress& progress) override { op.ShowProgress(progress); }

 private:
  // The instrument, the operator and the earlier backups for the chosen phase. A phase that comes
  // after the handshake starts from a proper identity reply, or from the loader after a
  // broken-off upload; the restore from a loader that takes all eight files.
  void Script() {
    std::vector<Reply> queryReplies;
    const std::vector<Reply> properIdentity = {IdentityReply(), "", ""};
    const std::vector<Reply> silentIdentity = {"", "", ""};
    const std::vector<Reply> cleanLoader = {"02", "03", "04", "05", "06", "07", "08"};
    switch (phase_) {
      case HandshakePhase:
        queryReplies = replies_;
        break;
      case StatePhase:
        // The calibration was saved by an earlier worker.
        CalBackupPending = 0;
        [[fallthrough]];
      case CalibrationPhase:
        answers_ |= OkToConfirm;
        queryReplies = Joined(properIdentity, replies_);
        break;
      case TransferPhase:
        answers_ |= YesToAbortedUpload;
        // The new firmware answers at once after the last file.
        peer.When("*IDN?", "TMV540\r\n");
        break;
      case RestorePhase:
        answers_ |= YesToAbortedUpload;
        peer.AfterFiles(cleanLoader);
        op.WhenLogged(PowerHint, [this] { peer.Send("01"); });
        queryReplies = Joined(silentIdentity, replies_);
        break;
      default:  // a whole update
        answers_ |= OkToConfirm;
        peer.AfterFiles(cleanLoader);
        queryReplies = Joined(properIdentity, replies_);
    }
    if (!queryReplies.empty()) peer.WhenInTurn("?", queryReplies);
    op.Answer(platform::Question::AbortedUpload, answers_ & YesToAbortedUpload ? IDYES : IDNO);
    op.Answer(platform::Question::EraseFirmware, answers_ & OkToConfirm ? IDOK : IDCANCEL);
    // After a broken-off upload the restore goes on with the earlier backup below.
    op.Answer(platform::Question::BackupChoice, IDOK);
    op.Answer(platform::Question::UploadComplete, IDOK);
    if (answers_ & EnterSerialNumber)
      op.EnterSerialNumber("12345");
    else
      op.CloseSerialNumberDialog();
    VerifySettings = !(answers_ & SettingsUnread);
    WriteWorkFile(CalName, EarlierCal);
    WriteWorkFile(StateName, EarlierState);
    lastActivity_ = platform::Clock::now();
  }

  // Marks the update quiet once it has gone QuietLimit without a log line or a box, and wakes
  // the operator then.
  void WatchForQuiet() {
    time.Schedule(lastActivity_ + std::chrono::milliseconds(QuietLimit), [this] {
      if (platform::Clock::now() - lastActivity_ < std::chrono::milliseconds(QuietLimit)) return WatchForQuiet();
      quiet_ = true;
      platform::PostToUiThread([] {});
    });
  }

  void Check() const {
    for (int file : peer.Files())
      if (file == 0) Violation("a firmware write that is none of the eight files", op.Log());
    // Besides the two files only the archive of completed backups may stay.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(WorkDir()))
      if (entry.path().filename() != tmv::ArchiveFolder) names.insert(entry.path().filename().string());
    if (names != std::set<std::string>{CalName, StateName}) Violation("files left beside the backups", op.Log());

    const Timeline timeline(peer.Exchanged());
    const std::string cal = ReadWorkFile(CalName);
    const std::string state = ReadWorkFile(StateName);
    if (cal != EarlierCal) CheckCalibration(timeline, cal);
    if (state != EarlierState) CheckState(timeline, state);
    if (verified_) CheckVerified(timeline, cal, state);
  }

  // A calibration file written holds the serial number's reply and the 38 replies of the burst.
  void CheckCalibration(const Timeline& timeline, const std::string& cal) const {
    if (!calibrationWritten_) Violation("calibration file changed, though never written:\n" + cal, op.Log());
    const auto list = timeline.LastWrite(CalQueryList, *calibrationWritten_);
    const auto snum = timeline.LastWrite(SnumQuery, *calibrationWritten_);
    if (!list || !snum) Violation("calibration file written without its queries:\n" + cal, op.Log());
    std::string serialNumber = "12345";  // as typed into the dialog
    if (op.SerialNumberDialogs() == 0) {
      serialNumber = UpToNul(timeline.After(*snum, *calibrationWritten_));
      if (!timeline.Whole(*snum, *calibrationWritten_, serialNumber))
        Violation("calibration written from a serial number reply that is no whole line: " + Escaped(serialNumber),
                  op.Log());
    }
    const auto replies = BurstReplies(timeline.After(*list, *calibrationWritten_));
    if (!replies) Violation("calibration written from a burst that is not 38 replies:\n" + cal, op.Log());
    std::string expected = "$dia 1\r\nSNUM " + serialNumber + "\n";
    for (int k = 0; k < protocol::CalQueryCount; ++k) expected += CalibrationLineStart(k) + (*replies)[k] + "\r\n";
    expected += "$sef\r\n";
    if (cal != expected)
      Violation("calibration file not the instrument's replies:\n" + cal + "\n--- the replies make ---\n" + expected,
                op.Log());
  }

  // A state file written holds each query's reply, one line each, under its own name.
  void CheckState(const Timeline& timeline, const std::string& state) const {
    if (!stateStored_) Violation("state file changed, though never stored:\n" + state, op.Log());
    std::string expected;
    for (int row = 0; row < protocol::StateQueryCount; ++row) {
      const auto query = timeline.LastWrite(std::string(protocol::StateQuery(row)), *stateStored_);
      if (!query) Violation("state file written without the query for " + SettingName(row), op.Log());
      const std::string reply = timeline.After(*query, *stateStored_);
      // What follows a NUL never arrived, unless the line had ended before it.
      const std::string value = UpToNul(reply);
      const bool cut = value.size() < reply.size() && value.find_first_of("\r\n") == std::string::npos;
      if (cut || !timeline.Whole(*query, *stateStored_, value))
        Violation("state file written though the reply to " + SettingName(row) + " is no value: " + Escaped(reply),
                  op.Log());
      if (value[0] != '\r') expected += StateLineStart(row) + value + "\n";
    }
    if (state != expected)
      Violation("state file not the instrument's replies:\n" + state + "\n--- the replies make ---\n" + expected,
                op.Log());
  }

  // "Verified" only when every value read back equals the backup's.
  void CheckVerified(const Timeline& timeline, const std::string& cal, const std::string& state) const {
    if (!checkStarted_) Violation("verified without a check", op.Log());
    const Clock::time_point from = *checkStarted_, by = *verified_;
    const auto equal = [&](const std::string& name, std::optional<std::string_view> backup, std::string_view back,
                           bool whole) {
      if (!backup || Trim(back).empty() || Trim(*backup) != Trim(back) || !whole)
        Violation("verified though " + name + " read back as " + Escaped(back) + ", not " +
                      (backup ? Escaped(*backup) : std::string("nothing")),
                  op.Log());
    };
    const auto snum = timeline.LastWrite(SnumQuery, by, from);
    const auto list = timeline.LastWrite(CalQueryList, by, from);
    if (!snum || !list) Violation("verified without reading the calibration back", op.Log());
    const std::string serialNumber = timeline.After(*snum, by);
    equal("the serial number", SerialNumberIn(cal), serialNumber, timeline.Whole(*snum, by, serialNumber));
    const auto replies = BurstReplies(timeline.After(*list, by));
    if (!replies) Violation("verified from a burst that is not 38 replies", op.Log());
    for (int k = 0; k < protocol::CalQueryCount; ++k)
      equal(CalibrationName(k), CalibrationIn(cal, k), (*replies)[k], WholeLine((*replies)[k] + '\r'));
    if (!VerifySettings) return;
    for (int row = 0; row < protocol::StateQueryCount; ++row) {
      const auto held = SettingIn(state, row);
      if (!held) continue;
      const auto query = timeline.LastWrite(std::string(protocol::StateQuery(row)), by, from);
      if (!query) Violation("verified without reading " + SettingName(row) + " back", op.Log());
      const std::string setting = timeline.After(*query, by);
      equal(SettingName(row), held, setting, timeline.Whole(*query, by, setting));
    }
  }

  const Phase phase_;
  std::uint8_t answers_;
  const std::vector<Reply> replies_;
  std::size_t nextLoaderReply_ = 0;
  bool done_ = false;
  bool quiet_ = false;
  platform::Clock::time_point lastActivity_;
  std::optional<Clock::time_point> calibrationWritten_, stateStored_, checkStarted_, verified_;
};

std::uint64_t inputs = 0;
std::chrono::steady_clock::time_point started;

void ReportInputs() {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%llu inputs in %.0f s\n", static_cast<unsigned long long>(inputs), seconds);
}

}  // namespace

// Each input allocates and frees megabytes: a smaller quarantine reuses pages already in memory
// instead of faulting in fresh ones, and shorter allocation stacks cost less to record. A finding
// still names the frames nearest it; ASAN_OPTIONS=malloc_context_size=30 shows more when replaying.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16:malloc_context_size=4"; }

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // Each input writes and syncs its backups: on a file system in memory that costs nothing.
  if (std::filesystem::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
  // On simulated time one thread runs at a time, and they hand over at every wait: on one CPU a
  // hand-over is a switch, across two it is a wake-up sent from one to the other, which costs
  // several times as much.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);
  started = std::chrono::steady_clock::now();
  std::atexit(ReportInputs);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ++inputs;
  if (size < 2) return 0;
  const auto phase = static_cast<Phase>(static_cast<std::uint8_t>(data[0] - '0') % PhaseCount);
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  FuzzRun(phase, data[1], ParseReplies(rest)).Run();
  return 0;
}
