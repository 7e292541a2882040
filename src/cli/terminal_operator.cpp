#include "cli/terminal_operator.h"

#include <array>
#include <cctype>
#include <cstdlib>

#include "engine/backup_archive.h"
#include "engine/port_connection.h"

namespace {

// The log lines that tell the operator to work the instrument's front panel.
constexpr std::array<std::string_view, 4> InstructionStarts = {"To upload firmware:", "Press the power button",
                                                               "Unplug the TMV540", "Cut off power"};

constexpr std::string_view InstructionHeader = "*** AT THE INSTRUMENT ***";
constexpr std::string_view InstructionFooter = "**************************";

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

bool IsInstruction(std::string_view text) {
  text = WithoutLeadingBreaks(text);
  for (std::string_view start : InstructionStarts)
    if (text.starts_with(start)) return true;
  return false;
}

// The engine's and the instrument's bytes as terminal text: CR LF and a lone CR end a line, as in
// the window; other control bytes from the line are shown as '?' so they cannot steer the
// terminal; the rest is Latin-1, as the window reads it, written as UTF-8.
std::string DisplayText(std::string_view bytes, bool& pendingCr) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (pendingCr && c == '\n') {
      pendingCr = false;
      continue;
    }
    pendingCr = c == '\r';
    if (c == '\r' || c == '\n') {
      out += '\n';
    } else if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      out += '?';
    } else if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

}  // namespace

TerminalOperator::TerminalOperator(TerminalInput& input, StatusLine& status, Settings settings)
    : input_(input), status_(status), settings_(std::move(settings)) {}

void TerminalOperator::Print(std::string_view text) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  atLineStart_ = text.back() == '\n';
  printedSincePrompt_ = true;
}

void TerminalOperator::StartLine() {
  if (!atLineStart_) Print("\n");
}

void TerminalOperator::Highlight(std::string_view instruction) {
  StartLine();
  bool ignored = false;
  std::string body = DisplayText(WithoutLeadingBreaks(instruction), ignored);
  while (!body.empty() && body.back() == '\n') body.pop_back();
  const std::string_view bold = settings_.terminal ? "\033[1m" : "";
  const std::string_view plain = settings_.terminal ? "\033[0m" : "";
  std::string framed = "\n";
  for (const std::string_view part : {bold, InstructionHeader, std::string_view("\n"), std::string_view(body),
                                      std::string_view("\n"), InstructionFooter, plain, std::string_view("\n")})
    framed += part;
  Print(framed);
  pendingCr_ = false;
}

void TerminalOperator::AppendToLog(std::string_view text) {
  if (IsInstruction(text)) {
    Highlight(text);
    return;
  }
  Print(DisplayText(text, pendingCr_));
}

void TerminalOperator::ShowProgress(const platform::Progress& progress) {
  status_.Show(progress);
  if (!progress.instruction.empty() && progress.instruction != lastInstruction_) Highlight(progress.instruction);
  lastInstruction_ = progress.instruction;
}

std::optional<std::string> TerminalOperator::Ask(const std::string& prompt) {
  Print(prompt);
  printedSincePrompt_ = false;
  return input_.ReadLine(settings_.stopRequested, [&] {
    // Log lines that came meanwhile have pushed the prompt away: show it again below them.
    if (!printedSincePrompt_) return;
    StartLine();
    Print(prompt);
    printedSincePrompt_ = false;
  });
}

bool TerminalOperator::NeedsOperator(std::string_view caption, std::string& refusal) const {
  if (caption == StopQuestionCaption() || caption == BackupChoiceCaption) return true;
  if (caption != "Aborted upload?") return false;
  refusal =
      "Not answered: only you can say whether an earlier upload was broken off, and there is no terminal to ask "
      "you on. Run tmv540-update on a terminal to answer it.\n";
  return true;
}

