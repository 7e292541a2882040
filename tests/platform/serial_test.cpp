// The serial port calls on a pseudo-terminal: the test holds the master side and plays the
// instrument; the port under test opens the slave by its path, as it would open a serial device.
#include "platform/serial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "open_by_name.h"
#include "platform/clock.h"
#include "testing/scaled_time.h"
#include "updater_settings.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<BYTE>;

// The far end of the line.
class PseudoTerminal {
 public:
  // Opens the master side and asks for the slave's path; if any step fails, path_ stays empty,
  // which SetUp catches before any test runs.
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    char name[128] = {};
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0 && ptsname_r(master_, name, sizeof name) == 0)
      path_ = name;
    // Taken before SetUp opens the slave, so it holds the device's settings as they were before
    // the port under test changed anything; ClosingPutsTheDevicesOriginalSettingsBack compares
    // against it.
    initial_ = Settings();
  }
  ~PseudoTerminal() { CloseMaster(); }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  const std::string& Path() const { return path_; }
  // The device's settings before anything opened it.
  const termios& Initial() const { return initial_; }
  // The master reports the settings of the slave, i.e. of the port under test.
  termios Settings() const {
    termios t{};
    tcgetattr(master_, &t);
    return t;
  }
  // Setting master_ to -1 makes a second call, and the destructor after a test that closed the
  // master itself, do nothing; with the master closed, the slave behaves as a device that has
  // gone.
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  // Loops because write() may take only part of the bytes; the ASSERT ends only this helper, so a
  // failure still lets the calling test run on.
  void Send(const Bytes& bytes) {
    for (size_t done = 0; done < bytes.size();) {
      ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      ASSERT_GT(n, 0) << "the test could not write to its end of the line";
      done += static_cast<size_t>(n);
    }
  }
  // Up to `count` bytes, as many as arrive while the line is never silent for `quietMs`.
  Bytes Receive(size_t count, int quietMs = 5000) {
    // Each read asks for at most the bytes still missing, so bytes past `count` stay in the line
    // for a later call; a poll silent for quietMs, or a read error, ends the loop early with what
    // arrived so far.
    Bytes got;
    while (got.size() < count) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, quietMs) <= 0) break;
      BYTE chunk[4096];
      ssize_t n = read(master_, chunk, std::min(sizeof chunk, count - got.size()));
      if (n <= 0) break;
      got.insert(got.end(), chunk, chunk + n);
    }
    return got;
  }
  // Waits 50 ms for a single byte; a byte that does arrive is consumed, so call it only where
  // nothing more is expected.
  bool Quiet() { return Receive(1, 50).empty(); }

 private:
  int master_ = -1;
  std::string path_;
  termios initial_{};
};

// Sets the variable, overwriting any value, and on destruction unsets it rather than restoring an
// earlier value; name_ keeps the pointer, so the name must outlive the object, as string literals
// do.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

// The port names' defaults hold only without the overrides a developer's shell may carry.
void ClearComEnvironment() {
  // Clears all four overrides, COM1 to COM4, so the tests that check default devices get them
  // whatever the shell exports.
  for (const char* name : {"TMV540_COM1", "TMV540_COM2", "TMV540_COM3", "TMV540_COM4"}) unsetenv(name);
}

// The line the updater runs on: 115200 baud, 8N1, RTS/CTS, DTR off.
BOOL SetUpdaterLine(HANDLE port) {
  const DCB dcb = UpdaterSettings();
  return SetCommState(port, &dcb);
}

void SetReadTimeout(HANDLE port, DWORD constantMs) {
  // Brace-initialising sets only the leading field, which TimeoutsReadBackAsSet reads back as
  // ReadTotalTimeoutConstant, and zeroes all the others.
  COMMTIMEOUTS t{constantMs};
  ASSERT_TRUE(SetCommTimeouts(port, &t));
}

