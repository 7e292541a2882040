#pragma once
// The facts of the instrument's protocol that more than one place relies on: the backup files,
// the calibration and state queries, the line's pace and the waits that pace the exchange. The
// phases, the simulated instrument, the benchmark and the tests all take them from here.
#include <array>
#include <cstdint>
#include <string_view>

namespace protocol {

// ---- Backup files, in the working directory ----
inline constexpr char CalFileName[] = "tmv-cal.txt";
inline constexpr char StateFileName[] = "tmv-ste.txt";

// ---- The line ----
inline constexpr int BaudRate = 115200;
// 8N1: a start bit, eight data bits and a stop bit.
inline constexpr double ByteMs = 10.0 * 1000 / BaudRate;

// ---- Waits and time-outs, in protocol milliseconds ----
// Every read returns after this long at the latest; an empty read is how a reply is known to be over.
inline constexpr unsigned ReadTimeout = 100;
// Lets the line settle before the port is opened afresh.
inline constexpr unsigned OpenSettleWait = 2000;
// The grace a stopped worker gets to reach its stop check before its port is closed.
inline constexpr unsigned StopGraceWait = 250;
// Lets the window settle the closed port before the restart hint appears.
inline constexpr unsigned FinishSettleWait = 750;
// Before the first state query.
inline constexpr unsigned StateStartWait = 1000;
// How long the instrument gets to answer each state query.
inline constexpr unsigned StatePollWait = 200;
// Between identity queries while the new firmware starts or the instrument is switched on.
inline constexpr unsigned IdnRetryWait = 500;
inline constexpr int IdnAttempts = 20;
// Gives the instrument time to take the download date before the calibration script arrives.
inline constexpr unsigned CalRestoreWait = 2000;
// Gives the switched-on instrument time to settle before the state script arrives.
inline constexpr unsigned StateRestoreWait = 1000;
// The state script goes in pieces, each followed by a wait for the instrument to work through it.
inline constexpr std::uint32_t StatePieceSize = 200;
inline constexpr unsigned StatePieceWait = 30;

// ---- Read sizes ----
inline constexpr std::uint32_t DrainReadSize = 256;
inline constexpr std::uint32_t IdentityReadSize = 200;
inline constexpr std::uint32_t StateReplyReadSize = 200;
// The loop's poll and every other read.
inline constexpr std::uint32_t PollReadSize = 50;

// ---- Calibration ----
// The serial number query, sent with its NUL.
inline constexpr char SnumQuery[] = "snum?\n";
// Sent before the calibration queries: diagnostic commands on, and the converter in the mode the
// constants are read in.
inline constexpr std::string_view CalibrationMode = "$dia 1\n$2FC 0 2\n";
// Diagnostic commands off again, sent with its NUL.
inline constexpr char DiaOff[] = "$dia 0\r\n";
// Line 0 switches on the diagnostic commands; lines 1 to 38 are the queries, each a 5-character
// name and a 2-character argument field. Their order is the order of the replies and of the file.
// Sent whole, with its NUL.
inline constexpr char CalQueryList[] =
    "$dia 1\n"
    "$afs? 1\n$aco? 1\n$afs? 2\n$aco? 2\n$afs? 3\n$aco? 3\n$afs? 4\n$aco? 4\n"
    "$hbt?  \n"
    "$dco? 1\n$dfs? 1\n$dco? 2\n$dfs? 2\n$dco? 3\n$dfs? 3\n$dco? 4\n$dfs? 4\n"
    "$d20? 0\n$ies? 0\n$d20? 1\n$ies? 1\n$d20? 2\n$ies? 2\n$d20? 3\n$ies? 3\n"
    "$hgt? 0\n$hgt? 2\n$hgt? 1\n$hgt? 3\n"
    "$ifs? 3\n$ifs? 2\n$ifs? 1\n$ifs? 0\n"
    "$pfs? 0\n$pco? 0\n$pfs? 1\n$pco? 1\n"
    "$pdg?  \n";
static_assert(sizeof(CalQueryList) == 312, "39 lines of 311 characters and the NUL");
inline constexpr int CalQueryCount = 38;
inline constexpr int CalQueryLineLength = 8;  // 7 characters and LF

// Query `index` (0 to 37) as sent, without its LF: "$afs? 1", "$hbt?  ".
constexpr std::string_view CalQuery(int index) { return {CalQueryList + 7 + index * CalQueryLineLength, 7}; }

// ---- State ----
struct StateQueryGroup {
  char mnemonic[5];
  int first;  // 0 and 0 with `none`: one row without argument
  int last;
  bool none = false;
};

inline constexpr StateQueryGroup StateQueryGroups[] = {
    {"GPMU", 0, 0, true}, {"GPBA", 0, 2},       {"GPDF", 0, 2},       {"GDES", 1, 12},      {"CSEN", 1, 2},
    {"CGCF", 1, 4},       {"CRVI", 1, 2},       {"IGEC", 1, 2},       {"GFIL", 1, 2},       {"GPLV", 1, 2},
    {"GOSD", 1, 2},       {"GOTH", 1, 2},       {"GODE", 1, 2},       {"GOAA", 1, 2},       {"DENA", 0, 0, true},
    {"DPOW", 1, 2},       {"DTIM", 1, 2},       {"AOPG", 0, 0, true}, {"AOIG", 0, 0, true}, {"AOTH", 0, 0, true},
    {"AOCN", 0, 0, true}, {"CRVP", 1, 2},       {"GADM", 1, 4},       {"GDAS", 1, 4},       {"ANDF", 1, 4},
    {"GDAV", 1, 4},       {"CMPX", 1, 4},       {"PLIN", 0, 0, true}, {"PLWT", 0, 0, true}, {"PLEN", 0, 0, true},
    {"PLDD", 0, 0, true}, {"PLTR", 0, 0, true}, {"LCPN", 0, 0, true}, {"LCPX", 0, 0, true}, {"LCVN", 0, 0, true},
    {"LCVX", 0, 0, true}, {"LCRG", 0, 0, true}, {"RDES", 1, 8},       {"RLCL", 1, 8},       {"RLOP", 1, 8},
    {"RBEP", 1, 8},       {"RMOD", 1, 8},       {"RAMS", 1, 8},       {"RGOS", 1, 8},       {"RTRP", 1, 8},
    {"RTRV", 1, 8},       {"RPHY", 1, 8},       {"RVHY", 1, 8},       {"RPOL", 1, 8},       {"RDEL", 1, 8},
    {"RTCL", 1, 8},       {"RTOP", 1, 8},       {"RTIL", 1, 8},       {"BLEN", 0, 0, true}, {"BLIT", 0, 0, true},
    {"BLOF", 0, 0, true}, {"BLON", 0, 0, true}, {"BLTD", 0, 0, true}, {"SECF", 0, 7},       {"WSEN", 0, 0, true},
    {"NAME", 0, 0, true}, {"VOLC", 0, 0, true},
};
static_assert(std::size(StateQueryGroups) == 62);

inline constexpr int StateQueryCount = 226;

constexpr int CountStateRows() {
  int rows = 0;
  for (const auto& group : StateQueryGroups) rows += group.last - group.first + 1;
  return rows;
}
static_assert(CountStateRows() == StateQueryCount);

inline constexpr int StateRowSize = 10;     // mnemonic, "?", 3-character argument field, LF, NUL
inline constexpr int StateQueryLength = 9;  // what is sent of a row: all but its NUL

// The rows back to back: e.g. "GDES? 12\n" and its NUL.
constexpr std::array<char, StateQueryCount * StateRowSize> BuildStateQueryTable() {
  std::array<char, StateQueryCount * StateRowSize> table{};
  int row = 0;
  for (const auto& group : StateQueryGroups) {
    for (int argument = group.first; argument <= group.last; ++argument, ++row) {
      char* r = table.data() + row * StateRowSize;
      for (int i = 0; i < 4; ++i) r[i] = group.mnemonic[i];
      r[4] = '?';
      r[5] = ' ';
      r[6] = group.none || argument < 10 ? ' ' : static_cast<char>('0' + argument / 10);
      r[7] = group.none ? ' ' : static_cast<char>('0' + argument % 10);
      r[8] = '\n';
      r[9] = '\0';
    }
  }
  return table;
}
inline constexpr auto StateQueryTable = BuildStateQueryTable();
static_assert(StateQueryTable[7 * StateRowSize + 7] == '1' && StateQueryTable[18 * StateRowSize + 6] == '1');

// Row `row` (0 to 225) as sent: "GDES? 12\n".
constexpr std::string_view StateQuery(int row) {
  return {StateQueryTable.data() + row * StateRowSize, StateQueryLength};
}

}  // namespace protocol
