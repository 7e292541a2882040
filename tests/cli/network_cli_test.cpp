// tmv540-update against the simulated TMV540 behind ser2net on the loopback address, as a
// technician reaches an instrument wired to a serial device server: the whole update through
// either kind of network port, with the line the server set checked, and each network fault with
// its message and exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "cli_process.h"
#include "engine/run_words.h"
#include "engine_fixture.h"
#include "firmware/firmware.h"
#include "firmware_file.h"
#include "instrument.h"
#include "serial_server.h"
#include "temp_folder.h"
#include "testing/scaled_time.h"

namespace fs = std::filesystem;

namespace {

class NetworkCli : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetTimeScale(TestTimeScale());
    std::string error;
    ASSERT_TRUE(server_.Start(error)) << error;
    sim::Options options;
    options.auto_operator = true;
    options.device_path = server_.InstrumentSide();
    instrument_ = std::make_unique<sim::Instrument>(std::move(options));
    ASSERT_TRUE(instrument_->Start(error)) << error;
  }

  std::unique_ptr<CliProcess> Run(const std::string& port) {
    return std::make_unique<CliProcess>(
        std::vector<std::string>{"--port", port, "--workdir", work_.Path().string(), "--yes"}, CliProcess::Input::None,
        std::vector<std::pair<std::string, std::string>>{{"TMV_TEST_TIME_SCALE", std::to_string(TestTimeScale())}});
  }

  // The line as the server set it on its device, while its connection is open.
  termios ServerLine() const {
    termios line{};
    const int fd = open(server_.ServerSide().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0) << server_.ServerSide();
    EXPECT_EQ(tcgetattr(fd, &line), 0);
    close(fd);
    return line;
  }

  void ExpectVerifiedUpdate(CliProcess& cli, const sim::Memory& before) {
    EXPECT_EQ(cli.ExitStatus(), 0) << cli.Output();
    EXPECT_NE(cli.Output().find("Result: the update finished and the instrument verified (exit status 0)."),
              std::string::npos)
        << cli.Output();
    const sim::Memory after = instrument_->memory();
    EXPECT_EQ(after.serial_number, before.serial_number);
    EXPECT_EQ(after.firmware_version, "093");
    for (int k = 0; k < FirmwareFileCount; ++k) {
      const unsigned char* payload = FirmwareImage + k * FirmwareFileSize + sim::PayloadOffset;
      EXPECT_EQ(after.flash_files[k], sim::PayloadDigest(payload, sim::PayloadSize)) << "file " << k + 1;
    }
  }

  TempFolder folder_;
  TempFolder work_;
  SerialServer server_{folder_.Path()};
  std::unique_ptr<sim::Instrument> instrument_;
};

// The updater asks the server for 115200 baud, 8 data bits, no parity, one stop bit and RTS/CTS,
// and the server's device runs so while the update goes on.
TEST_F(NetworkCli, AWholeUpdateThroughRfc2217SetsTheLineAndVerifies) {
  const sim::Memory before = instrument_->memory();
  auto cli = Run(server_.Rfc2217Url());
  ASSERT_TRUE(cli->WaitFor("Sending file: TMV54001")) << cli->Output();
  const termios line = ServerLine();
  EXPECT_EQ(cfgetospeed(&line), B115200);
  EXPECT_EQ(cfgetispeed(&line), B115200);
  EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_NE(line.c_cflag & CRTSCTS, 0u);
  ExpectVerifiedUpdate(*cli, before);
}

// The server's port is set up beforehand; the bytes pass as they are.
TEST_F(NetworkCli, AWholeUpdateThroughARawSocketVerifies) {
  const sim::Memory before = instrument_->memory();
  auto cli = Run(server_.SocketUrl());
  ExpectVerifiedUpdate(*cli, before);
}

// The server is switched off in the middle of the transfer: the connection drops as a pulled
// adapter does, the backups stay, and the run ends with the outcome of a line that went silent.
TEST_F(NetworkCli, AConnectionDroppedDuringTheTransferKeepsTheBackups) {
  auto cli = Run(server_.Rfc2217Url());
  ASSERT_TRUE(cli->WaitFor("Sending file: TMV54002")) << cli->Output();
  server_.Kill();
  EXPECT_EQ(cli->ExitStatus(), tmv::ExitBadReply) << cli->Output();
  EXPECT_NE(cli->Output().find("No reply from TMV540 during upload."), std::string::npos) << cli->Output();
  EXPECT_TRUE(fs::exists(work_.Path() / "tmv-cal.txt"));
  EXPECT_TRUE(fs::exists(work_.Path() / "tmv-ste.txt"));
}

struct OpenFault {
  const char* name;
  std::string (*port)(int silentPort);
  std::string shown;
};

const OpenFault OpenFaults[] = {
    {"UnknownHost", [](int) { return std::string("rfc2217://no-such-host.invalid:2217"); },
     "Cannot open rfc2217://no-such-host.invalid:2217: host not found"},
    {"RefusedConnection", [](int) { return "socket://127.0.0.1:" + std::to_string(FreeLoopbackPort()); },
     "connection refused: nothing takes connections on port"},
    {"ServerThatNeverAnswers", [](int port) { return "rfc2217://127.0.0.1:" + std::to_string(port); },
     "no answer from 127.0.0.1:"},
    {"NotAnAddress", [](int) { return std::string("rfc2217://127.0.0.1"); },
     "write rfc2217://HOST:PORT or socket://HOST:PORT"},
};

void PrintTo(const OpenFault& fault, std::ostream* os) { *os << fault.name; }

class NetworkOpenFault : public ::testing::TestWithParam<OpenFault> {};

// Each ends the run as a port that could not be opened, its reason said.
TEST_P(NetworkOpenFault, EndsAsAPortThatCouldNotBeOpened) {
  platform::SetTimeScale(TestTimeScale());
  const SilentServer silent;
  TempFolder work;
  CliProcess cli({"--port", GetParam().port(silent.Port()), "--workdir", work.Path().string(), "--yes"},
                 CliProcess::Input::None, {{"TMV_TEST_TIME_SCALE", std::to_string(TestTimeScale())}});
  EXPECT_EQ(cli.ExitStatus(), tmv::ExitPortNotOpened) << cli.Output();
  EXPECT_NE(cli.Output().find(GetParam().shown), std::string::npos) << cli.Output();
  EXPECT_NE(cli.Output().find("Couldn't Open COM port. Exiting."), std::string::npos) << cli.Output();
}

INSTANTIATE_TEST_SUITE_P(Cases, NetworkOpenFault, ::testing::ValuesIn(OpenFaults), CaseName());

}  // namespace