// The system call thread `tid` sits in.
long SystemCall(pid_t tid) {
  // The file's first field is the number of the system call the thread is in; when the file cannot
  // be opened, number keeps its -1.
  std::ifstream syscall("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  syscall >> number;
  return number;
}

// Whether thread `tid` sits in poll(): the call it makes has started and is blocked.
bool BlockedInPoll(pid_t tid) {
  // SYS_poll is not defined on every architecture, hence the guard; ppoll covers those that have
  // only it.
  long number = SystemCall(tid);
#ifdef SYS_poll
  if (number == SYS_poll) return true;
#endif
  return number == SYS_ppoll;
}

// Whether thread `tid` waits for a lock: the call it makes waits for its turn.
bool WaitingForLock(pid_t tid) { return SystemCall(tid) == SYS_futex; }

// Tries up to 10000 times, 1 ms apart; a tid of 0 means the thread has not stored its id yet.
// Giving up records a non-fatal failure and returns, so the caller goes on and may then block
// itself.
void WaitUntil(const std::atomic<pid_t>& tid, bool (*blocked)(pid_t)) {
  for (int i = 0; i < 10000; ++i) {
    if (tid != 0 && blocked(tid)) return;
    std::this_thread::sleep_for(1ms);
  }
  ADD_FAILURE() << "the call never blocked";
}

void WaitUntilBlockedInPoll(const std::atomic<pid_t>& tid) { WaitUntil(tid, BlockedInPoll); }

class SerialTest : public ::testing::Test {
 protected:
  // Time scale 0.05 shortens the port's timing for every test and is restored in TearDown; the
  // port opens the slave by its path and gets the updater's line, so each test starts at 115200
  // 8N1 with RTS/CTS and all read time-outs zero.
  void SetUp() override {
    ASSERT_FALSE(pty.Path().empty()) << "no pseudo-terminal";
    platform::SetTimeScale(0.05);
    port = OpenByName(pty.Path());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << DescribeOpenFailure(pty.Path().c_str(), GetLastError());
    ASSERT_TRUE(SetUpdaterLine(port));
  }
  // Tests that close the port themselves set it to INVALID_HANDLE_VALUE, which this check skips.
  void TearDown() override {
    if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
    platform::SetTimeScale(1.0);
  }

  PseudoTerminal pty;
  HANDLE port = INVALID_HANDLE_VALUE;
};

// 80 bytes, A to Z repeating, are queued; the first read of 50 takes 50, the second read of 50
// gets the 30 left and returns without waiting for 20 more.
TEST_F(SerialTest, ReadTakesAtMostItsCountAndLeavesTheRestForTheNextRead) {
  Bytes sent(80);
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<BYTE>('A' + i % 26);
  pty.Send(sent);
  SetReadTimeout(port, 4000);

  // 0xEE marks the buffer so bytes the read should not touch can be checked: 64 minus the 30 read
  // leaves 34.
  Bytes buffer(64, 0xEE);
  DWORD n = 0;
  ReadFile(port, buffer.data(), 50, &n, nullptr);
  ASSERT_EQ(n, 50u);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 50), Bytes(sent.begin(), sent.begin() + 50));

  buffer.assign(64, 0xEE);
  ReadFile(port, buffer.data(), 50, &n, nullptr);
  ASSERT_EQ(n, 30u);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 30), Bytes(sent.begin() + 50, sent.end()));
  EXPECT_EQ(Bytes(buffer.begin() + 30, buffer.end()), Bytes(34, 0xEE)) << "bytes past the count read were touched";
}

