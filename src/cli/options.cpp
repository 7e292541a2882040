/*
 * Turns argv into CliOptions through QCommandLineParser, or prints the help, the version or a
 * usage error and reports how to exit through `exitStatus`. The Forms table ties each Command to
 * its first word, its engine Operation and a bit mask of the options it accepts. ParseCommandLine
 * picks a form from the first positional word, or from --list-ports, or falls to the whole update
 * when there is neither. It then checks the remaining words and every given option against that
 * form before it copies the option values. The --help text is built from the fixed usage, Qt's
 * option list, one wrapped entry per exit status and the examples.
 */
#include "cli/options.h"

#include <QCommandLineParser>
#include <QStringList>
#include <cstdio>

#include "engine/run_words.h"

namespace {

// Every line of --help fits 80 columns.
constexpr char Usage[] =
    "Usage: tmv540-update --port DEVICE [--yes] [--workdir DIR]\n"
    "  or:  tmv540-update OPERATION --port DEVICE [OPTION]...\n"
    "  or:  tmv540-update backups [--workdir DIR]\n"
    "  or:  tmv540-update diff FOLDER FOLDER\n"
    "  or:  tmv540-update record FOLDER-OR-FILE [--pdf FILE]\n"
    "  or:  tmv540-update history [--serial NUMBER] [--workdir DIR]\n"
    "  or:  tmv540-update --list-ports\n"
    "  or:  tmv540-update --version\n";

// Given to the parser as its application description, so Qt's help puts it after the usage line
// and before the option list; HelpText keeps it and replaces only that first line.
constexpr char Description[] =
    "Replaces the firmware of a TMV540 vacuum gauge controller over an RS-232 line\n"
    "and carries its calibration and settings across, as the TMV540 Update window\n"
    "does. The log and every question appear on the terminal; answer a question with\n"
    "the letter of a button, or Enter for its default. Ctrl-C asks before it stops a\n"
    "running update, backup, comparison or restore; where nobody can answer (no\n"
    "terminal, a run in the background), it stops at once. The backup files\n"
    "tmv-cal.txt and tmv-ste.txt, their archive backups/ and a transcript of each\n"
    "run, tmv-<kind>-<date>-<time>.log (kind: update, backup...), go to the working\n"
    "directory. A first word does one piece of the update alone, never touching the\n"
    "firmware; identify, backup and compare write nothing to the instrument but\n"
    "queries. A backup whose files no longer match its manifest is never compared\n"
    "with or restored.\n"
    "\n"
    "Operations (each takes --workdir DIR too):\n"
    "  identify --port DEVICE\n"
    "                    Shows the installed firmware, its date and the serial\n"
    "                    number.\n"
    "  backup --port DEVICE\n"
    "                    Keeps the calibration and settings in a new backup, as an\n"
    "                    update takes it, under\n"
    "                    backups/<serial number>/<date>-<time>/.\n"
    "  compare --port DEVICE [--backup FOLDER]\n"
    "                    Lists every value in which the instrument differs from a\n"
    "                    backup: the newest of its serial number, or the one\n"
    "                    --backup names.\n"
    "  restore --port DEVICE [--backup FOLDER] [--settings-only] [--yes]\n"
    "                    Compares, asks, then sends the backup back and verifies\n"
    "                    it. From a backup of another serial number, or with\n"
    "                    --settings-only, the settings alone go over: the\n"
    "                    instrument keeps its calibration and serial number.\n"
    "  backups           Lists the archived backups, newest first, each with\n"
    "                    whether its files still match its manifest. Needs no\n"
    "                    port.\n"
    "  diff FOLDER FOLDER\n"
    "                    Lists the values that differ between two backups. Needs\n"
    "                    no port.\n"
    "  record FOLDER-OR-FILE [--pdf FILE]\n"
    "                    Shows the record of a run: FOLDER is a backup's folder\n"
    "                    (the record of the run that made it, else the newest\n"
    "                    that used it), FILE a record's own file in\n"
    "                    backups/<serial number>/records/. --pdf also makes a\n"
    "                    printable PDF of it. Needs no port.\n"
    "  history [--serial NUMBER]\n"
    "                    Lists the records of the runs, newest first, each with\n"
    "                    whether it still matches its manifest. Needs no port.\n"
    "\n"
    "Every update, backup, comparison and restore that reached the instrument\n"
    "leaves a record of its own in the archive (--operator NAME names who did it).";

// What each exit status means, besides how the runs end: what only the command line knows of.
struct ExitMeaning {
  // Matched against each status ExitStatusHelp prints; every entry with that status adds its
  // meaning.
  int status;
  // A clause placed after the engine's own sentences for the status, with "; " between them.
  const char* meaning;
};
// Order here does not matter, since ExitStatusHelp scans the whole array for each status; a status
// with no entry shows only the engine's sentences.
constexpr ExitMeaning CommandLineMeanings[] = {
    {tmv::ExitFinished, "diff: the two backups hold the same values"},
    {tmv::ExitCancelled,
     "No or Cancel, or Ctrl-C; a question nobody could answer is one at the end of input, "
     "with no terminal, or in a run in the background of its shell"},
    {tmv::ExitUsage, "a mistake on the command line"},
    {tmv::ExitPortNotOpened, "the port is this program's own terminal"},
    {tmv::ExitFileError, "a damaged backup or record is refused"},
    {tmv::ExitVerificationFailed, "diff: values differ between the two backups"},
    {tmv::ExitLockRefused,
     ".tmv540-update.lock is a link, a folder or a file this program did not make; it is "
     "left as it is"},
};

// "  5  meaning; meaning", broken at blanks to fit 80 columns, the rest indented under the first.
std::string ExitStatusLines(int status, const std::vector<std::string>& meanings) {
  std::string text;
  // All meanings are joined into one text first, e.g. {"a", "b"} becomes "a; b", so wrapping
  // treats them as one run of words.
  for (const std::string& meaning : meanings) text += (text.empty() ? "" : "; ") + meaning;
  // 79 rather than 80 because each line is measured with the blank after its last word; that blank
  // becomes the newline, so no printed line passes 78 characters.
  constexpr std::size_t Width = 79;
  // Five blanks, as wide as the "  5  " prefix of a one-digit status, so continuation lines start
  // under the first word.
  const std::string indent = "     ";
  std::string lines = "  " + std::to_string(status) + "  ";
  // Index in `lines` where the current output line begins; the width test measures from here.
  std::size_t lineStart = 0;
  for (std::size_t at = 0; at < text.size();) {
    // find gives npos for the last word, which min turns into the text's end; two blanks in a row
    // give an empty word, which keeps an extra blank.
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string word = text.substr(at, end - at);
    // Worked case: with the current line at 70 characters, a 9-letter word needs 70 + 9 + 1 = 80 >
    // 79, so the previous word's trailing blank becomes a newline and the word starts after the
    // indent.
    if (lines.size() - lineStart + word.size() + 1 > Width) {
      lines.back() = '\n';
      lineStart = lines.size();
      lines += indent;
    }
    // The trailing blank either separates this word from the next or is later turned into the
    // line's newline.
    lines += word + ' ';
    at = end + 1;
  }
  // The last blank becomes the final newline; with no meanings at all it is the prefix's own
  // blank, giving "  5 \n".
  lines.back() = '\n';
  return lines;
}

// Counts up by one from ExitFinished through ExitLockRefused, so every status value in that range
// gets an entry, even one with no meanings.
std::string ExitStatusHelp() {
  std::string help = "\nExit status:\n";
  for (int status = tmv::ExitFinished; status <= tmv::ExitLockRefused; ++status) {
    // The engine's sentences come first, then the command-line meanings in CommandLineMeanings
    // order.
    std::vector<std::string> meanings = tmv::SentencesOf(status);
    for (const ExitMeaning& extra : CommandLineMeanings)
      if (extra.status == status) meanings.emplace_back(extra.meaning);
    help += ExitStatusLines(status, meanings);
  }
  return help;
}

// Printed last by the --help branch; like ExitStatusHelp's text it begins with "\n", which sets
// its heading apart from the section before.
constexpr char Examples[] =
    "\nExamples:\n"
    "Update the firmware of the instrument on the first USB adapter.\n"
    "  $ tmv540-update --port /dev/ttyUSB0\n"
    "Find the right port and instrument before doing anything else.\n"
    "  $ tmv540-update identify --port /dev/ttyUSB0\n"
    "Take a backup; later, see whether anyone has changed the instrument since.\n"
    "  $ tmv540-update backup --port /dev/ttyUSB0\n"
    "  $ tmv540-update compare --port /dev/ttyUSB0\n"
    "Put the instrument's newest backup back after its controller was reset.\n"
    "  $ tmv540-update restore --port /dev/ttyUSB0\n"
    "Set up a second instrument like the first, from the first one's backup: its\n"
    "settings alone go over, the second keeps its calibration and serial number.\n"
    "  $ tmv540-update restore --port /dev/ttyUSB1 -b backups/12345/20261213-101500\n"
    "Look through the archive, and see what changed between two backups.\n"
    "  $ tmv540-update backups\n"
    "  $ cd backups/12345\n"
    "  $ tmv540-update diff 20261213-101500 20270110-093000\n"
    "See what was done to an instrument, and print the record of one backup's run.\n"
    "  $ tmv540-update history --serial 12345\n"
    "  $ tmv540-update record backups/12345/20261213-101500 --pdf record.pdf\n"
    "Update two instruments at once, each in a directory of its own.\n"
    "  $ mkdir -p gauge-a gauge-b\n"
    "  $ tmv540-update --port /dev/ttyUSB0 --workdir gauge-a --yes > gauge-a/log &\n"
    "  $ tmv540-update --port /dev/ttyUSB1 --workdir gauge-b --yes > gauge-b/log &\n"
    "  $ wait\n";

// Which options a command takes.
enum Takes : unsigned {
  // Each value is a separate bit, so a Form's mask is an OR of them and one AND tests an option; a
  // new option needs the next unused power of two.
  TakesPort = 1,
  TakesWorkdir = 2,
  TakesYes = 4,
  TakesBackup = 8,
  TakesSettingsOnly = 16,
  TakesOperator = 32,
  TakesPdf = 64,
  TakesSerial = 128,
};

// One row of Forms: all that ParseCommandLine, OperationOf and CommandWord know of a command.
struct Form {
  Command command;
  const char* word;  // nullptr: the command has none
  // What OperationOf returns; the rows of the offline commands and of --list-ports carry
  // Operation::Update.
  Operation operation;
  // A mask of Takes bits: a given option outside it is refused, and TakesPort also makes --port
  // required.
  unsigned takes;
};

// Every Command has exactly one row here. Update is first, which is FormOf's fallback; first words
// are matched only against rows that have a word, so Update and ListPorts cannot be picked by one.
constexpr Form Forms[] = {
    {Command::Update, nullptr, Operation::Update, TakesPort | TakesWorkdir | TakesYes | TakesOperator},
    {Command::Identify, "identify", Operation::Identify, TakesPort | TakesWorkdir},
    {Command::Backup, "backup", Operation::Backup, TakesPort | TakesWorkdir | TakesOperator},
    {Command::Compare, "compare", Operation::Compare, TakesPort | TakesWorkdir | TakesBackup | TakesOperator},
    {Command::Restore, "restore", Operation::Restore,
     TakesPort | TakesWorkdir | TakesYes | TakesBackup | TakesSettingsOnly | TakesOperator},
    {Command::Backups, "backups", Operation::Update, TakesWorkdir},
    {Command::Diff, "diff", Operation::Update, 0},
    {Command::Record, "record", Operation::Update, TakesPdf},
    {Command::History, "history", Operation::Update, TakesWorkdir | TakesSerial},
    {Command::ListPorts, nullptr, Operation::Update, 0},
};

// Linear search of Forms; the fallback to the update's row is reached only for a value that has no
// row.
const Form& FormOf(Command command) {
  for (const Form& form : Forms)
    if (form.command == command) return form;
  return Forms[0];
}

// Qt names the program as it was started, a path of any length: the help names it as installed.
QString HelpText(const QCommandLineParser& parser) {
  // Qt's help starts with its own usage line; everything from that line's newline onward is kept,
  // description and option list included.
  QString text = parser.helpText();
  return QString::fromLatin1(Usage) + text.mid(text.indexOf(QLatin1Char('\n')));
}

}  // namespace

