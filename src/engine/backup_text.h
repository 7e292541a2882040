#pragma once
// How the backup files and the instrument's replies are read: the lines a backup is made of, the
// calibration burst cut into its replies, a reply broken by a NUL byte, and the values a backup
// holds, as the archive, the choice of a backup and the verification read them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The start of the calibration file's line for calibration query `index` (0 to 37): the name
// without its "?", the argument field and a blank, e.g. "$afs 1 ", "$hbt   ".
std::string CalibrationLineStart(int index);
// The start of the state file's line for state query `row` (0 to 225), e.g. "GDES 12 ", "GPMU    ".
std::string StateLineStart(int row);

// The names values go by in messages: "$afs 1", "$hbt", "GDES 12", "GPMU".
std::string CalibrationName(int index);
std::string SettingName(int row);

// The calibration burst cut at every CR, each piece without its CR; at most the 38 that a
// calibration has.
std::vector<std::string_view> CalibrationReplies(std::string_view burst);

// True when text other than line ends follows the 38th CR of the burst: more replies than
// queries, so at least one of them is not where its query expects it.
bool MoreThanCalibrationReplies(std::string_view burst);

// A NUL byte before the reply's CR (anywhere, when it has none): the value did not arrive whole.
bool CutByNul(std::string_view reply);

// One reply of one line: its text (no NUL in it), then line ends alone. Anything after a line end
// is a reply of its own, which would otherwise be taken for the next query's.
bool SingleLine(std::string_view reply);

// Bytes in quotes on one line: CR and LF as \r and \n, other control bytes as \xHH, and a quote
// or backslash escaped; as a manifest and a message show a reply.
std::string Escaped(std::string_view bytes);
// The same without the quotes, for a field of a record that holds nothing else.
std::string EscapedText(std::string_view bytes);

// A byte that is no text: the C0 controls (line ends among them), DEL and the C1 controls.
bool ControlByte(char c);

// The reply's last byte is a CR or an LF.
bool EndsItsLine(std::string_view reply);

// Why a state query's reply, read `readSize` bytes at most, cannot be that query's value alone:
// " is longer than a reply can be" when it fills the read without ending its line (the rest
// would come with the next query's), " runs into another reply" when it holds more than one line.
// Empty when it can.
std::string StateReplyMisfit(std::string_view reply, std::size_t readSize);

// A value as it is compared: without its line end and leading and trailing blanks.
std::string_view Trimmed(std::string_view text);

// What a backup holds, untrimmed; nothing when it holds no such line.
std::optional<std::string_view> SerialNumberIn(std::string_view calibrationFile);
std::optional<std::string_view> CalibrationIn(std::string_view calibrationFile, int index);
std::optional<std::string_view> SettingIn(std::string_view stateFile, int row);
