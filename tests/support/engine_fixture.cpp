/*
 * Gives each engine test case a fresh temporary working directory at a scaled protocol time, and
 * restores the directory and global request afterwards. A case picks its line by pointing COM1 at
 * a device path through TMV540_COM1, then serves UI requests until the worker ends, and the
 * engine's result arrives in result_.
 */
#include "engine_fixture.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include "engine/Update_unit2.h"
#include "engine/port_connection.h"
#include "platform/clock.h"
#include "platform/ui_thread.h"
#include "testing/scaled_time.h"

double TestTimeScale() {
  const char* scale = std::getenv("TMV_TEST_TIME_SCALE");
  // Defaults to 0.4; a value that atof cannot read gives 0.
  return scale ? std::atof(scale) : 0.4;
}

std::string TodayAsDownloadDate() {
  const std::time_t now = std::chrono::system_clock::to_time_t(platform::WallNow());
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  // Tests run in the "C" locale, whose month names are the English ones.
  std::strftime(text, sizeof text, "%d%b%y", &local);
  return text;
}

void EngineTest::SetUp() {
  platform::SetTimeScale(TestTimeScale());
  ResetProgressState();
  std::memset(ReplyBuffer, 0, sizeof(ReplyBuffer));
  previousDir_ = std::filesystem::current_path();
  std::string pattern = (std::filesystem::temp_directory_path() / "tmv-engine-XXXXXX").string();
  // mkdtemp fills in the X's of `pattern` in place and creates the directory there.
  workDir_ = mkdtemp(pattern.data());
  // Files that the engine writes to its current directory land in the work directory.
  std::filesystem::current_path(workDir_);
}

void EngineTest::TearDown() {
  // A worker still running is stopped before the request it reports to is cleared.
  if (Worker) StopWorker();
  // The request is global: the next case starts from none, and no receiver of this one's result.
  Requested = {};
  // Leaves the work directory before removing it.
  std::filesystem::current_path(previousDir_);
  std::filesystem::remove_all(workDir_);
}

void EngineTest::PickPort(const std::string& devicePath) {
  setenv("TMV540_COM1", devicePath.c_str(), 1);
  PortName = "COM1";
  // Clears the previous run's result so it cannot pass for this one's.
  result_.reset();
  Requested.whenEnded = [this](const tmv::RunResult& result) { result_ = result; };
  OpenPort();
}

void EngineTest::WaitForWorker() {
  platform::ServeUiRequestsUntil([] { return Worker == nullptr; });
}

void EngineTest::RunUpdate(const std::string& devicePath) {
  PickPort(devicePath);
  WaitForWorker();
}

std::string EngineTest::ReadWorkFile(const std::string& name) const {
  std::ifstream in(workDir_ / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void EngineTest::WriteWorkFile(const std::string& name, const std::string& content) const {
  std::ofstream(workDir_ / name, std::ios::binary) << content;
}