// The offline commands and --list-ports give Operation::Update, as their rows hold.
Operation OperationOf(Command command) { return FormOf(command).operation; }

const char* CommandWord(Command command) {
  const char* word = FormOf(command).word;
  // Only Update and ListPorts have no word; both answer "update".
  return word ? word : "update";
}

std::optional<CliOptions> ParseCommandLine(int argc, char** argv, int& exitStatus) {
  // parse() is used below rather than process(), so Qt acts on no option itself; help and version
  // are handled here and return to the caller.
  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromLatin1(Description));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Show this help, the exit statuses and examples."));
  const QCommandLineOption port(
      {QStringLiteral("p"), QStringLiteral("port")},
      QStringLiteral("The instrument's serial port: a device such as /dev/ttyUSB0 or a /dev/serial/by-id/ name, or "
                     "COM1 to COM4 as the window maps them (/dev/ttyS0 to /dev/ttyS3, or $TMV540_COM1 to "
                     "$TMV540_COM4), or a serial device server's port on the network: rfc2217://HOST:PORT, which "
                     "sets its line, or socket://HOST:PORT, set up beforehand (an IPv6 address in brackets)."),
      QStringLiteral("DEVICE"));
  const QCommandLineOption workdir({QStringLiteral("w"), QStringLiteral("workdir")},
                                   QStringLiteral("Keep the backups, their archive and the transcript in DIR "
                                                  "(default: the current directory). Give each instrument its own."),
                                   QStringLiteral("DIR"));
  const QCommandLineOption yes(
      {QStringLiteral("y"), QStringLiteral("yes")},
      QStringLiteral("Answer the program's questions with their defaults, for unattended runs; restore: send the "
                     "backup without asking. \"Aborted upload?\", the serial number, the choice of backup and the "
                     "stop question are still asked, on the terminal even when the output is redirected; without "
                     "one, or in the background, the run ends there."));
  const QCommandLineOption backup({QStringLiteral("b"), QStringLiteral("backup")},
                                  QStringLiteral("compare, restore: the backup in FOLDER (as backups lists them) "
                                                 "instead of the newest archived backup of the instrument's serial "
                                                 "number."),
                                  QStringLiteral("FOLDER"));
  const QCommandLineOption settingsOnly(QStringLiteral("settings-only"),
                                        QStringLiteral("restore: send the settings alone; the instrument keeps its "
                                                       "calibration and serial number."));
  const QCommandLineOption operatorName(
      QStringLiteral("operator"),
      QStringLiteral("update, backup, compare, restore: who carries the run out, as its record names them."),
      QStringLiteral("NAME"));
  const QCommandLineOption pdf(QStringLiteral("pdf"), QStringLiteral("record: also make a PDF of it in FILE."),
                               QStringLiteral("FILE"));
  const QCommandLineOption serial(QStringLiteral("serial"),
                                  QStringLiteral("history: the records of serial number NUMBER alone."),
                                  QStringLiteral("NUMBER"));
  const QCommandLineOption listPorts(QStringLiteral("list-ports"),
                                     QStringLiteral("List the serial devices of this computer and what identifies "
                                                    "them, one per line, and end."));
  const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the program's version and end."));
  // Qt lists the options in the help in this order.
  parser.addOptions({help, version, port, workdir, yes, backup, settingsOnly, operatorName, pdf, serial, listPorts});

  QStringList arguments;
  // argv[0] goes in too, because parse() expects the program name first; each argument is decoded
  // from the local 8-bit encoding, and the values are encoded back the same way below.
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  // Prints the message and a pointer to --help on standard error, sets ExitUsage and yields
  // nullopt, so each check can end with return fail(...).
  const auto fail = [&exitStatus](const QString& message) {
    std::fprintf(stderr, "tmv540-update: %s\nTry 'tmv540-update --help'.\n", qPrintable(message));
    exitStatus = tmv::ExitUsage;
    return std::nullopt;
  };
  // Unknown options and options missing their value, such as --port with nothing after it, fail
  // here with Qt's own message.
  if (!parser.parse(arguments)) return fail(parser.errorText());
  // Help is tested before version and before the first word or any option is checked, so "diff
  // --help" still prints the help, and with both flags only the help appears.
  if (parser.isSet(help)) {
    // ExitStatusHelp's text and Examples each start with "\n", which separates the three sections.
    std::printf("%s%s%s", qPrintable(HelpText(parser)), ExitStatusHelp().c_str(), Examples);
    exitStatus = tmv::ExitFinished;
    return std::nullopt;
  }
  if (parser.isSet(version)) {
    std::printf("tmv540-update %s\n", TMV_PROGRAM_VERSION);
    exitStatus = tmv::ExitFinished;
    return std::nullopt;
  }

  // Only positional words are left here, because Qt has already taken the options out; e.g. "diff
  // a --pdf x b" leaves a and b.
  QStringList words = parser.positionalArguments();
  CliOptions options;
  // With no first word the command is --list-ports when that flag is set, otherwise the whole
  // update.
  options.command = parser.isSet(listPorts) ? Command::ListPorts : Command::Update;
  if (!words.isEmpty()) {
    const QString word = words.takeFirst();
    const Form* named = nullptr;
    // Rows without a word are skipped, so "update" is not accepted as a first word.
    for (const Form& form : Forms)
      if (form.word && word == QLatin1String(form.word)) named = &form;
    if (!named)
      return fail(
          QStringLiteral("'%1' is no operation: identify, backup, compare, restore, backups, diff, record or history.")
              .arg(word));
    // A first word together with --list-ports is refused rather than letting one of them win.
    if (parser.isSet(listPorts)) return fail(QStringLiteral("--list-ports takes no operation."));
    options.command = named->command;
  }
  // From here on `form` is the chosen command's row, however it was chosen.
  const Form& form = FormOf(options.command);
  // The command as error messages name it: its word, "--list-ports", or "the update".
  const QString name = form.word                               ? QString::fromLatin1(form.word)
                       : options.command == Command::ListPorts ? QStringLiteral("--list-ports")
                                                               : QStringLiteral("the update");
  // Only diff and record take words after the first; e.g. "diff a" fails for too few, and "backup
  // extra" fails as unexpected.
  if (options.command == Command::Diff) {
    if (words.size() != 2) return fail(QStringLiteral("diff compares two backups: give their two folders."));
    // Kept in command-line order; DiffBackups calls them first and second.
    for (const QString& folder : words) options.folders.push_back(folder.toLocal8Bit().toStdString());
  } else if (options.command == Command::Record) {
    if (words.size() != 1)
      return fail(QStringLiteral("record shows one record: give its file or its backup's folder."));
    options.folders.push_back(words.first().toLocal8Bit().toStdString());
  } else if (!words.isEmpty()) {
    return fail(QStringLiteral("unexpected argument '%1'.").arg(words.first()));
  }

  // --help, --version and --list-ports are absent because they were dealt with above; any other
  // option needs a pair here before the loop below can check it.
  const std::pair<const QCommandLineOption&, Takes> given[] = {{port, TakesPort},
                                                               {workdir, TakesWorkdir},
                                                               {yes, TakesYes},
                                                               {backup, TakesBackup},
                                                               {settingsOnly, TakesSettingsOnly},
                                                               {operatorName, TakesOperator},
                                                               {pdf, TakesPdf},
                                                               {serial, TakesSerial}};
  // A given option outside the form's mask fails, named by its last name, which is the long one
  // for each option here; e.g. "backups --port X" gives "--port is no option of backups".
  for (const auto& [option, takes] : given)
    if (parser.isSet(option) && !(form.takes & takes))
      return fail(QStringLiteral("--%1 is no option of %2.").arg(option.names().last(), name));

  // Read only after the checks, so each value is empty unless the command takes that option;
  // value() returns an empty string for an option not given.
  options.port = parser.value(port).toLocal8Bit().toStdString();
  options.workdir = parser.value(workdir).toLocal8Bit().toStdString();
  options.yes = parser.isSet(yes);
  options.backupFolder = parser.value(backup).toLocal8Bit().toStdString();
  options.settingsOnly = parser.isSet(settingsOnly);
  options.operatorName = parser.value(operatorName).toLocal8Bit().toStdString();
  options.pdf = parser.value(pdf).toLocal8Bit().toStdString();
  options.serialNumber = parser.value(serial).toLocal8Bit().toStdString();
  // An explicitly empty name, as in --operator '', is refused, while leaving the option out leaves
  // operatorName empty.
  if (parser.isSet(operatorName) && options.operatorName.empty())
    return fail(QStringLiteral("--operator needs a name."));
  // Checked last, so a wrong word or option is reported before a missing port; only forms with
  // TakesPort require it.
  if ((form.takes & TakesPort) && options.port.empty()) return fail(QStringLiteral("which port? Give --port DEVICE."));
  return options;
}