// Runs twice on the same port: first on a silent line, then with the master closed for good; both
// times the read must return nothing and wait its whole time-out.
TEST_F(SerialTest, ReadWithNothingToTakeLeavesTheBufferAndWaitsOutItsTimeout) {
  struct Case {
    const char* name;
    bool deviceGone;
  };
  for (const Case& c : {Case{"silent line", false}, Case{"other side closed", true}}) {
    SCOPED_TRACE(c.name);
    if (c.deviceGone) pty.CloseMaster();
    SetReadTimeout(port, 100);
    Bytes buffer(50, 0x5A);
    // Preset to 7 so the check shows the read writes 0 rather than leaving n alone.
    DWORD n = 7;
    // Taken just before the read with the same 100 ms as its time-out, so now passes it only if
    // the read waited the full time-out.
    const platform::Deadline readDeadline(100ms);
    ReadFile(port, buffer.data(), 50, &n, nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(buffer, Bytes(50, 0x5A));
    // A polling loop must not spin on a port that answers at once.
    EXPECT_GE(platform::Clock::now(), readDeadline.At());
  }
}

TEST_F(SerialTest, ReadOfZeroBytesReturnsAtOnceAndLeavesTheBuffer) {
  pty.Send({'x', 'y'});
  // All read time-outs zero: a read of one byte or more would wait for it without end.
  Bytes buffer(4, 0x5A);
  // 7 and the 0x5A fill show that the read sets n to 0 and writes nothing, though 'x' and 'y' are
  // waiting.
  DWORD n = 7;
  EXPECT_TRUE(ReadFile(port, buffer.data(), 0, &n, nullptr));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(buffer, Bytes(4, 0x5A));
}

// The count of 10 arrives in two pieces of 5, 100 ms apart, so the read must gather both; with a
// 60000 ms time-out it must return on the tenth byte, long before the time-out.
TEST_F(SerialTest, ReadReturnsAsSoonAsItsCountHasArrived) {
  struct Case {
    const char* name;
    std::optional<DWORD> timeoutMs;  // none: all read time-outs zero, wait for the count
  };
  for (const Case& c : {Case{"total time-out", 60000}, Case{"no time-out", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    SetReadTimeout(port, c.timeoutMs.value_or(0));
    std::thread instrument([&] {
      Sleep(100);
      pty.Send({'1', '2', '3', '4', '5'});
      Sleep(100);
      pty.Send({'6', '7', '8', '9', '0'});
    });
    // With no time-out the deadline is 0 ms and is never checked.
    platform::Deadline readDeadline(std::chrono::milliseconds(c.timeoutMs.value_or(0)));
    Bytes buffer(10, 0);
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(port, buffer.data(), 10, &n, nullptr));
    // Measured before join() so the wait for the instrument thread does not count against the
    // read.
    bool beforeDeadline = platform::Clock::now() < readDeadline.At();
    instrument.join();
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(buffer, (Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9', '0'}));
    if (c.timeoutMs) {
      EXPECT_TRUE(beforeDeadline) << "the read sat out its time-out after its count had arrived";
    }
  }
}

// With a total time-out of 100 the read ends while bytes still come 1 ms apart; a time-out that
// restarted with each byte would run on to all 400.
TEST_F(SerialTest, ReadTimeoutCoversTheWholeReadNotTheGapBetweenBytes) {
  // Bytes keep trickling in, never with a gap as long as the time-out, and stop after `trickle`.
  constexpr size_t trickle = 400;
  // Lets the instrument stop as soon as the read is done, instead of sending all 400 bytes before
  // join() returns.
  std::atomic<bool> readDone{false};
  std::thread instrument([&] {
    for (size_t i = 0; i < trickle && !readDone; ++i) {
      pty.Send({static_cast<BYTE>(i)});
      std::this_thread::sleep_for(1ms);
    }
  });
  SetReadTimeout(port, 100);
  Bytes buffer(4096);
  DWORD n = 0;
  ReadFile(port, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr);
  readDone = true;
  instrument.join();
  EXPECT_LT(n, trickle) << "the read ran on while bytes kept coming";
}

// Four bytes are queued and one is read; the purge must drop the three left, "ld\r", and keep the
// four sent after it.
TEST_F(SerialTest, DiscardingInputDropsWhatArrivedAndNotWhatComesLater) {
  pty.Send(Bytes{'o', 'l', 'd', '\r'});
  SetReadTimeout(port, 4000);
  // Once one byte of the write is read, the rest of it has arrived as well.
  Bytes buffer(50, 0);
  DWORD n = 0;
  ReadFile(port, buffer.data(), 1, &n, nullptr);
  ASSERT_EQ(n, 1u);
  ASSERT_TRUE(PurgeComm(port, PURGE_RXCLEAR));
  pty.Send(Bytes{'n', 'e', 'w', '\r'});
  // Had the purge left the old bytes, this read would start with 'l', 'd', '\r'.
  ReadFile(port, buffer.data(), 4, &n, nullptr);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + n), (Bytes{'n', 'e', 'w', '\r'}));
}

// The literal is 7 bytes with its terminating NUL; all 7 must go out, and Quiet shows nothing was
// added, such as a line end.
TEST_F(SerialTest, WriteSendsExactlyTheBytesGivenWithTheirNul) {
  static const char command[] = "*IDN?\n";
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(port, command, 7, &n, nullptr));
  EXPECT_EQ(n, 7u);
  EXPECT_EQ(pty.Receive(7), (Bytes{'*', 'I', 'D', 'N', '?', '\n', 0}));
  EXPECT_TRUE(pty.Quiet());
}

// All 256 values, including CR, LF and the termios XON and XOFF characters, must pass without
// translation or being taken as flow control; 256 bytes fit in the pseudo-terminal's buffer, so
// the write does not block before Receive.
TEST_F(SerialTest, EveryByteValuePassesUnchangedBothWays) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<BYTE>(i);

  DWORD n = 0;
  ASSERT_TRUE(WriteFile(port, all.data(), 256, &n, nullptr));
  EXPECT_EQ(pty.Receive(256), all);
  EXPECT_TRUE(pty.Quiet());

  pty.Send(all);
  SetReadTimeout(port, 4000);
  Bytes buffer(256);
  ReadFile(port, buffer.data(), 256, &n, nullptr);
  EXPECT_EQ(n, 256u);
  EXPECT_EQ(buffer, all);
}

