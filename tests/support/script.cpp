/*
 * Bytes from the line gather in pending_, where Process splits them into text and whole firmware
 * files. Text goes to wire_ and to ApplyRules, which fires the rule whose trigger ends earliest
 * and uses up the text up to it. A file, from its first line until FirmwareFileSize bytes have
 * arrived, goes to FileDone, which numbers it against FirmwareImage and answers it from
 * fileReplies_. Replies are worked out only inside Receive, so rules and file replies must be set
 * before the bytes they answer arrive.
 */
#include "script.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "firmware/firmware.h"
#include "protocol/image_layout.h"

namespace {

// Every firmware file opens with its build stamp line; nothing else on the line does.
constexpr std::string_view FileStart = firmware_layout::Line1;

}  // namespace

Reply::Reply(std::string bytes) {
  // An empty string gives a reply with no pieces, which sends nothing: this is the silence of
  // WhenInTurn and AfterFiles.
  if (!bytes.empty()) pieces.push_back({0, std::move(bytes)});
}

std::string Reply::Bytes() const {
  std::string bytes;
  for (const sim::Chunk& piece : pieces) bytes += piece.bytes;
  return bytes;
}

Reply After(int ms, std::string bytes) {
  Reply reply;
  reply.pieces.push_back({ms, std::move(bytes)});
  return reply;
}

Reply Split(std::string first, int ms, std::string rest) {
  Reply reply(std::move(first));
  reply.pieces.push_back({ms, std::move(rest)});
  return reply;
}

void Script::When(std::string trigger, Reply reply) {
  rules_.push_back({std::move(trigger), {std::move(reply)}, false});
}

void Script::WhenInTurn(std::string trigger, std::vector<Reply> replies) {
  rules_.push_back({std::move(trigger), std::move(replies), true});
}

void Script::AfterFiles(std::vector<Reply> replies) { fileReplies_ = std::move(replies); }

std::vector<Reply> Script::Receive(std::string_view bytes) {
  pending_ += bytes;
  std::vector<Reply> replies;
  Process(replies);
  return replies;
}

// From its first line on, pending_ holds only the file under way, so what is left is the file size
// less what has arrived.
std::size_t Script::FileLeft() const { return inFile_ ? FirmwareFileSize - pending_.size() : 0; }

void Script::CutFile() {
  if (!inFile_) return;
  wire_ += "[part of a file]";
  pending_.clear();
  inFile_ = false;
}

std::string Script::Wire() const {
  // A file under way shows as one token, not byte by byte, until FileDone or CutFile replaces it.
  if (inFile_) return wire_ + "[part of a file]";
  return wire_ + pending_;
}

void Script::Process(std::vector<Reply>& replies) {
  for (;;) {
    if (inFile_) {
      if (pending_.size() < FirmwareFileSize) return;
      FileDone(replies);
      continue;
    }
    const std::size_t start = pending_.find(FileStart);
    std::size_t end = start;
    if (start == std::string::npos) {
      // Hold back what may be the beginning of a file that is still arriving.
      end = pending_.size();
      // Example: pending_ ends with the first 5 bytes of FileStart; counting down from one byte
      // short of the whole line, the loop finds k = 5 and keeps those bytes for the next Receive.
      // Without this, a file split over two reads would go out as text.
      for (std::size_t k = std::min(FileStart.size() - 1, pending_.size()); k > 0; --k) {
        if (pending_.compare(pending_.size() - k, k, FileStart, 0, k) == 0) {
          end = pending_.size() - k;
          break;
        }
      }
    }
    // If the file starts at 0, end stays 0 and there is no text to apply.
    if (end > 0) {
      const std::string text = pending_.substr(0, end);
      pending_.erase(0, end);
      wire_ += text;
      ApplyRules(text, replies);
    }
    if (start == std::string::npos) return;
    inFile_ = true;
    // Text before a file cannot join text after it to complete a trigger.
    text_.clear();
  }
}

void Script::ApplyRules(std::string_view text, std::vector<Reply>& replies) {
  text_ += text;
  for (;;) {
    Rule* first = nullptr;
    std::size_t firstEnd = std::string::npos;
    for (Rule& rule : rules_) {
      const std::size_t at = text_.find(rule.trigger);
      // The comparison is strict, so on equal ends the rule added first wins. Example: text "A?B?"
      // fires "A?" (end 2) and then, on the next pass, "B?".
      if (at != std::string::npos && at + rule.trigger.size() < firstEnd) {
        first = &rule;
        firstEnd = at + rule.trigger.size();
      }
    }
    if (!first) return;
    text_.erase(0, firstEnd);
    // fired counts every occurrence, including those past the list, so each later occurrence stays
    // silent.
    const std::size_t turn = first->fired++;
    if (!first->inTurn)
      replies.push_back(first->replies.front());
    else if (turn < first->replies.size())
      replies.push_back(first->replies[turn]);
  }
}

void Script::FileDone(std::vector<Reply>& replies) {
  const auto* file = reinterpret_cast<const std::uint8_t*>(pending_.data());
  int number = 0;
  for (int k = 1; k <= FirmwareFileCount && number == 0; ++k)
    if (std::memcmp(file, FirmwareImage + static_cast<std::size_t>(k - 1) * FirmwareFileSize, FirmwareFileSize) == 0)
      number = k;
  wire_ += number ? "[file " + std::to_string(number) + "]" : std::string("[file ?]");
  pending_.erase(0, FirmwareFileSize);
  inFile_ = false;
  files_.push_back(number);
  // After the push, the size is the 1-based count, so file k is answered by fileReplies_[k-1];
  // past the list, nothing is sent.
  if (files_.size() <= fileReplies_.size()) replies.push_back(fileReplies_[files_.size() - 1]);
}
