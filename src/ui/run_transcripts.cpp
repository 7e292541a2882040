#include "ui/run_transcripts.h"

#include <filesystem>

#include "platform/operator.h"

RunTranscripts::RunTranscripts(std::ostream* console)
    : console_(console),
      // Never made into a file: it only carries the start-up questions to the console.
      current_(std::make_unique<platform::TranscriptFile>(console, std::filesystem::current_path())) {
  platform::SetTranscript(&current_->Stream());
}

RunTranscripts::~RunTranscripts() { platform::SetTranscript(nullptr); }

void RunTranscripts::Begin(Operation operation) {
  auto next =
      std::make_unique<platform::TranscriptFile>(console_, std::filesystem::current_path(), TranscriptKind(operation));
  platform::SetTranscript(&next->Stream());
  current_ = std::move(next);
  current_->Create();
  LogAppend(current_->Notice());
}

const char* TranscriptKind(Operation operation) {
  switch (operation) {
    case Operation::Update:
      return "update";
    case Operation::Identify:
      return "identify";
    case Operation::Backup:
      return "backup";
    case Operation::Compare:
      return "compare";
    case Operation::Restore:
      return "restore";
  }
  return "update";
}