// A call that blocks, made on its own thread.
struct BlockedCall {
  // BOOL is an integer here, so -1 shows the call never returned; the test expects FALSE.
  BOOL ok = -1;  // neither success nor failure until the call returns
  DWORD n = 0;
  // Written by the call's thread and read by the test thread in WaitUntil; 0 until the thread
  // starts.
  std::atomic<pid_t> tid{0};
  std::thread thread;
};

// A write larger than the line takes while nobody reads the far end: it blocks as under CTS.
void StartBlockedWrite(HANDLE port, BlockedCall& call) {
  // A 1 MiB write fills the pseudo-terminal's buffer, which nobody drains, so the call stays
  // blocked in poll; `call` is captured by reference and must outlive the thread, which each test
  // joins.
  call.thread = std::thread([port, &call] {
    call.tid = gettid();
    Bytes big(1 << 20, 'w');
    call.ok = WriteFile(port, big.data(), static_cast<DWORD>(big.size()), &call.n, nullptr);
  });
}

// With all read time-outs zero a read waits for its count, which never comes.
void StartBlockedRead(HANDLE port, BlockedCall& call, Bytes& buffer) {
  // SetUp leaves all read time-outs zero, so a read of buffer.size() bytes waits for bytes the
  // test never sends.
  call.thread = std::thread([port, &call, &buffer] {
    call.tid = gettid();
    call.ok = ReadFile(port, buffer.data(), static_cast<DWORD>(buffer.size()), &call.n, nullptr);
  });
}

// `end` takes the handle by reference so CloseIt can mark it closed, which skips the later checks
// and TearDown's close.
struct EndCase {
  const char* name;
  bool write;
  std::function<void(HANDLE&)> end;
};

void PurgeTx(HANDLE& port) { EXPECT_TRUE(PurgeComm(port, PURGE_TXABORT)); }
void PurgeRx(HANDLE& port) { EXPECT_TRUE(PurgeComm(port, PURGE_RXABORT)); }
// Resets the caller's handle, not a copy, so the test and TearDown see the port as closed.
void CloseIt(HANDLE& port) {
  EXPECT_TRUE(CloseHandle(port));
  port = INVALID_HANDLE_VALUE;
}

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class BlockedCallTest : public SerialTest, public ::testing::WithParamInterface<EndCase> {};

// All six cases expect the call to fail, so either abort flag ends whichever call sits in poll; a
// write may report the part it sent, a read reports none and leaves the buffer.
TEST_P(BlockedCallTest, IsEndedFromAnotherThread) {
  BlockedCall call;
  Bytes buffer(10, 0x5A);
  if (GetParam().write)
    StartBlockedWrite(port, call);
  else
    StartBlockedRead(port, call, buffer);
  // The end must come after the call has started: an abort made earlier does not end a later call,
  // as AbortWithNothingInProgressDoesNotEndLaterCalls requires.
  WaitUntilBlockedInPoll(call.tid);
  GetParam().end(port);
  call.thread.join();

  EXPECT_FALSE(call.ok);
  if (GetParam().write) {
    EXPECT_LT(call.n, 1u << 20);
  } else {
    EXPECT_EQ(call.n, 0u);
    EXPECT_EQ(buffer, Bytes(10, 0x5A));
  }
  // After a close nothing is left to check.
  if (port == INVALID_HANDLE_VALUE) return;
  // The port stays usable: the abort does not linger to fail the next call.
  pty.Send({'o', 'k'});
  Bytes reply(2);
  DWORD n = 0;
  EXPECT_TRUE(ReadFile(port, reply.data(), 2, &n, nullptr));
  EXPECT_EQ(reply, (Bytes{'o', 'k'}));
}

INSTANTIATE_TEST_SUITE_P(
    Serial, BlockedCallTest,
    ::testing::Values(EndCase{"WriteByTxAbort", true, PurgeTx}, EndCase{"WriteByRxAbort", true, PurgeRx},
                      EndCase{"WriteByClose", true, CloseIt}, EndCase{"ReadByRxAbort", false, PurgeRx},
                      EndCase{"ReadByTxAbort", false, PurgeTx}, EndCase{"ReadByClose", false, CloseIt}),
    CaseName());

