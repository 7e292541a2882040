/*
 * Parses --fault specs into a Faults and writes their help lines, both driven by the one Names
 * table. Each row pairs a fault name with the form of value it takes, the value text --help shows,
 * a description and a setter. Apply finds the row, checks the value against the form, reads up to
 * two numbers split at ':' into a FaultValue and hands it to the setter. FaultHelp lists the same
 * rows, so parsing and help share one source.
 */
#include "faults.h"

#include <algorithm>
#include <charconv>

#include "tables.h"

namespace sim {
namespace {

enum class ArgumentForm { Flag, Number, NumberPause, NumberFile, Word };

// Same rule as the command line's delays: the whole text must be a non-negative int.
bool Number(const std::string& text, int& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= 0;
}

// "GDES:12" or "$hbt" as the key of a stored item; false when no item goes by that name.
bool LostItem(const std::string& value, std::string& key) {
  // Text before ':' is the mnemonic and any text after it must be a number: "GDES:12" looks up
  // GDES with argument 12, "$hbt" looks up $hbt with -1.
  const std::string mnemonic = value.substr(0, value.find(':'));
  int argument = -1;
  if (value.find(':') != std::string::npos && !Number(value.substr(value.find(':') + 1), argument)) return false;
  // A leading '$' chooses the calibration table, as the command parser does; the mnemonic is used
  // in the case given.
  const StoredItem* item =
      mnemonic.starts_with('$') ? FindCalibration(mnemonic, argument) : FindSetting(mnemonic, argument);
  if (!item) return false;
  key = item->key;
  return true;
}

// A fault's value as read: the whole text, its number before any ':' and the one after.
struct FaultValue {
  std::string text;
  int first = 0;
  int second = 0;
  // Tells whether ':' appeared, so the cal-pause setter keeps the default pause when it did not.
  bool hasSecond = false;
};

// Sets the fault in `faults`; false when the value is not one the fault takes.
using SetFault = bool (*)(Faults& faults, const FaultValue& value);

// One setter per flag, made by instantiating with the member pointer; the value is ignored.
template <bool Faults::*flag>
bool SetFlag(Faults& faults, const FaultValue& /*value*/) {
  faults.*flag = true;
  return true;
}

// Stores only the number before ':'; Apply has already refused a second part for the Number form.
template <int Faults::*count>
bool SetNumber(Faults& faults, const FaultValue& value) {
  faults.*count = value.first;
  return true;
}

struct FaultName {
  const char* name;
  ArgumentForm form;
  const char* value;  // the value's form, as --help shows it
  const char* help;
  SetFault set;
};

// The lambdas capture nothing, so they convert to SetFault; Apply compares names exactly, and with
// a repeated name the later row would win.
constexpr FaultName Names[] = {
    {"silent", ArgumentForm::Flag, "", "never answer under the running firmware", SetFlag<&Faults::silent>},
    {"short-identity", ArgumentForm::Flag, "", "answer the identity query with 14 bytes",
     SetFlag<&Faults::short_identity>},
    {"bad-serial", ArgumentForm::Word, "=empty|zero|letter", "store the serial number \"\", \"01234\" or \"A1234\"",
     [](Faults& f, const FaultValue& v) {
       if (v.text != "empty" && v.text != "zero" && v.text != "letter") return false;
       f.bad_serial = v.text;
       return true;
     }},
    {"cal-missing", ArgumentForm::Number, "=N", "leave the last N calibration queries unanswered",
     SetNumber<&Faults::cal_missing>},
    {"cal-pause", ArgumentForm::NumberPause, "=K[:MS]", "pause MS ms (default 150) before calibration reply K",
     [](Faults& f, const FaultValue& v) {
       f.cal_pause_at = v.first;
       if (v.hasSecond) f.cal_pause_ms = v.second;
       return true;
     }},
    {"state-empty", ArgumentForm::Number, "=K", "give no reply to state query K (1-226)",
     SetNumber<&Faults::state_empty>},
    {"state-200", ArgumentForm::Number, "=K", "answer state query K with exactly 200 bytes",
     SetNumber<&Faults::state_long>},
    {"state-nul", ArgumentForm::Number, "=K", "answer state query K with a NUL byte inside",
     SetNumber<&Faults::state_nul>},
    {"bad-check", ArgumentForm::Number, "=K", "let file K fail its check once", SetNumber<&Faults::bad_check>},
    {"bad-check-always", ArgumentForm::Number, "=K", "let file K fail its check every time",
     [](Faults& f, const FaultValue& v) {
       f.bad_check = v.first;
       f.bad_check_always = true;
       return true;
     }},
    {"wrong-request", ArgumentForm::NumberFile, "=K:D", "after file K ask for file D instead of the next",
     [](Faults& f, const FaultValue& v) {
       f.wrong_request_after = v.first;
       f.wrong_request_file = v.second;
       return true;
     }},
    {"abort", ArgumentForm::Number, "=K", "send the abort character \"x\" after file K (0: instead of the prompt)",
     SetNumber<&Faults::abort_after>},
    {"silent-after", ArgumentForm::Number, "=K", "stay silent from file K on", SetNumber<&Faults::silent_after>},
    {"garbage-after", ArgumentForm::Number, "=K", "answer file K with garbage", SetNumber<&Faults::garbage_after>},
    {"idn-late", ArgumentForm::Number, "=N", "leave the first N \"*IDN?\" after new firmware unanswered",
     SetNumber<&Faults::idn_ignored>},
    {"power-loss", ArgumentForm::Number, "=K", "lose power in the middle of file K", SetNumber<&Faults::power_loss_in>},
    {"vanish-after", ArgumentForm::Number, "=K", "close the port under the updater after file K",
     SetNumber<&Faults::vanish_after>},
    {"lose", ArgumentForm::Word, "=MNEMONIC[:ARG]",
     "take a restored value and forget it, e.g. lose=GDES:12, lose='$hbt' (calibration or setting)",
     [](Faults& f, const FaultValue& v) { return LostItem(v.text, f.lose); }},
};

}  // namespace

bool Faults::Apply(const std::string& spec, std::string& error) {
  std::string name = spec.substr(0, spec.find('='));
  bool hasValue = spec.find('=') != std::string::npos;
  std::string value = hasValue ? spec.substr(spec.find('=') + 1) : "";
  const FaultName* fault = nullptr;
  for (const FaultName& candidate : Names)
    if (name == candidate.name) fault = &candidate;
  if (!fault) {
    error = "unknown fault \"" + name + "\"";
    return false;
  }
  // The message for a badly formed value is set before the checks, so each false return below
  // carries it; it is cleared only on success.
  error = "fault \"" + name + "\" " +
          (fault->form == ArgumentForm::Flag ? std::string("takes no value") : "needs a value: " + name + fault->value);
  // Refuses a value given to a flag and a missing value for any other form.
  if ((fault->form == ArgumentForm::Flag) == hasValue) return false;

  FaultValue read{value};
  std::string first = value.substr(0, value.find(':'));
  read.hasSecond = value.find(':') != std::string::npos;
  std::string rest = read.hasSecond ? value.substr(value.find(':') + 1) : "";
  if (fault->form == ArgumentForm::Number || fault->form == ArgumentForm::NumberPause ||
      fault->form == ArgumentForm::NumberFile) {
    if (!Number(first, read.first)) return false;
    // A second number is allowed only for cal-pause and wrong-request: "cal-pause=3:200" reads 3
    // and 200, while "cal-pause=3" leaves the 150 ms default.
    if (read.hasSecond && (fault->form == ArgumentForm::Number || !Number(rest, read.second))) return false;
    // wrong-request needs its file D from 1 to 8, so "wrong-request=4:9" is refused.
    if (fault->form == ArgumentForm::NumberFile && (!read.hasSecond || read.second < 1 || read.second > 8))
      return false;
  }
  // Word forms reach their setter unchecked and are checked there; bad-serial, for one, takes only
  // empty, zero or letter.
  if (!fault->set(*this, read)) return false;
  error.clear();
  return true;
}

std::string FaultHelp() {
  std::string text;
  for (const FaultName& fault : Names) {
    std::string line = std::string("    ") + fault.name + fault.value;
    // Pads the name and value form to 34 characters, or adds two spaces when it is longer: "
    // lose=MNEMONIC[:ARG]" has 23 characters and gets 11 spaces.
    line.resize(std::max<std::size_t>(line.size() + 2, 34), ' ');
    text += line + fault.help + "\n";
  }
  return text;
}

}  // namespace sim
