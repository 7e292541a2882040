// Plays arbitrary instrument output into the update engine, one phase at a time, through the
// scripted instrument and operator of the engine tests, and stops the process on anything the
// engine must never do whatever the instrument sends: write a firmware file other than one of the
// eight, leave a backup file that is neither the earlier one nor a whole new one, or leave a
// temporary file behind. Memory and undefined-behaviour faults stop it through the sanitizers.
//
// An input is: one byte naming the phase ('0' handshake, '1' calibration backup, '2' state
// backup, '3' firmware transfer, '4' restore), one byte of operator answers (bit 0: Yes to
// "Aborted upload?", bit 1: OK to the confirmation, bit 2: a serial number entered in the dialog),
// then the instrument's output in pieces separated by "|~|". The instrument answers its k-th query
// (every "?" it receives) with the k-th piece; in the transfer the pieces are the loader's output,
// one each time the loader is due to speak.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Update_unit2.h"
#include "engine/backup_archive.h"
#include "firmware/firmware.h"
#include "peer_test.h"
#include "platform/clock.h"

namespace {

// Fast enough for many runs a second; a read time-out is still 1 ms, which a reply on a
// pseudo-terminal beats.
constexpr double TimeScale = 0.01;
// An update that has gone this long without a log line or a box waits for something the input
// did not hold: the operator stops it, as by picking the port again. Longer than the completion's
// twenty "*IDN?" polls, the engine's longest quiet stretch.
constexpr unsigned QuietLimit = 15000;
constexpr unsigned QuietCheck = 200;

constexpr std::string_view Separator = "|~|";
const std::string CalName = "tmv-cal.txt";
const std::string StateName = "tmv-ste.txt";
const std::string EarlierCal = "$dia 1\r\nSNUM 12345\r\n$afs  1 1.0000E+00\r\n$sef\r\n";
const std::string EarlierState = "GPMU    TORR\r\n";
// The three queries of the identity exchange, and no answer to them.
const std::vector<std::string> SilentIdentity = {"", "", ""};

enum Phase : std::uint8_t { HandshakePhase, CalibrationPhase, StatePhase, TransferPhase, RestorePhase, PhaseCount };
enum Answers : std::uint8_t { YesToAbortedUpload = 1, OkToConfirm = 2, EnterSerialNumber = 4 };

// The log lines after which the loader is due to speak: after its restart, after each file, and
// after the operator was told to restart it.
bool LoaderCue(std::string_view text) {
  return text == PowerHint || text == Finished || text == SendFailed ||
         text == "\r\nTry repeating steps 1 and 2.\r\n" ||
         text == "\r\nCut off power and hold IG1 and DEGAS while restoring power.\r\n";
}

[[noreturn]] void Violation(const std::string& what, const std::string& log) {
  std::fprintf(stderr, "\n*** %s\n--- log ---\n%s\n-----------\n", what.c_str(), log.c_str());
  std::abort();
}

std::vector<std::string> SplitPieces(std::string_view rest) {
  std::vector<std::string> pieces;
  for (std::size_t at; (at = rest.find(Separator)) != std::string_view::npos; rest.remove_prefix(at + Separator.size()))
    pieces.emplace_back(rest.substr(0, at));
  if (!rest.empty()) pieces.emplace_back(rest);
  return pieces;
}

std::vector<std::string> Joined(std::vector<std::string> first, const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// A calibration line as the backup writes it, e.g. "$afs 1 <reply>": a reply holds no CR.
bool CalibrationLine(std::string_view line) {
  return line.size() >= 7 && line[0] == '$' && line[6] == ' ' && line.find('\r') == std::string_view::npos;
}

// A calibration file as the backup writes it: "$dia 1", the serial number line ended by LF alone
// when the serial number holds no CR, 38 calibration lines ended by CR LF, then "$sef".
bool WholeCalibration(std::string_view cal) {
  constexpr std::string_view Start = "$dia 1\r\nSNUM ", End = "\r\n$sef\r\n";
  if (!cal.starts_with(Start) || !cal.ends_with(End)) return false;
  cal.remove_suffix(End.size());
  for (int line = 38; line > 1; --line) {
    const std::size_t at = cal.rfind("\r\n");
    if (at == std::string_view::npos || at < Start.size() || !CalibrationLine(cal.substr(at + 2))) return false;
    cal = cal.substr(0, at);
  }
  // The serial number may hold line ends of its own; some LF after it starts the first line.
  for (std::size_t at = cal.find("\n$", Start.size()); at != std::string_view::npos; at = cal.find("\n$", at + 1))
    if (CalibrationLine(cal.substr(at + 1))) return true;
  return false;
}

// One update against the input's instrument. It watches the log in front of the test operator,
// to check each firmware write as it is announced and to let the loader speak on cue.
class FuzzRun : public PeerTest, public platform::Operator {
 public:
  FuzzRun(Phase phase, std::uint8_t answers, std::vector<std::string> pieces)
      : phase_(phase), answers_(answers), pieces_(std::move(pieces)) {}

  void Run() {
    SetUp();
    platform::InstallOperator(this);
    platform::SetTimeScale(TimeScale);
    Script();
    PickPort(peer.DevicePath());
    while (Worker && platform::Clock::now() - lastActivity_ < platform::Scaled(std::chrono::milliseconds(QuietLimit)))
      platform::UiSleep(QuietCheck);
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
    if (LoaderCue(text) && nextLoaderPiece_ < loaderPieces_.size()) peer.Send(loaderPieces_[nextLoaderPiece_++]);
  }
  int ShowMessageBox(std::string_view text, std::string_view caption, unsigned flags) override {
    lastActivity_ = platform::Clock::now();
    return op.ShowMessageBox(text, caption, flags);
  }
  bool ShowSerialNumberDialog() override { return op.ShowSerialNumberDialog(); }
  int ChooseFromList(std::string_view caption, std::string_view text, const std::vector<std::string>& items) override {
    lastActivity_ = platform::Clock::now();
    return op.ChooseFromList(caption, text, items);
  }
  std::string SerialNumberEntry() override { return op.SerialNumberEntry(); }
  void EndApplication() override { op.EndApplication(); }

 private:
  // The instrument, the operator and the earlier backups for the chosen phase. A phase that comes
  // after the handshake starts from a proper identity reply, or from the loader after a
  // broken-off upload; the restore from a loader that takes all eight files.
  void Script() {
    std::vector<std::string> queryReplies;
    switch (phase_) {
      case HandshakePhase:
        queryReplies = pieces_;
        break;
      case StatePhase:
        // The calibration was saved by an earlier worker.
        CalBackupPending = 0;
        [[fallthrough]];
      case CalibrationPhase:
        answers_ |= OkToConfirm;
        queryReplies = Joined({IdentityReply(), "", ""}, pieces_);
        break;
      case TransferPhase:
        answers_ |= YesToAbortedUpload;
        loaderPieces_ = pieces_;
        // The new firmware answers at once after the last file.
        peer.When("*IDN?", "TMV540\r\n");
        break;
      default:  // the restore
        answers_ |= YesToAbortedUpload;
        loaderPieces_ = {"01", "02", "03", "04", "05", "06", "07", "08"};
        queryReplies = Joined(SilentIdentity, pieces_);
    }
    if (!queryReplies.empty()) peer.WhenInTurn("?", queryReplies);
    op.Answer("Aborted upload?", answers_ & YesToAbortedUpload ? IDYES : IDNO);
    op.Answer("Erase TMV540 Firmware?", answers_ & OkToConfirm ? IDOK : IDCANCEL);
    // After a broken-off upload the restore goes on with the earlier backup below.
    op.Answer(BackupChoiceCaption, IDOK);
    if (answers_ & EnterSerialNumber)
      op.EnterSerialNumber("12345");
    else
      op.CloseSerialNumberDialog();
    WriteWorkFile(CalName, EarlierCal);
    WriteWorkFile(StateName, EarlierState);
    lastActivity_ = platform::Clock::now();
  }

  void Check() const {
    for (int file : peer.Files())
      if (file == 0) Violation("a firmware write that is none of the eight files", op.Log());
    // The engine's own log lines cannot tell whether a file was written: an echoed reply may read
    // the same. So each file is judged by its content alone.
    const std::string cal = ReadWorkFile(CalName);
    if (cal != EarlierCal && !WholeCalibration(cal))
      Violation("calibration file neither the earlier one nor a whole new one:\n" + cal, op.Log());
    const std::string state = ReadWorkFile(StateName);
    if (state != EarlierState && !state.empty() && !state.ends_with('\n'))
      Violation("state file neither the earlier one nor a whole new one:\n" + state, op.Log());
    // Besides the two files only the archive of completed backups may stay.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(WorkDir()))
      if (entry.path().filename() != ArchiveFolder) names.insert(entry.path().filename().string());
    if (names != std::set<std::string>{CalName, StateName}) Violation("files left beside the backups", op.Log());
  }

  const Phase phase_;
  std::uint8_t answers_;
  const std::vector<std::string> pieces_;
  std::vector<std::string> loaderPieces_;
  std::size_t nextLoaderPiece_ = 0;
  platform::Clock::time_point lastActivity_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto phase = static_cast<Phase>(static_cast<std::uint8_t>(data[0] - '0') % PhaseCount);
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  FuzzRun(phase, data[1], SplitPieces(rest)).Run();
  return 0;
}