// The read waits on a lock behind the blocked write; RXABORT must end only the write, and the read
// then takes its turn and gets "ok".
TEST_F(SerialTest, AbortEndsTheCallInProgressNotOneWaitingForItsTurn) {
  BlockedCall write, read;
  Bytes buffer(2, 0x5A);
  StartBlockedWrite(port, write);
  WaitUntilBlockedInPoll(write.tid);
  StartBlockedRead(port, read, buffer);
  // A thread in futex shows the read is queued for the port, not yet in poll itself.
  WaitUntil(read.tid, WaitingForLock);
  EXPECT_TRUE(PurgeComm(port, PURGE_RXABORT));
  write.thread.join();
  EXPECT_FALSE(write.ok);

  // Sent only after the write has ended, so the bytes reach the read that was waiting.
  pty.Send({'o', 'k'});
  read.thread.join();
  EXPECT_TRUE(read.ok);
  EXPECT_EQ(buffer, (Bytes{'o', 'k'}));
}

// The abort is made with no call running; the next read must still time out normally with TRUE and
// n of 0, and the read after it, with time-outs zero, must wait for "ok".
TEST_F(SerialTest, AbortWithNothingInProgressDoesNotEndLaterCalls) {
  EXPECT_TRUE(PurgeComm(port, PURGE_RXABORT | PURGE_TXABORT));
  // A read that has to wait, first for nothing, then for bytes on their way.
  SetReadTimeout(port, 100);
  Bytes reply(2);
  DWORD n = 7;
  EXPECT_TRUE(ReadFile(port, reply.data(), 2, &n, nullptr));
  EXPECT_EQ(n, 0u);
  // Zero time-outs make the read wait for both bytes, which come 100 ms later from the thread.
  SetReadTimeout(port, 0);
  std::thread instrument([&] {
    Sleep(100);
    pty.Send({'o', 'k'});
  });
  EXPECT_TRUE(ReadFile(port, reply.data(), 2, &n, nullptr));
  instrument.join();
  EXPECT_EQ(reply, (Bytes{'o', 'k'}));
  EXPECT_TRUE(WriteFile(port, "go", 2, &n, nullptr));
  EXPECT_EQ(pty.Receive(2), (Bytes{'g', 'o'}));
}

// With the master closed, the write must fail rather than report bytes sent.
TEST_F(SerialTest, WriteToAGoneDeviceFails) {
  pty.CloseMaster();
  DWORD n = 0;
  EXPECT_FALSE(WriteFile(port, "*IDN?\n", 7, &n, nullptr));
}

