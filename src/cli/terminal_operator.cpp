#include "cli/terminal_operator.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <utility>

#include "engine/backup_archive.h"
#include "engine/port_connection.h"
#include "platform/printable_text.h"

namespace {

constexpr std::string_view InstructionHeader = "*** AT THE INSTRUMENT ***";
constexpr std::string_view InstructionFooter = "**************************";

constexpr char SerialNumberCaption[] = "Serial Number Entry";
using platform::Question;

struct Button {
  char letter;
  const char* name;
  int answer;
};

std::vector<Button> ButtonsOf(unsigned flags) {
  switch (flags & MB_BUTTONS) {
    case MB_OKCANCEL:
      return {{'o', "OK", IDOK}, {'c', "Cancel", IDCANCEL}};
    case MB_YESNO:
      return {{'y', "Yes", IDYES}, {'n', "No", IDNO}};
    default:
      return {{'o', "OK", IDOK}};
  }
}

std::string_view WithoutLeadingBreaks(std::string_view text) {
  while (!text.empty() && (text.front() == '\r' || text.front() == '\n')) text.remove_prefix(1);
  return text;
}

// The engine's and the instrument's bytes as terminal text: CR LF and a lone CR end a line, as in
// the window; any other byte that is not printable ASCII is shown escaped, so it cannot steer the
// terminal.
std::string DisplayText(std::string_view bytes, bool& pendingCr) {
  std::string out;
  for (const char c : bytes) {
    if (pendingCr && c == '\n') {
      pendingCr = false;
      continue;
    }
    pendingCr = c == '\r';
    if (c == '\r' || c == '\n')
      out += '\n';
    else
      platform::AppendPrintable(out, c);
  }
  return out;
}

std::string Framed(std::string_view caption, std::string_view text) {
  bool ignored = false;
  std::string box = "\n--- " + std::string(caption) + " ---\n" + DisplayText(text, ignored);
  if (box.back() != '\n') box += '\n';
  return box;
}

// Only the operator can answer these; --yes does not.
bool NeedsOperator(Question kind) {
  return kind == Question::StopRun || kind == Question::BackupChoice || kind == Question::AbortedUpload ||
         kind == Question::SwitchOn;
}

// Why nobody else can answer the question, for the line that says it stays unanswered; `run` is
// what the run is called.
std::string OnlyTheOperator(Question kind, const std::string& run) {
  switch (kind) {
    case Question::AbortedUpload:
      return "only you can say whether an earlier upload was broken off";
    case Question::BackupChoice:
      return "only you can say whose backup the restore sends back";
    case Question::RestoreBackup:
      return "only you can say whether the backup goes into the instrument";
    case Question::StopRun:
      return "only you can say whether the " + run + " stops";
    case Question::SwitchOn:
      return "only you can switch the TMV540 on again";
    case Question::SerialNumber:
      return "the serial number must come from the instrument's rear panel";
    default:
      return "it needs your answer";
  }
}

}  // namespace

// From the moment a question is shown until it is answered: the log holds its lines meanwhile.
class TerminalOperator::Asking {
 public:
  explicit Asking(TerminalOperator& screen) : screen_(screen) {
    ++screen_.asking_;
    ++screen_.screenTaken_;
  }
  ~Asking() {
    if (--screen_.asking_ == 0)
      screen_.Log(std::exchange(screen_.held_, {}), std::exchange(screen_.heldForTerminal_, {}));
  }
  Asking(const Asking&) = delete;
  Asking& operator=(const Asking&) = delete;

 private:
  TerminalOperator& screen_;
};

TerminalOperator::TerminalOperator(Console& console, TerminalInput& input, Settings settings)
    : console_(console),
      input_(input),
      settings_(std::move(settings)),
      status_([this](std::string_view text) { WriteStatus(text); }, settings_.rows, settings_.columns) {}

void TerminalOperator::Print(std::string_view text) {
  if (text.empty()) return;
  console_.Write(text);
  atLineStart_ = text.back() == '\n';
}

void TerminalOperator::Show(std::string_view text) {
  Print(text);
  input_.ShowOnTerminal(text);
}

void TerminalOperator::StartLine() {
  if (!atLineStart_) Print("\n");
}

void TerminalOperator::Log(const std::string& text, const std::string& forTerminal) {
  if (asking_ > 0) {
    held_ += text;
    heldForTerminal_ += forTerminal;
    return;
  }
  Print(text);
  input_.ShowOnTerminal(forTerminal);
}

bool TerminalOperator::LogAtLineStart() const { return held_.empty() ? atLineStart_ : held_.back() == '\n'; }

