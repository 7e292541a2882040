#pragma once
// A TMV540 played by a script (script.h) on a pseudo-terminal, in real time, for what tests the
// real layer: it can stop taking bytes off the line, so that the engine's writes fill the
// pseudo-terminal and stick, and the stop and purge races on a real device can be played out.
// Everything else runs on simulated time (scripted_instrument.h).
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "script.h"

class ScriptedPeer {
 public:
  ScriptedPeer();
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  // The device the engine opens.
  const std::string& DevicePath() const { return devicePath_; }

  // As Script's; every reply goes out at once and whole.
  void WhenInTurn(std::string trigger, std::vector<std::string> replies);
  void AfterFiles(std::vector<std::string> replies);

  // Sends at once; from any thread.
  void Send(std::string_view bytes);
  // Stops taking bytes off the line, so that the engine's writes fill the pseudo-terminal and
  // block. Nothing more is received once this returns.
  void HoldReading();
  // Takes bytes off the line again; with `discard`, whatever waits unread is dropped first.
  void ResumeReading(bool discard);
  // Bytes written by the engine that wait unread on the line.
  int Unread() const;

  // As Script's.
  std::string Wire() const;

 private:
  void Run();
  void Wake();
  void SendLocked(std::string_view bytes);

  std::string devicePath_;
  int master_ = -1;
  // The instrument keeps the line open itself, so the pseudo-terminal stays up between the
  // engine's opens and keeps the raw settings given here.
  int slave_ = -1;
  int wake_ = -1;
  std::thread reader_;

  mutable std::mutex mutex_;
  bool stop_ = false;
  bool held_ = false;
  Script script_;
};

// UI thread: serves the engine's worker until one of its writes toward `peer`, which holds its
// reading, is under way and stuck (or the worker has ended).
void WaitForWriteUnderWay(const ScriptedPeer& peer);
// UI thread: waits for such a write and fails it as a driver error would, until `failed()` shows
// the engine saw it; the port stays usable.
void FailWriteInProgress(const ScriptedPeer& peer, const std::function<bool()>& failed);