// The device is opened again right away, so a handle value reused by the new open would let
// `closed` reach it; every call through `closed` must fail all the same.
TEST_F(SerialTest, CallsOnAClosedOrUnknownHandleFailWithoutEffect) {
  HANDLE closed = port;
  ASSERT_TRUE(CloseHandle(closed));
  // The same device open again: a stale handle must not reach it.
  port = OpenByName(pty.Path());
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetUpdaterLine(port));
  pty.Send({'a', 'b', 'c'});

  // HANDLE is an integer type here, which lets the shift build a large made-up value.
  for (HANDLE stale : {closed, HANDLE{1} << 40, INVALID_HANDLE_VALUE}) {
    SCOPED_TRACE(stale);
    Bytes buffer(8, 0x5A);
    DWORD n = 7;
    EXPECT_FALSE(ReadFile(stale, buffer.data(), 8, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(buffer, Bytes(8, 0x5A));
    n = 7;
    EXPECT_FALSE(WriteFile(stale, "xyz", 3, &n, nullptr));
    EXPECT_EQ(n, 0u);
    COMMTIMEOUTS timeouts{1};
    DCB dcb{};
    EXPECT_FALSE(SetCommTimeouts(stale, &timeouts));
    EXPECT_FALSE(GetCommTimeouts(stale, &timeouts));
    EXPECT_FALSE(GetCommState(stale, &dcb));
    EXPECT_FALSE(SetCommState(stale, &dcb));
    EXPECT_FALSE(PurgeComm(stale, PURGE_RXABORT));
    EXPECT_FALSE(CloseHandle(stale));
    // Only the last call's error, that of CloseHandle, is checked.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));
  }

  // No stale call reached the new port: nothing was written, its time-outs stay at zero though a
  // stale SetCommTimeouts tried 1, and "abc" is still there to read.
  EXPECT_TRUE(pty.Quiet());
  COMMTIMEOUTS timeouts{};
  ASSERT_TRUE(GetCommTimeouts(port, &timeouts));
  EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
  SetReadTimeout(port, 4000);
  Bytes buffer(3);
  DWORD n = 0;
  ReadFile(port, buffer.data(), 3, &n, nullptr);
  EXPECT_EQ(buffer, (Bytes{'a', 'b', 'c'}));
}

TEST_F(SerialTest, TimeoutsReadBackAsSet) {
  // Preset to 9 so a call that left the struct alone would fail the check.
  COMMTIMEOUTS got{9};
  ASSERT_TRUE(GetCommTimeouts(port, &got));
  EXPECT_EQ(got.ReadTotalTimeoutConstant, 0u);

  COMMTIMEOUTS set{100};
  ASSERT_TRUE(SetCommTimeouts(port, &set));
  ASSERT_TRUE(GetCommTimeouts(port, &got));
  EXPECT_EQ(got.ReadTotalTimeoutConstant, 100u);
}

struct Line {
  DWORD baud;
  BYTE byteSize;
  BYTE parity;
  BYTE stopBits;
  bool rtsCts;
};

// Keeps every other field as GetCommState gave it; without RTS/CTS, RTS is held on rather than
// left to the flow control.
DCB WithLine(DCB dcb, const Line& line) {
  dcb.BaudRate = line.baud;
  dcb.ByteSize = line.byteSize;
  dcb.Parity = line.parity;
  dcb.StopBits = line.stopBits;
  dcb.fOutxCtsFlow = line.rtsCts;
  dcb.fRtsControl = line.rtsCts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
  return dcb;
}

void ExpectLine(const DCB& dcb, const Line& line) {
  EXPECT_EQ(dcb.BaudRate, line.baud);
  EXPECT_EQ(dcb.ByteSize, line.byteSize);
  EXPECT_EQ(dcb.Parity, line.parity);
  EXPECT_EQ(dcb.StopBits, line.stopBits);
  EXPECT_EQ(dcb.fOutxCtsFlow, line.rtsCts);
  EXPECT_EQ(dcb.fRtsControl == RTS_CONTROL_HANDSHAKE, line.rtsCts);
}

// A pseudo-terminal always runs 8 data bits without parity; the other settings it keeps.
TEST_F(SerialTest, LineSettingsReadBackAsSetAndStayRaw) {
  // All four lines are 8N, which the pseudo-terminal keeps; baud, stop bits and flow control vary.
  for (const Line& line : {Line{115200, 8, NOPARITY, ONESTOPBIT, true}, Line{9600, 8, NOPARITY, TWOSTOPBITS, false},
                           Line{57600, 8, NOPARITY, TWOSTOPBITS, true}, Line{921600, 8, NOPARITY, ONESTOPBIT, false}}) {
    SCOPED_TRACE(line.baud);
    DCB dcb{};
    // Set before the call and checked after it: reading the state keeps the caller's length.
    dcb.DCBlength = 28;
    ASSERT_TRUE(GetCommState(port, &dcb));
    DCB wanted = WithLine(dcb, line);
    ASSERT_TRUE(SetCommState(port, &wanted));

    DCB got{};
    got.DCBlength = 28;
    ASSERT_TRUE(GetCommState(port, &got));
    ExpectLine(got, line);
    EXPECT_EQ(got.DCBlength, 28u);
    EXPECT_EQ(got.fBinary, 1u);

    // Raw mode must survive each change: no canonical input, echo or signals, no CR/LF
    // translation, software flow or bit stripping, no output processing, and CLOCAL with CREAD on.
    termios t = pty.Settings();
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  }
}

TEST_F(SerialTest, LineSettingsTheLineCannotTakeAreRefused) {
  const Line updater{115200, 8, NOPARITY, ONESTOPBIT, true};
  constexpr BYTE markParity = 3, evenParity = 2, oneAndHalfStopBits = 1;
  // Baud 12345, 9 data bits, mark parity and 1.5 stop bits are refused; 7E1 is refused only
  // because reading back shows 8N.
  for (const Line& bad :
       {Line{12345, 8, NOPARITY, ONESTOPBIT, true}, Line{115200, 9, NOPARITY, ONESTOPBIT, true},
        Line{115200, 8, markParity, ONESTOPBIT, true}, Line{115200, 8, NOPARITY, oneAndHalfStopBits, true},
        // Valid, but a pseudo-terminal quietly keeps 8N: only reading back notices.
        Line{115200, 7, evenParity, ONESTOPBIT, true}}) {
    SCOPED_TRACE(::testing::Message() << bad.baud << " " << int{bad.byteSize} << " " << int{bad.parity} << " "
                                      << int{bad.stopBits});
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    DCB wanted = WithLine(dcb, bad);
    EXPECT_FALSE(SetCommState(port, &wanted));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
    ASSERT_TRUE(GetCommState(port, &dcb));
    // A refused setting leaves the line as SetUp set it, with no part applied.
    ExpectLine(dcb, updater);
  }
}

TEST_F(SerialTest, LineSettingsLinuxDoesNotOfferAreRefused) {
  struct Case {
    const char* name;
    void (*set)(DCB&);
  };
  // None of these has a termios counterpart; each must fail with EINVAL and leave software flow
  // off, which the last case, whose fInX alone would turn on IXOFF, makes visible.
  for (const Case& c :
       {Case{"DSR flow control", [](DCB& d) { d.fOutxDsrFlow = 1; }},
        Case{"DSR sensitivity", [](DCB& d) { d.fDsrSensitivity = 1; }},
        Case{"error character", [](DCB& d) { d.fErrorChar = 1; }}, Case{"NULs discarded", [](DCB& d) { d.fNull = 1; }},
        Case{"abort on error", [](DCB& d) { d.fAbortOnError = 1; }}, Case{"not binary", [](DCB& d) { d.fBinary = 0; }},
        Case{"output stops under XOFF sent", [](DCB& d) {
               d.fInX = 1;
               d.fTXContinueOnXoff = 0;
             }}}) {
    SCOPED_TRACE(c.name);
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    c.set(dcb);
    EXPECT_FALSE(SetCommState(port, &dcb));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
    ASSERT_TRUE(GetCommState(port, &dcb));
    EXPECT_EQ(dcb.fInX, 0u);
    EXPECT_EQ(pty.Settings().c_iflag & IXOFF, 0u);
  }
}

// Both directions default off; asking for them sets IXON and IXOFF together. This succeeds where
// the XOFF case of LineSettingsLinuxDoesNotOfferAreRefused fails, the difference being
// fTXContinueOnXoff left as GetCommState returned it.
TEST_F(SerialTest, XonXoffIsAppliedOnlyWhenAskedFor) {
  DCB dcb{};
  ASSERT_TRUE(GetCommState(port, &dcb));
  EXPECT_EQ(dcb.fOutX, 0u);
  EXPECT_EQ(dcb.fInX, 0u);
  dcb.fOutX = 1;
  dcb.fInX = 1;
  ASSERT_TRUE(SetCommState(port, &dcb));
  EXPECT_EQ(pty.Settings().c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
  DCB got{};
  ASSERT_TRUE(GetCommState(port, &got));
  EXPECT_EQ(got.fOutX, 1u);
  EXPECT_EQ(got.fInX, 1u);
}

TEST_F(SerialTest, ClosingPutsTheDevicesOriginalSettingsBack) {
  const termios& before = pty.Initial();
  // Guards the test: if opening had changed nothing, equal settings after the close would prove
  // nothing.
  ASSERT_NE(pty.Settings().c_lflag, before.c_lflag) << "the port under test did not change the settings";
  ASSERT_TRUE(CloseHandle(port));
  port = INVALID_HANDLE_VALUE;

  termios after = pty.Settings();
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
}

// SetUp's port is closed first, since a second open of the same device is refused as busy.
TEST_F(SerialTest, ComNameOpensTheDeviceTheEnvironmentNames) {
  ASSERT_TRUE(CloseHandle(port));
  ScopedEnv env("TMV540_COM1", pty.Path());
  port = OpenByName("COM1");
  ASSERT_NE(port, INVALID_HANDLE_VALUE) << DescribeOpenFailure("COM1", GetLastError());
  ASSERT_TRUE(SetUpdaterLine(port));
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(port, "hi", 2, &n, nullptr));
  EXPECT_EQ(pty.Receive(2), (Bytes{'h', 'i'}));
}

// The path and COM1, which the environment maps to the same path, are both refused while SetUp's
// port is open; the message names the device path in both cases.
TEST_F(SerialTest, SecondOpenOfAnOpenDeviceIsRefusedAsBusy) {
  ScopedEnv env("TMV540_COM1", pty.Path());
  for (const std::string& name : {pty.Path(), std::string("COM1")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(OpenByName(name), INVALID_HANDLE_VALUE);
    DWORD error = GetLastError();
    EXPECT_EQ(error, static_cast<DWORD>(EBUSY));
    std::string text = DescribeOpenFailure(name.c_str(), error);
    EXPECT_NE(text.find(pty.Path()), std::string::npos) << text;
    EXPECT_NE(text.find("in use by another program"), std::string::npos) << text;
  }
  // The refused opens took nothing from the port that holds the device.
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(port, "ok", 2, &n, nullptr));
  EXPECT_EQ(pty.Receive(2), (Bytes{'o', 'k'}));
}

TEST(SerialOpen, DeviceThatIsNoSerialPortIsNotOpened) {
  struct Case {
    const char* path;
    int error;
    const char* reason;
  };
  // A missing path gives ENOENT; /dev/null exists but is no terminal, so the port refuses it with
  // ENOTTY.
  for (const Case& c :
       {Case{"/dev/tmv540-absent", ENOENT, "no such device"}, Case{"/dev/null", ENOTTY, "not a serial port"}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(OpenByName(c.path), INVALID_HANDLE_VALUE);
    DWORD error = GetLastError();
    EXPECT_EQ(error, static_cast<DWORD>(c.error));
    std::string text = DescribeOpenFailure(c.path, error);
    EXPECT_NE(text.find(c.path), std::string::npos) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
  }
}

TEST(SerialOpen, PortNamesResolveToDevices) {
  // With the overrides cleared, COM1 to COM4 map to /dev/ttyS0 to /dev/ttyS3, e.g. COM4 to ttyS3,
  // in either case; COM3's override wins; COM5, COM10 and paths come back unchanged.
  ClearComEnvironment();
  ScopedEnv env("TMV540_COM3", "/dev/ttyUSB7");
  struct Case {
    const char* name;
    const char* device;
  };
  for (const Case& c : {Case{"COM1", "/dev/ttyS0"}, Case{"COM4", "/dev/ttyS3"}, Case{"com2", "/dev/ttyS1"},
                        Case{"COM3", "/dev/ttyUSB7"}, Case{"COM5", "COM5"}, Case{"COM10", "COM10"},
                        Case{"/dev/ttyACM0", "/dev/ttyACM0"}}) {
    EXPECT_EQ(ComDevicePath(c.name), c.device) << c.name;
  }
}

TEST(SerialOpen, LineSettingsFailureIsOneLogLineNamingPortDeviceAndReason) {
  // COM1 must resolve to its default, /dev/ttyS0, for the expected text; EINVAL gets the port's
  // own wording, other errors the system's text with a full stop.
  ClearComEnvironment();
  struct Case {
    const char* port;
    int error;
    std::string text;
  };
  for (const Case& c :
       {Case{"COM1", EINVAL,
             "\r\nThe line settings of COM1 (/dev/ttyS0) could not be applied: the port cannot run with them."},
        Case{"/dev/ttyUSB0", EIO, "\r\nThe line settings of /dev/ttyUSB0 could not be applied: Input/output error."}})
    EXPECT_EQ(DescribeLineFailure(c.port, c.error), c.text);
}

TEST(SerialOpen, OpenFailureIsOneLogLineNamingPortDeviceAndReason) {
  struct Case {
    int error;
    std::vector<std::string> says;
  };
  // The overrides are cleared so COM2 resolves to /dev/ttyS1 in the expected prefix.
  ClearComEnvironment();
  for (const Case& c : {Case{ENOENT, {"no such device", "TMV540_COM2"}}, Case{EACCES, {"permission denied", "dialout"}},
                        Case{EBUSY, {"busy", "in use by another program", "ModemManager"}},
                        Case{ENOTTY, {"not a serial port"}}, Case{EIO, {"Input/output error"}}}) {
    std::string text = DescribeOpenFailure("COM2", c.error);
    SCOPED_TRACE(text);
    EXPECT_EQ(text.rfind("\r\nCannot open COM2 (/dev/ttyS1): ", 0), 0u);
    // Searching from index 2 skips the leading CR LF, so any further CR or LF means the message
    // ran onto a second line.
    EXPECT_EQ(text.find_first_of("\r\n", 2), std::string::npos) << "more than one line";
    for (const std::string& part : c.says) EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

}  // namespace
