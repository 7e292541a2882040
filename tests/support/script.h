#pragma once
// What a scripted TMV540 does with the bytes it receives, whatever line carries them: it answers
// text by rules and each whole firmware file in turn, and keeps a record of everything received,
// each firmware file shown by its number. Not thread-safe: the line that carries it locks.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "reaction.h"

// An answer of the scripted instrument: pieces of bytes, each sent after a pause of protocol time
// that counts from when the line is free (the first from the arrival of what it answers, each
// later one from the end of the piece before it on the line).
struct Reply {
  std::vector<sim::Chunk> pieces;

  Reply() = default;
  // `bytes`, at once. Implicit: a reply is most often its text alone.
  Reply(std::string bytes);
  Reply(const char* bytes) : Reply(std::string(bytes)) {}
  // The bytes of every piece, in order.
  std::string Bytes() const;
};

// `bytes`, `ms` after what it answers has arrived.
Reply After(int ms, std::string bytes);
// A reply in two pieces: `first` at once, then `rest` `ms` after `first` has gone out.
Reply Split(std::string first, int ms, std::string rest);

class Script {
 public:
  // Each time the received text holds `trigger`, `reply` is sent. Text up to the end of a
  // trigger is used up, so one occurrence fires one rule. Firmware files are not text.
  void When(std::string trigger, Reply reply);
  // The k-th occurrence of `trigger` is answered with replies[k]; an empty reply, or an
  // occurrence past the list, stays silent.
  void WhenInTurn(std::string trigger, std::vector<Reply> replies);
  // The k-th whole firmware file received is answered with replies[k] (empty: silence).
  void AfterFiles(std::vector<Reply> replies);

  // Takes bytes off the line; returns the replies they call for, in order.
  std::vector<Reply> Receive(std::string_view bytes);
  // Bytes still to come of a firmware file under way; 0 outside one.
  std::size_t FileLeft() const;
  // The rest of a firmware file under way will never come: it stays cut short.
  void CutFile();

  // Everything received so far, each whole firmware file shown as "[file k]" (k 1 to 8, "?" for
  // 65,648 bytes that are none of them) and one cut short as "[part of a file]".
  std::string Wire() const;
  // The numbers of the whole firmware files received, in order (0: none of the eight).
  const std::vector<int>& Files() const { return files_; }

 private:
  struct Rule {
    std::string trigger;
    std::vector<Reply> replies;
    bool inTurn;
    std::size_t fired = 0;
  };

  // Recognizes files and applies the rules to what arrived.
  void Process(std::vector<Reply>& replies);
  void ApplyRules(std::string_view text, std::vector<Reply>& replies);
  void FileDone(std::vector<Reply>& replies);

  std::vector<Rule> rules_;
  std::vector<Reply> fileReplies_;

  // Bytes received and not yet taken apart into wire_: a firmware file under way, or text that
  // may be the start of one. Only these are kept, so a transfer's half megabyte is not.
  std::string pending_;
  bool inFile_ = false;  // pending_ is a firmware file under way
  std::string wire_;     // what was taken apart, files as their tokens
  std::string text_;     // text not yet used up by a rule
  std::vector<int> files_;
};
