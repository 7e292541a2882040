// The faults the simulator is told to show on its command line: what each sets, and the message
// for one it does not understand.
#include "faults.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace sim {
namespace {

// What `faults` holds apart from the defaults, field by field: "cal_pause_at=5 cal_pause_ms=40".
std::string Set(const Faults& faults) {
  const Faults defaults;
  std::string text;
  // Adds "name=value" only when the field differs from its default, with a space between entries;
  // value and otherwise are the same field of two Faults, so they compare directly.
  auto add = [&text](const std::string& name, const auto& value, const auto& otherwise) {
    if (value == otherwise) return;
    if (!text.empty()) text += ' ';
    // Strings are appended as they stand; numbers and bools go through std::to_string, and a bool
    // promotes to int, so a set flag reads "silent=1".
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>)
      text += name + "=" + value;
    else
      text += name + "=" + std::to_string(value);
  };
  // The fields are listed in a fixed order, so the text can be compared whole, e.g.
  // "cal_pause_at=5 cal_pause_ms=40".
  add("silent", faults.silent, defaults.silent);
  add("short_identity", faults.short_identity, defaults.short_identity);
  add("bad_serial", faults.bad_serial, defaults.bad_serial);
  add("cal_missing", faults.cal_missing, defaults.cal_missing);
  add("cal_pause_at", faults.cal_pause_at, defaults.cal_pause_at);
  add("cal_pause_ms", faults.cal_pause_ms, defaults.cal_pause_ms);
  add("state_empty", faults.state_empty, defaults.state_empty);
  add("state_long", faults.state_long, defaults.state_long);
  add("state_nul", faults.state_nul, defaults.state_nul);
  add("bad_check", faults.bad_check, defaults.bad_check);
  add("bad_check_always", faults.bad_check_always, defaults.bad_check_always);
  add("wrong_request_after", faults.wrong_request_after, defaults.wrong_request_after);
  add("wrong_request_file", faults.wrong_request_file, defaults.wrong_request_file);
  add("abort_after", faults.abort_after, defaults.abort_after);
  add("silent_after", faults.silent_after, defaults.silent_after);
  add("garbage_after", faults.garbage_after, defaults.garbage_after);
  add("idn_ignored", faults.idn_ignored, defaults.idn_ignored);
  add("power_loss_in", faults.power_loss_in, defaults.power_loss_in);
  add("vanish_after", faults.vanish_after, defaults.vanish_after);
  add("lose", faults.lose, defaults.lose);
  return text;
}

struct FaultCase {
  const char* spec;
  // Empty when the spec is refused, because a refusal must leave every field at its default.
  const char* set;    // what Set() shows afterwards; "" when refused
  const char* error;  // "" when taken
};

// Examples: "bad-check-always=2" sets two fields, "lose=GDES:12" stores its colon as a space
// ("GDES 12"), and "nonsense=1" names only the part before '='.
TEST(FaultsTest, EachFaultSetsItsOwnFieldOrNamesWhatItTakes) {
  const FaultCase cases[] = {
      {"silent", "silent=1", ""},
      {"silent=1", "", "fault \"silent\" takes no value"},
      {"short-identity", "short_identity=1", ""},
      {"bad-serial=zero", "bad_serial=zero", ""},
      {"bad-serial=one", "", "fault \"bad-serial\" needs a value: bad-serial=empty|zero|letter"},
      {"bad-serial", "", "fault \"bad-serial\" needs a value: bad-serial=empty|zero|letter"},
      {"cal-missing=3", "cal_missing=3", ""},
      {"cal-missing=3:4", "", "fault \"cal-missing\" needs a value: cal-missing=N"},
      {"cal-missing=-1", "", "fault \"cal-missing\" needs a value: cal-missing=N"},
      {"cal-pause=5", "cal_pause_at=5", ""},
      {"cal-pause=5:40", "cal_pause_at=5 cal_pause_ms=40", ""},
      {"cal-pause=5:x", "", "fault \"cal-pause\" needs a value: cal-pause=K[:MS]"},
      {"state-empty=12", "state_empty=12", ""},
      {"state-200=7", "state_long=7", ""},
      {"state-nul=9", "state_nul=9", ""},
      {"bad-check=2", "bad_check=2", ""},
      {"bad-check-always=2", "bad_check=2 bad_check_always=1", ""},
      {"wrong-request=3:5", "wrong_request_after=3 wrong_request_file=5", ""},
      {"wrong-request=3", "", "fault \"wrong-request\" needs a value: wrong-request=K:D"},
      {"wrong-request=3:9", "", "fault \"wrong-request\" needs a value: wrong-request=K:D"},
      {"abort=0", "abort_after=0", ""},
      {"silent-after=4", "silent_after=4", ""},
      {"garbage-after=6", "garbage_after=6", ""},
      {"idn-late=2", "idn_ignored=2", ""},
      {"power-loss=8", "power_loss_in=8", ""},
      {"vanish-after=1", "vanish_after=1", ""},
      {"lose=GDES:12", "lose=GDES 12", ""},
      {"lose=$hbt", "lose=$hbt", ""},
      {"lose=NOPE", "", "fault \"lose\" needs a value: lose=MNEMONIC[:ARG]"},
      {"lose=GDES:x", "", "fault \"lose\" needs a value: lose=MNEMONIC[:ARG]"},
      {"nonsense", "", "unknown fault \"nonsense\""},
      {"nonsense=1", "", "unknown fault \"nonsense\""},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.spec);
    Faults faults;
    std::string error;
    // Apply must return true exactly when no error text is expected.
    EXPECT_EQ(faults.Apply(c.spec, error), std::string(c.error).empty());
    EXPECT_EQ(error, c.error);
    // Checks every field at once, so a spec that also changed some other field would fail here.
    EXPECT_EQ(Set(faults), c.set);
  }
}

}  // namespace
}  // namespace sim
