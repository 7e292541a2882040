#pragma once
// An engine test against a scripted instrument, with the texts that its scripts key on.
#include <functional>
#include <string>

#include "engine/port_connection.h"
#include "engine_fixture.h"
#include "platform/operator.h"
#include "platform/ui_thread.h"
#include "scripted_instrument.h"
#include "scripted_peer.h"
#include "testing/simulated_time.h"

// What every worker sends first: the wake-up byte, then the identity query.
inline const std::string IdentityQuery = "\nVERB 1\nFREV?\nVRDT?\nFDAT?\nVERB 0\n";
inline const std::string Handshake = "\n" + IdentityQuery;
// Logged when the operator says an earlier upload was broken off: the loader runs from then on.
inline const std::string PowerHint = "\r\nUnplug the TMV540 and reapply power to restart.";
inline const std::string& RestartHint = WindowRestartHint;
// The transfer's lines for a file written, or not, and for the loader's abort or silence.
inline std::string Sending(int digit) { return "\r\nSending file: TMV5400" + std::to_string(digit) + "..."; }
inline const std::string FileFinished = "\r\nFinished with that file; waiting for prompt...";
inline const std::string SendFailed = "\r\nError sending file.";
inline const std::string Aborted = "\r\nReceived abort character...FlashFeed batch stopped.";
inline const std::string NoReply = "\r\nNo reply from TMV540 during upload.  Update Canceled.";

// An identity reply that the handshake takes as proper: 200 bytes, all there for its one read.
inline std::string IdentityReply() {
  std::string reply = "092\r\n11/30/01 16:05 rev B\r\n";
  reply.resize(192, '.');
  return reply + "30Nov01\r";
}

// What the tests against either kind of scripted instrument share.
class ScriptTest : public EngineTest {
 protected:
  // The instrument waits silently in its loader: the operator answers "Aborted upload?" with
  // Yes, sends the firmware although there is no backup to restore, and `then` runs once the log
  // shows the power hint, before the first poll.
  void StartInLoader(std::function<void()> then) {
    op.Answer(platform::Question::AbortedUpload, IDYES);
    op.Answer(platform::Question::NoBackup, IDOK);
    op.WhenLogged(PowerHint, std::move(then));
  }

  // Serves the worker until the log holds `text` or the worker has ended.
  void ServeUntilLogged(const std::string& text) {
    platform::ServeUiRequestsUntil([&] { return op.Log().find(text) != std::string::npos || !Worker; });
  }

  // How often the log holds `text`.
  std::size_t LogCount(const std::string& text) const {
    std::size_t count = 0;
    for (std::size_t at = op.Log().find(text); at != std::string::npos; at = op.Log().find(text, at + text.size()))
      ++count;
    return count;
  }
};

// The scripted instrument on an in-memory line, and the worker, the operator and the instrument
// on one simulated clock: a case runs the same way every time, for the CPU time of its work.
// platform::UiSleep(ms) lets exactly ms of protocol time pass, whatever the machine's load.
class PeerTest : public ScriptTest {
 protected:
  ~PeerTest() override { platform::InstallTime(nullptr); }
  void SetUp() override {
    ScriptTest::SetUp();
    platform::InstallTime(&time);
  }

  // The constructing thread, the test's, is the UI thread.
  platform::SimulatedTime time;
  // Outlives TearDown(), which stops any worker still running.
  ScriptedInstrument peer{time};
};

// The scripted instrument on a pseudo-terminal, on the scaled real clock: for the stop and purge
// races that only a real device can show, where a write sticks in the line and is ended from
// another thread.
class PseudoTerminalPeerTest : public ScriptTest {
 protected:
  // Outlives TearDown(), which stops any worker still running.
  ScriptedPeer peer;
};
