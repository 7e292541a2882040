#pragma once
// The window's transcripts: each update or operation it starts keeps its own file in the working
// folder, named after what it does ("tmv-backup-<date>-<time>.log"), as each run of the terminal
// program does; standard output gets everything, runs and what comes between them alike.
#include <iosfwd>
#include <memory>

#include "engine/operation.h"
#include "platform/transcript_file.h"

class RunTranscripts {
 public:
  // Until the first run, what the log and the boxes say goes to `console` alone.
  explicit RunTranscripts(std::ostream* console);
  ~RunTranscripts();
  RunTranscripts(const RunTranscripts&) = delete;
  RunTranscripts& operator=(const RunTranscripts&) = delete;

  // A run of `operation` begins: from now on, until the next run begins, the transcript goes to a
  // file of its own in the working directory, and the log says where (or why there is none).
  // Whatever an earlier run still had to say has been said.
  void Begin(Operation operation);

 private:
  std::ostream* console_;
  std::unique_ptr<platform::TranscriptFile> current_;
};
