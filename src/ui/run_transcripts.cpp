/*
 * Keeps one current TranscriptFile and points platform::SetTranscript at its stream; Begin
 * replaces it with a new file named by the operation's command word, and the destructor detaches
 * the transcript.
 */
#include "ui/run_transcripts.h"

#include <filesystem>

#include "engine/run_words.h"
#include "platform/operator.h"

RunTranscripts::RunTranscripts(std::ostream* console)
    : console_(console),
      // Never made into a file: it only carries the start-up questions to the console.
      current_(std::make_unique<platform::TranscriptFile>(console, std::filesystem::current_path())) {
  platform::SetTranscript(&current_->Stream());
}

RunTranscripts::~RunTranscripts() { platform::SetTranscript(nullptr); }

void RunTranscripts::Begin(Operation operation) {
  auto next = std::make_unique<platform::TranscriptFile>(console_, std::filesystem::current_path(),
                                                         tmv::CommandWord(operation));
  // The new stream is installed before the assignment releases the old file, so the transcript
  // never points at a destroyed stream.
  platform::SetTranscript(&next->Stream());
  current_ = std::move(next);
  current_->Create();
  LogAppend(current_->Notice());
}
