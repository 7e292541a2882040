/*
 * Builds the simulator's two tables of stored items, calibration and settings, from the updater's
 * query lists in `protocol`. Each query is paired with the `Form` of its mnemonic, marked fitted
 * or not, and given a current value, derived from its position, and a factory value. Each table is
 * built once, on first use, in a function-local static and never changed after that. Lookups scan
 * a table in query order and return pointers into it, which stay valid for the rest of the run.
 */
#include "tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "protocol/protocol.h"

namespace sim {
namespace {

// Values are spread by a fixed hash of the item's position, so every run of the simulator holds
// the same instrument and neighbouring items differ.
unsigned Spread(int index, unsigned salt) {
  // Position 0 becomes 1 so the multiplier never meets zero. Unsigned arithmetic wraps modulo
  // 2^32, and the shift drops the seven low bits, leaving at most 25. The salt, 1 for calibration
  // and 2 for settings, makes the same position in the two tables give different values.
  return ((static_cast<unsigned>(index) + 1) * 2654435761u ^ (salt * 40503u)) >> 7;
}

template <typename T>
std::string Format(const char* pattern, T value) {
  // snprintf cuts the text at 63 characters plus the terminator; every pattern and number
  // formatted here is far shorter.
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// The forms the instrument answers in.
enum class Kind { Scientific, Fixed4, Fixed2, Decimal, Integer, Signed, Pressure, Switch, Word, Text, Hex };

// Each kind maps `r` into its own range. Fixed2 gives 15.00 to 24.99, Integer 1 to 1500 and Signed
// -100 to 99. Pressure gives a mantissa of 1.00 to 9.99 times 1E-02 down to 1E-09. Scientific with
// r = 7 gives mantissa (50 + 7) / 100 = 0.57 and exponent 7 % 5 - 4 = -2, so "5.7000E-03".
std::string Current(Kind kind, unsigned r, int argument, const char* pattern) {
  switch (kind) {
    case Kind::Scientific:
      return Format("%.4E", (50 + r % 150) / 100.0 * std::pow(10.0, int(r % 5) - 4));
    case Kind::Fixed4:
      return Format("%.4f", (r % 20000) / 10000.0);
    case Kind::Fixed2:
      return Format("%.2f", 15 + (r % 1000) / 100.0);
    case Kind::Decimal:
      return Format("%.1f", 0.5 + (r % 995) / 10.0);
    case Kind::Integer:
      return std::to_string(1 + r % 1500);
    case Kind::Signed:
      return std::to_string(int(r % 200) - 100);
    case Kind::Pressure:
      return Format("%.2E", (100 + r % 900) / 100.0 * std::pow(10.0, -2 - int(r % 8)));
    case Kind::Switch:
      // Any `r` not divisible by 3 gives ON, so about two items in three are on.
      return r % 3 ? "ON" : "OFF";
    case Kind::Hex:
      return Format("%04X", r % 0x10000);
    case Kind::Word:
    // Word and text items ignore `r` and always give the same text for the same argument.
    case Kind::Text:
      return Format(pattern, argument);
  }
  // Reached only by a value outside the enumeration, which yields an empty string.
  return {};
}

// Fixed defaults for each kind; only word and text items take theirs from the form's second
// pattern.
std::string Factory(Kind kind, int argument, const char* pattern) {
  switch (kind) {
    case Kind::Scientific:
      return "1.0000E+00";
    case Kind::Fixed4:
      return "0.0000";
    case Kind::Fixed2:
      return "20.00";
    case Kind::Decimal:
      return "1.0";
    case Kind::Integer:
    case Kind::Signed:
      return "0";
    case Kind::Pressure:
      return "1.00E-03";
    case Kind::Switch:
      return "OFF";
    case Kind::Hex:
      return "0000";
    case Kind::Word:
    case Kind::Text:
      return Format(pattern, argument);
  }
  return {};
}

// Decides `StoredItem::numeric`: switches, words, text and hex codes count as non-numeric.
bool IsNumeric(Kind kind) {
  return kind != Kind::Switch && kind != Kind::Word && kind != Kind::Text && kind != Kind::Hex;
}

// How the instrument answers for one mnemonic. Word and text items take their values from the
// two patterns, which may hold the argument as %d. Which items exist, and in what order, the
// updater's query tables say.
struct Form {
  const char* mnemonic;
  Kind kind;
  // These two patterns are read only for Word and Text kinds, so the other forms leave them empty.
  const char* current = "";
  const char* factory = "";
};

const Form CalibrationForms[] = {
    {"$afs", Kind::Scientific}, {"$aco", Kind::Signed},     {"$hbt", Kind::Integer},
    {"$dco", Kind::Fixed4},     {"$dfs", Kind::Scientific}, {"$d20", Kind::Fixed2},
    {"$ies", Kind::Pressure},   {"$hgt", Kind::Integer},    {"$ifs", Kind::Scientific},
    {"$pfs", Kind::Fixed4},     {"$pco", Kind::Signed},     {"$pdg", Kind::Text, "REV C7", "REV A0"},
};

// A Text pattern with %d takes the query's argument: "CHAMBER %d" with argument 3 gives "CHAMBER
// 3".
const Form SettingForms[] = {
    {"GPMU", Kind::Word, "MBAR", "TORR"},
    {"GPBA", Kind::Integer},
    {"GPDF", Kind::Integer},
    {"GDES", Kind::Text, "CHAMBER %d", "GAUGE %d"},
    {"CSEN", Kind::Switch},
    {"CGCF", Kind::Decimal},
    {"CRVI", Kind::Integer},
    {"IGEC", Kind::Decimal},
    {"GFIL", Kind::Integer},
    {"GPLV", Kind::Pressure},
    {"GOSD", Kind::Pressure},
    {"GOTH", Kind::Pressure},
    {"GODE", Kind::Integer},
    {"GOAA", Kind::Switch},
    {"DENA", Kind::Switch},
    {"DPOW", Kind::Decimal},
    {"DTIM", Kind::Integer},
    {"AOPG", Kind::Integer},
    {"AOIG", Kind::Integer},
    {"AOTH", Kind::Pressure},
    {"AOCN", Kind::Switch},
    {"CRVP", Kind::Pressure},
    {"GADM", Kind::Word, "LOG", "LINEAR"},
    {"GDAS", Kind::Integer},
    {"ANDF", Kind::Decimal},
    {"GDAV", Kind::Switch},
    {"CMPX", Kind::Integer},
    {"PLIN", Kind::Integer},
    {"PLWT", Kind::Integer},
    {"PLEN", Kind::Switch},
    {"PLDD", Kind::Decimal},
    {"PLTR", Kind::Pressure},
    {"LCPN", Kind::Pressure},
    {"LCPX", Kind::Pressure},
    {"LCVN", Kind::Decimal},
    {"LCVX", Kind::Decimal},
    {"LCRG", Kind::Integer},
    {"RDES", Kind::Text, "VALVE V%d", "RELAY %d"},
    {"RLCL", Kind::Integer},
    {"RLOP", Kind::Word, "NORMALLY CLOSED", "NORMALLY OPEN"},
    {"RBEP", Kind::Switch},
    {"RMOD", Kind::Word, "LATCH", "AUTO"},
    {"RAMS", Kind::Integer},
    {"RGOS", Kind::Integer},
    {"RTRP", Kind::Pressure},
    {"RTRV", Kind::Decimal},
    {"RPHY", Kind::Pressure},
    {"RVHY", Kind::Decimal},
    {"RPOL", Kind::Word, "ABOVE", "BELOW"},
    {"RDEL", Kind::Integer},
    {"RTCL", Kind::Switch},
    {"RTOP", Kind::Switch},
    {"RTIL", Kind::Integer},
    {"BLEN", Kind::Switch},
    {"BLIT", Kind::Integer},
    {"BLOF", Kind::Integer},
    {"BLON", Kind::Integer},
    {"BLTD", Kind::Integer},
    {"SECF", Kind::Hex},
    {"WSEN", Kind::Switch},
    {"NAME", Kind::Text, "LOADLOCK A", "TMV540"},
    // Answered last in the state backup, so the updater's loader dialogue sees it: a line voltage
    // whose first digit the dialogue accepts quietly.
    {"VOLC", Kind::Word, "230", "115"},
};

// A query as the updater sends it: mnemonic and argument field ("$afs? 1", "GDES? 12", "GPMU?   ").
struct Query {
  std::string mnemonic;
  int argument;  // -1: none
};

std::vector<Query> CalibrationQueries() {
  std::vector<Query> queries;
  for (int i = 0; i < protocol::CalQueryCount; ++i) {
    const std::string_view query = protocol::CalQuery(i);
    // The mnemonic is taken as the first four characters and the argument as the single digit at
    // index 6. For example, "$afs? 1" gives "$afs" and 1, and a blank there gives -1. Each query
    // must therefore be at least seven characters long.
    const char field = query[6];
    queries.push_back({std::string(query.substr(0, 4)), field == ' ' ? -1 : field - '0'});
  }
  return queries;
}

std::vector<Query> SettingQueries() {
  std::vector<Query> queries;
  for (const auto& group : protocol::StateQueryGroups)
    for (int argument = group.first; argument <= group.last; ++argument)
      queries.push_back({group.mnemonic, group.none ? -1 : argument});
  return queries;
}

// The relay card holds six relays and the second convectron channel is not fitted: those items
// have nothing to store.
bool Fitted(const std::string& mnemonic, int argument) {
  if ((mnemonic == "CRVI" || mnemonic == "CRVP") && argument == 2) return false;
  // Any mnemonic starting with 'R' is unfitted from argument 7 on, so "RDES 7" is unfitted;
  // argument -1 always counts as fitted here.
  return !(mnemonic[0] == 'R' && argument >= 7);
}

template <std::size_t N>
std::vector<StoredItem> Build(const std::vector<Query>& queries, const Form (&forms)[N], unsigned salt) {
  std::vector<StoredItem> items;
  for (const Query& query : queries) {
    // Every query's mnemonic must appear in `forms`, because the search result is dereferenced
    // without comparing it to the end.
    const Form& form =
        *std::find_if(std::begin(forms), std::end(forms), [&](const Form& f) { return query.mnemonic == f.mnemonic; });
    StoredItem item;
    item.mnemonic = query.mnemonic;
    item.argument = query.argument;
    item.key = ItemKey(item.mnemonic, item.argument);
    item.fitted = Fitted(item.mnemonic, item.argument);
    item.numeric = IsNumeric(form.kind);
    // Unfitted items keep empty values but stay in the table, so the table's order still matches
    // the query order.
    if (item.fitted) {
      // Items without an argument format their patterns with 0 rather than -1.
      const int argument = std::max(query.argument, 0);
      // The seed is the item's position in the table, so values follow the query order, not the
      // mnemonic.
      item.current = Current(form.kind, Spread(int(items.size()), salt), argument, form.current);
      item.factory = Factory(form.kind, argument, form.factory);
    }
    items.push_back(item);
  }
  return items;
}

const StoredItem* Find(const std::vector<StoredItem>& items, const std::string& mnemonic, int argument) {
  // Linear scan in table order; the first item matching both mnemonic and argument wins.
  for (const StoredItem& item : items)
    if (item.mnemonic == mnemonic && item.argument == argument) return &item;
  return nullptr;
}

bool TakesArgument(const std::vector<StoredItem>& items, const std::string& mnemonic) {
  for (const StoredItem& item : items)
    if (item.mnemonic == mnemonic) return item.argument >= 0;
  return false;
}

}  // namespace

std::string ItemKey(const std::string& mnemonic, int argument) {
  // ("GDES", 12) gives "GDES 12"; ("GPMU", -1) gives "GPMU" with no trailing blank.
  return argument < 0 ? mnemonic : mnemonic + " " + std::to_string(argument);
}

const std::vector<StoredItem>& CalibrationItems() {
  // C++ initializes a function-local static once, on the first call, even when several threads
  // make that call together.
  static const std::vector<StoredItem> items = Build(CalibrationQueries(), CalibrationForms, 1);
  return items;
}

const std::vector<StoredItem>& SettingItems() {
  static const std::vector<StoredItem> items = Build(SettingQueries(), SettingForms, 2);
  return items;
}

const StoredItem* FindCalibration(const std::string& mnemonic, int argument) {
  return Find(CalibrationItems(), mnemonic, argument);
}

const StoredItem* FindSetting(const std::string& mnemonic, int argument) {
  return Find(SettingItems(), mnemonic, argument);
}

bool CalibrationTakesArgument(const std::string& mnemonic) { return TakesArgument(CalibrationItems(), mnemonic); }

bool SettingTakesArgument(const std::string& mnemonic) { return TakesArgument(SettingItems(), mnemonic); }

}  // namespace sim