void TerminalOperator::Highlight(std::string_view instruction) {
  bool ignored = false;
  std::string body = DisplayText(WithoutLeadingBreaks(instruction), ignored);
  while (!body.empty() && body.back() == '\n') body.pop_back();
  const auto framed = [&](std::string_view lead, std::string_view header, bool bold) {
    std::string text(lead);
    const std::string_view on = bold ? "\033[1m" : "";
    const std::string_view off = bold ? "\033[0m" : "";
    for (const std::string_view part : {on, header, std::string_view("\n"), std::string_view(body),
                                        std::string_view("\n"), InstructionFooter, off, std::string_view("\n")})
      text += part;
    return text;
  };
  // The person at the terminal must act on it even when the log goes to a file, and may run more
  // than one update from there: the terminal's copy names the port.
  Log(framed(LogAtLineStart() ? "\n" : "\n\n", InstructionHeader, settings_.rows > 0),
      framed("\n", std::string("*** AT THE INSTRUMENT ON ") + settings_.port + " ***", false));
  pendingCr_ = false;
}

void TerminalOperator::AppendToLog(std::string_view text) { Log(DisplayText(text, pendingCr_)); }

std::string TerminalOperator::RestartHint() {
  // After an operation, another run is no restart of anything: the operation's own last line stays last.
  if (settings_.operation != Operation::Update) return {};
  return "\r\nIf you need to start over, run tmv540-update again.";
}

void TerminalOperator::ShowProgress(const platform::Progress& progress) {
  status_.Show(progress);
  // What the operator must do at the instrument is framed once, as the update comes to it.
  if (!progress.instruction.empty() && progress.instruction != lastInstruction_) Highlight(progress.instruction);
  lastInstruction_ = progress.instruction;
}

void TerminalOperator::Resize(int rows, int columns) {
  // Only a terminal is resized; a run whose output goes elsewhere keeps its plain lines.
  if (settings_.rows <= 1 || rows <= 1) return;
  settings_.rows = rows;
  settings_.columns = columns;
  console_.Resize(columns);
  status_.Resize(rows, columns);
}

void TerminalOperator::WriteStatus(std::string_view text) {
  if (settings_.rows > 1) {
    console_.Draw(text);
    return;
  }
  // Without a terminal the status is a line of the log's own.
  std::string line(LogAtLineStart() ? 0 : 1, '\n');
  line += text;
  Log(line);
}

std::optional<std::string> TerminalOperator::Ask(const Asked& question) {
  Show(question.prompt);
  int seen = screenTaken_;
  std::optional<std::string> line = input_.ReadLine(settings_.stopRequested, [&] {
    if (screenTaken_ == seen) return;
    // Another question (the stop question, answered No) or the shell took the screen meanwhile:
    // this one still waits for its answer.
    seen = screenTaken_;
    StartLine();
    Show(question.shown + question.prompt);
  });
  // The operator's Enter has ended the line on the screen.
  if (line && input_.EchoedOnOutput()) {
    atLineStart_ = true;
    console_.LineStarted();
  }
  return line;
}

bool TerminalOperator::AskUntilTaken(const Asked& question, const Reply& reply) {
  StartLine();
  const TerminalInput::Obstacle obstacle = input_.CannotAnswer();
  if (obstacle == TerminalInput::Obstacle::NoTerminal || obstacle == TerminalInput::Obstacle::Background) {
    Print(question.shown);
    Unanswered(question);
    return false;
  }
  Show(question.shown);
  for (;;) {
    const std::optional<std::string> line = Ask(question);
    if (!line) {
      if (settings_.stopRequested())
        Print("\n(the " + RunName() + " is being stopped)\n");
      else
        Unanswered(question);
      return false;
    }
    if (const std::optional<std::string> taken = reply.take(*line)) {
      leftUnanswered_ = false;
      if (!input_.EchoedOnOutput())
        Print(*taken + (question.note.empty() ? "" : " (" + question.note + ")") + "\n");
      else if (!question.note.empty())
        Print("(" + question.note + ")\n");
      return true;
    }
    Show(std::string(reply.retry) + "\n");
  }
}

void TerminalOperator::Unanswered(const Asked& question) {
  leftUnanswered_ = true;
  const std::string& note = question.unansweredNote;
  const TerminalInput::Obstacle obstacle = input_.CannotAnswer();
  if (obstacle == TerminalInput::Obstacle::Ended) {
    Show("\n(end of input: no answer" + (note.empty() ? "" : "; " + note) + ")\n");
    return;
  }
  std::string why = "Not answered: \"" + question.caption + "\": " + OnlyTheOperator(question.kind, RunName());
  const bool noTerminal = obstacle == TerminalInput::Obstacle::NoTerminal;
  why += noTerminal ? ", and there is no terminal to ask you on."
                    : ", and this run is in the background of its shell, where it cannot ask you.";
  // An unanswered stop question stops the run; any other question comes back only with a new run.
  if (question.kind == Question::StopRun) {
    why += " So " + note + ".";
  } else {
    why += noTerminal ? " Run tmv540-update on a terminal to answer it."
                      : " Run tmv540-update in the foreground to answer it.";
    if (!note.empty()) why += " (" + note + ")";
  }
  StartLine();
  console_.Warn(why + "\n");
  atLineStart_ = true;
}

