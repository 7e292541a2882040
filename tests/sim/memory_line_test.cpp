// The simulated instrument on an in-memory line, reached through the serial calls on simulated
// time: bytes travel at 115200 baud both ways, a read ends at its count or its time-out, a write
// returns once its last byte is in the transmit buffer, purges and closes end a call in
// progress, and a line that vanishes fails the port as a pulled adapter does.
#include "testing/memory_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "firmware_file.h"
#include "instrument.h"
#include "open_by_name.h"
#include "platform/serial.h"
#include "testing/simulated_time.h"

namespace sim {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using platform::Clock;
using Bytes = std::vector<BYTE>;

constexpr const char* LineName = "memory:TMV540";

// `bytes` bytes at 10 bits a byte and 115200 baud, to the nanosecond below.
Clock::duration OnTheLine(long long bytes) { return std::chrono::nanoseconds(bytes * 10'000'000'000LL / 115200); }

class MemoryLineTest : public ::testing::Test {
 protected:
  MemoryLineTest() { platform::InstallTime(&time); }
  ~MemoryLineTest() override {
    if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
    line.reset();
    platform::InstallTime(nullptr);
  }

  void Start(Options options = {}) {
    options.keep_transcript = true;
    line = MemoryLine::Create(std::move(options), time);
    line->Attach(LineName);
    port = OpenByName(LineName);
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << DescribeOpenFailure(LineName, GetLastError());
  }

  void SetReadTimeout(DWORD ms) {
    COMMTIMEOUTS timeouts{ms};
    ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
  }

  bool Write(const std::string& bytes) {
    DWORD sent = 0;
    return WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &sent, nullptr) && sent == bytes.size();
  }

  std::string Read(DWORD count) {
    std::string got(count, '\0');
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(port, got.data(), count, &n, nullptr));
    got.resize(n);
    return got;
  }

  // Runs `call` on a thread that takes part in simulated time, as the updater's worker does;
  // Finish() waits for it on the time source, so time moves on meanwhile.
  void StartCall(std::function<void()> call) {
    const int party = time.AddParty();
    caller = std::thread([this, party, call = std::move(call)] {
      time.EnterParty(party);
      call();
      callDone = true;
      platform::Time().Notify();
      time.LeaveParty();
    });
  }
  void Finish() {
    platform::Time().Wait([this] { return callDone.load(); }, std::nullopt, "the test's call");
    caller.join();
  }

  platform::SimulatedTime time;
  std::shared_ptr<MemoryLine> line;
  HANDLE port = INVALID_HANDLE_VALUE;
  std::thread caller;
  std::atomic<bool> callDone{false};
};

TEST_F(MemoryLineTest, BytesTravelAtTheLinesPaceBothWays) {
  Start();
  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(Write("snum?\n\0"s));
  // The short write is taken into the buffer at once.
  EXPECT_EQ(Clock::now(), start);
  // The instrument answers once the command is in, and each byte of the answer takes its time.
  EXPECT_EQ(Read(1), "1");
  EXPECT_EQ(Clock::now() - start, OnTheLine(7) + OnTheLine(1));
  EXPECT_EQ(Read(5), "2345\r");
  EXPECT_EQ(Clock::now() - start, OnTheLine(7) + OnTheLine(6));
  EXPECT_EQ(line->ReceivedBytes(), "snum?\n\0"s);
}

TEST_F(MemoryLineTest, AReadEndsAtItsCountOrAtItsTimeoutWithWhatCame) {
  struct Case {
    DWORD count;
    std::string got;
    Clock::duration took;  // from the write of the command
  };
  for (const Case& c : {Case{6, "12345\r", OnTheLine(7) + OnTheLine(6)}, Case{3, "123", OnTheLine(7) + OnTheLine(3)},
                        Case{50, "12345\r", 100ms}}) {
    SCOPED_TRACE(c.count);
    Start();
    SetReadTimeout(100);
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(Write("snum?\n\0"s));
    EXPECT_EQ(Read(c.count), c.got);
    EXPECT_EQ(Clock::now() - start, c.took);
    // What the read left waits for the next one.
    EXPECT_EQ(Read(50), std::string("12345\r").substr(c.got.size()));
    CloseHandle(port);
    port = INVALID_HANDLE_VALUE;
  }
}

// A purge of the input drops what has arrived, never what is still on its way.
TEST_F(MemoryLineTest, DiscardedInputIsWhatArrivedBeforeIt) {
  Start();
  SetReadTimeout(100);
  ASSERT_TRUE(Write("snum?\n\0"s));
  time.Wait([] { return false; }, Clock::now() + OnTheLine(7) + OnTheLine(3), "three bytes of the reply");
  ASSERT_TRUE(PurgeComm(port, PURGE_RXCLEAR));
  EXPECT_EQ(Read(50), "45\r");
}

TEST_F(MemoryLineTest, AFirmwareFileTakesItsLineTimeAndTheWriteEndsABufferEarlier) {
  Options options;
  options.device.start = Power::Loader;
  Start(options);
  const std::vector<unsigned char> file = MakeFirmwareFile(1);
  ASSERT_EQ(file.size(), 65'648u);
  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(Write(std::string(file.begin(), file.end())));
  EXPECT_EQ(Clock::now() - start, OnTheLine(65'648 - MemoryLine::TransmitBuffer));
  // The loader asks for the next file once the last byte is in.
  EXPECT_EQ(Read(4), "02\r\n");
  EXPECT_EQ(Clock::now() - start, OnTheLine(65'648) + OnTheLine(4));
  EXPECT_NE(line->Transcript().find("loader: file 1 accepted"), std::string::npos) << line->Transcript();
}

struct EndCase {
  const char* name;
  bool write;
  std::function<void(HANDLE&)> end;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class BlockedCallTest : public MemoryLineTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(BlockedCallTest, IsEndedFromTheUiThread) {
  Start();
  constexpr DWORD Big = 1 << 20;
  BOOL ok = -1;
  DWORD n = 0;
  Bytes buffer(10, 0x5A);
  StartCall([&] {
    if (GetParam().write) {
      const std::string big(Big, 'w');
      ok = WriteFile(port, big.data(), Big, &n, nullptr);
    } else {
      // With all read time-outs zero a read waits for its count, which never comes.
      ok = ReadFile(port, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr);
    }
  });
  Sleep(100);
  GetParam().end(port);
  Finish();

  EXPECT_FALSE(ok);
  constexpr DWORD SentIn100Ms = 1152;
  Sleep(1000);
  if (GetParam().write) {
    // The bytes in the buffer were taken; an abort lets them go out, a close discards them.
    EXPECT_EQ(n, SentIn100Ms + MemoryLine::TransmitBuffer);
    const bool closed = port == INVALID_HANDLE_VALUE;
    EXPECT_EQ(line->ReceivedBytes(), std::string(closed ? SentIn100Ms : n, 'w'));
  } else {
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(buffer, Bytes(10, 0x5A));
  }
  if (port == INVALID_HANDLE_VALUE) return;
  // The port stays usable: the abort does not linger to fail the next call.
  ASSERT_TRUE(Write("\nsnum?\n\0"s));
  EXPECT_EQ(Read(6), "12345\r");
}

INSTANTIATE_TEST_SUITE_P(
    MemoryLine, BlockedCallTest,
    ::testing::Values(EndCase{"WriteByTxAbort", true, [](HANDLE& p) { EXPECT_TRUE(PurgeComm(p, PURGE_TXABORT)); }},
                      EndCase{"ReadByRxAbort", false, [](HANDLE& p) { EXPECT_TRUE(PurgeComm(p, PURGE_RXABORT)); }},
                      EndCase{"WriteByClose", true,
                              [](HANDLE& p) {
                                EXPECT_TRUE(CloseHandle(p));
                                p = INVALID_HANDLE_VALUE;
                              }},
                      EndCase{"ReadByClose", false,
                              [](HANDLE& p) {
                                EXPECT_TRUE(CloseHandle(p));
                                p = INVALID_HANDLE_VALUE;
                              }}),
    CaseName());

TEST_F(MemoryLineTest, AVanishedLineFailsThePortAsAPulledAdapterDoes) {
  Options options;
  options.device.start = Power::Loader;
  std::string error;
  ASSERT_TRUE(options.device.faults.Apply("vanish-after=1", error)) << error;
  Start(options);
  const std::vector<unsigned char> file = MakeFirmwareFile(1);
  ASSERT_TRUE(Write(std::string(file.begin(), file.end())));
  Sleep(1000);
  EXPECT_NE(line->Transcript().find("line closed"), std::string::npos) << line->Transcript();

  DWORD n = 0;
  EXPECT_FALSE(WriteFile(port, "*IDN?\n", 7, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(EIO));
  // A read still costs its whole time-out, so a polling loop cannot spin on it.
  SetReadTimeout(100);
  const Clock::time_point start = Clock::now();
  char buffer[8];
  EXPECT_FALSE(ReadFile(port, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(Clock::now() - start, 100ms);
  // Gone for good: the name opens nothing any more.
  CloseHandle(port);
  port = OpenByName(LineName);
  EXPECT_EQ(port, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));
}

TEST_F(MemoryLineTest, ComOneReachesTheLineThroughItsVariableAndOpensOnlyOnce) {
  Start();
  setenv("TMV540_COM1", LineName, 1);
  EXPECT_EQ(OpenByName("COM1"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBUSY));
  CloseHandle(port);
  port = OpenByName("COM1");
  unsetenv("TMV540_COM1");
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(Write("snum?\n\0"s));
  EXPECT_EQ(Read(6), "12345\r");
}

// Behind a network a reply comes in pieces, late: a read still ends at its count with the pieces
// put together, and the same seed gives the same arrivals every run.
TEST_F(MemoryLineTest, ARepliesPiecesArePutTogetherByARead) {
  struct Case {
    const char* name;
    InMemoryLine::Network network;
    // Pieces that arrive apart at the least; none claimed with a jitter longer than the reply's
    // line time, which may let every piece catch up with the one ahead of it.
    long minPieces;
  };
  for (const Case& c : {Case{"OneMsBytePieces", {1, 0, 1, 1}, 6}, Case{"TwentyMsTwoBytePieces", {20, 0, 5, 2}, 3},
                        Case{"TwentyMsWithJitter", {20, 5, 7, 2}, 0}, Case{"FiftyMsWithJitter", {50, 10, 3, 4}, 0}}) {
    SCOPED_TRACE(c.name);
    std::vector<Clock::duration> tookEachRun;
    for (int run = 0; run < 2; ++run) {
      Start();
      line->DelayAsNetwork(c.network);
      SetReadTimeout(200);
      const Clock::time_point start = Clock::now();
      ASSERT_TRUE(Write("snum?\n\0"s));
      EXPECT_EQ(Read(6), "12345\r");
      const Clock::duration took = Clock::now() - start;
      const auto latency = std::chrono::milliseconds(c.network.latencyMs);
      // Each piece's line time is rounded on its own: a nanosecond apiece.
      EXPECT_GE(took + 6ns, OnTheLine(7) + OnTheLine(6) + latency);
      EXPECT_LE(took, OnTheLine(7) + OnTheLine(6) + latency + std::chrono::milliseconds(c.network.jitterMs));
      tookEachRun.push_back(took);

      // Byte by byte: the bytes of a piece arrive together, the pieces one after another.
      ASSERT_TRUE(Write("snum?\n\0"s));
      std::vector<Clock::time_point> arrivals;
      for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Read(1), std::string(1, "12345\r"[i]));
        arrivals.push_back(Clock::now());
      }
      const auto pieces = std::distance(arrivals.begin(), std::unique(arrivals.begin(), arrivals.end()));
      if (c.minPieces > 0) {
        EXPECT_GE(pieces, c.minPieces);
      }
      CloseHandle(port);
      port = INVALID_HANDLE_VALUE;
    }
    EXPECT_EQ(tookEachRun[0], tookEachRun[1]) << "the same seed, the same arrivals";
  }
}

TEST_F(MemoryLineTest, RealLinesAreRefusedOnSimulatedTime) {
  EXPECT_EQ(OpenByName("/dev/null"), INVALID_HANDLE_VALUE);
  const std::string text = DescribeOpenFailure("/dev/null", GetLastError());
  EXPECT_NE(text.find("simulated time"), std::string::npos) << text;
  Instrument instrument(Options{});
  std::string error;
  EXPECT_FALSE(instrument.Start(error));
  EXPECT_NE(error.find("simulated time"), std::string::npos) << error;
}

}  // namespace
}  // namespace sim