int TerminalOperator::ShowMessageBox(std::string_view text, std::string_view caption, unsigned flags) {
  const std::vector<Button> buttons = ButtonsOf(flags);
  const Button& preset = (flags & MB_DEFBUTTON2) && buttons.size() > 1 ? buttons[1] : buttons[0];
  StartLine();
  bool ignored = false;
  std::string box = "\n--- " + std::string(caption) + " ---\n" + DisplayText(text, ignored);
  if (box.back() != '\n') box += '\n';
  Print(box);

  std::string prompt;
  for (const Button& b : buttons)
    prompt += std::string(1, static_cast<char>(std::toupper(b.letter))) + " = " + b.name + ", ";
  prompt += std::string("Enter = ") + preset.name + " > ";

  std::string refusal;
  const bool needsOperator = NeedsOperator(caption, refusal);
  if (settings_.answerDefaults && !needsOperator) {
    Print(prompt + preset.name + " (--yes)\n");
    return preset.answer;
  }
  if (settings_.answerDefaults && !input_.IsTerminal() && !refusal.empty()) {
    Print(refusal);
    return platform::ClosedBoxAnswer(flags);
  }
  for (;;) {
    const std::optional<std::string> line = Ask(prompt);
    if (!line) {
      Print(settings_.stopRequested()
                ? "\n(stopped)\n"
                : std::string("\n(no answer: ") + (platform::ClosedBoxAnswer(flags) == IDNO ? "No" : "Cancel") + ")\n");
      return platform::ClosedBoxAnswer(flags);
    }
    const auto first = line->find_first_not_of(" \t");
    if (first == std::string::npos) return preset.answer;
    for (const Button& b : buttons)
      if (std::tolower(static_cast<unsigned char>((*line)[first])) == b.letter) return b.answer;
    Print("Please type one of the letters shown, or press Enter.\n");
  }
}

int TerminalOperator::ChooseFromList(std::string_view caption, std::string_view text,
                                     const std::vector<std::string>& items) {
  StartLine();
  bool ignored = false;
  std::string list = "\n--- " + std::string(caption) + " ---\n" + DisplayText(text, ignored) + "\n";
  for (std::size_t i = 0; i < items.size(); ++i) list += "  " + std::to_string(i + 1) + ") " + items[i] + "\n";
  Print(list);
  // Whose backup goes into the instrument is the operator's word alone: --yes does not give it.
  if (settings_.answerDefaults && !input_.IsTerminal()) {
    Print(
        "Not answered: only you can say whose backup the restore sends back, and there is no terminal to ask you "
        "on.\n");
    return -1;
  }
  for (;;) {
    const std::optional<std::string> line = Ask("Number, Enter = 1, end of input = Cancel > ");
    if (!line) {
      Print("\n(no answer: Cancel)\n");
      return -1;
    }
    if (line->find_first_not_of(" \t") == std::string::npos) return 0;
    char* end = nullptr;
    const long number = std::strtol(line->c_str(), &end, 10);
    if (*end == '\0' && number >= 1 && number <= static_cast<long>(items.size())) return static_cast<int>(number - 1);
    Print("Please type one of the numbers shown, or press Enter.\n");
  }
}

bool TerminalOperator::ShowSerialNumberDialog() {
  StartLine();
  Print("\n--- Serial Number Entry ---\nYour serial number is invalid.\nThe TMV540 answered: \"" +
        InstrumentReplyText() +
        "\"\nThe correct number is on the rear panel of the TMV540.\nEnter the correct serial number below and press "
        "Enter.\n");
  if (settings_.answerDefaults && !input_.IsTerminal()) {
    Print(
        "Not answered: the serial number must come from the instrument's rear panel, and there is no terminal to "
        "ask you on.\n");
    return false;
  }
  // As the dialog's OK button stays disabled, only a number the instrument takes is accepted;
  // the end of input cancels, as Escape does.
  for (;;) {
    const std::optional<std::string> line = Ask("Serial number > ");
    if (!line) {
      Print("\n(no entry)\n");
      return false;
    }
    if (SerialNumberEntryValid(*line)) {
      entry_ = *line;
      StoreSerialNumberEntry(entry_);
      return true;
    }
    Print("Not a serial number: five digits, the first 1 to 9.\n");
  }
}