int TerminalOperator::ShowMessageBox(Question kind, std::string_view text, std::string_view caption, unsigned flags) {
  const Asking asking(*this);
  const std::vector<Button> buttons = ButtonsOf(flags);
  const Button& preset = (flags & MB_DEFBUTTON2) && buttons.size() > 1 ? buttons[1] : buttons[0];
  Asked question{.kind = kind, .caption = std::string(caption), .shown = Framed(caption, text)};
  for (const Button& b : buttons)
    question.prompt += std::string(1, static_cast<char>(std::toupper(b.letter))) + " = " + b.name + ", ";
  question.prompt += std::string("Enter = ") + preset.name + " > ";
  if (flags & MB_ANSWERNOTUSED) question.note = "the answer changes nothing";
  // What follows a stop question that nobody answered; how else a restore can be agreed to.
  switch (kind) {
    case Question::StopRun:
      question.unansweredNote = "the " + RunName() + " stops here";
      break;
    case Question::RestoreBackup:
      question.unansweredNote = "--yes sends the backup without asking";
      break;
    case Question::SwitchOn:
      question.unansweredNote = "the settings are not sent";
      break;
    default:
      question.unansweredNote = question.note;
  }

  if (settings_.answerDefaults && !NeedsOperator(kind)) {
    StartLine();
    leftUnanswered_ = false;
    Print(question.shown + question.prompt + preset.name + " (--yes" +
          (question.note.empty() ? "" : "; " + question.note) + ")\n");
    return preset.answer;
  }
  const Button* chosen = nullptr;
  const Reply reply{[&](const std::string& line) -> std::optional<std::string> {
                      const auto first = line.find_first_not_of(" \t");
                      chosen = first == std::string::npos ? &preset : nullptr;
                      for (const Button& b : buttons)
                        if (!chosen && std::tolower(static_cast<unsigned char>(line[first])) == b.letter) chosen = &b;
                      if (!chosen) return std::nullopt;
                      return chosen->name;
                    },
                    "Please type one of the letters shown, or press Enter."};
  if (AskUntilTaken(question, reply)) return chosen->answer;
  return settings_.stopRequested() ? platform::ClosedBoxAnswer(flags) : IDNOANSWER;
}

int TerminalOperator::ChooseFromList(Question kind, std::string_view caption, std::string_view text,
                                     const std::vector<std::string>& items) {
  const Asking asking(*this);
  Asked question{.kind = kind,
                 .caption = std::string(caption),
                 .shown = Framed(caption, text),
                 .prompt = "Number, Enter = 1 > ",
                 .unansweredNote = "no backup is chosen"};
  for (std::size_t i = 0; i < items.size(); ++i)
    question.shown += "  " + std::to_string(i + 1) + ") " + items[i] + "\n";
  // Whose backup goes into the instrument is the operator's word alone: --yes does not give it.
  long number = 0;
  const Reply reply{[&](const std::string& line) -> std::optional<std::string> {
                      number = 1;
                      if (line.find_first_not_of(" \t") != std::string::npos) {
                        char* end = nullptr;
                        number = std::strtol(line.c_str(), &end, 10);
                        if (*end != '\0') number = 0;
                      }
                      if (number < 1 || number > static_cast<long>(items.size())) return std::nullopt;
                      return std::to_string(number);
                    },
                    "Please type one of the numbers shown, or press Enter."};
  return AskUntilTaken(question, reply) ? static_cast<int>(number - 1) : -1;
}

bool TerminalOperator::ShowSerialNumberDialog() {
  const Asking asking(*this);
  const Asked question{
      .kind = Question::SerialNumber,
      .caption = SerialNumberCaption,
      .shown = std::string("\n--- ") + SerialNumberCaption +
               " ---\nYour serial number is invalid.\nThe TMV540 answered: \"" +
               platform::PrintableText(InstrumentReplyText()) +
               "\"\nThe correct number is on the rear panel of the TMV540.\nEnter the correct serial number below "
               "and press Enter.\n",
      .prompt = "Serial number > ",
      .unansweredNote = "no serial number is entered"};
  // As the dialog's OK button stays disabled, only a number the instrument takes is accepted.
  const Reply reply{[this](const std::string& line) -> std::optional<std::string> {
                      if (!SerialNumberEntryValid(line)) return std::nullopt;
                      entry_ = line;
                      return line;
                    },
                    "Not a serial number: five digits, the first 1 to 9."};
  if (!AskUntilTaken(question, reply)) return false;
  StoreSerialNumberEntry(entry_);
  return true;
}
