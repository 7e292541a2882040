#include "cli/options.h"

#include <QCommandLineParser>
#include <QStringList>
#include <cstdio>

#include "engine/port_connection.h"

namespace {

// Every line of --help fits 80 columns.
constexpr char Description[] =
    "Replaces the firmware of a TMV540 vacuum gauge controller over an RS-232 line\n"
    "and carries its calibration and settings across, as the TMV540 Update window\n"
    "does. The log and every question appear on the terminal; answer a question with\n"
    "the letter of a button, or Enter for its default. Ctrl-C asks before it stops a\n"
    "running update. The backups tmv-cal.txt and tmv-ste.txt and a transcript of\n"
    "the run, tmv-update-<date>-<time>.log, go to the working directory.";

constexpr char Epilogue[] =
    "\nExit status:\n"
    "  0  the update finished (and the instrument's memory was verified, where the\n"
    "     update verifies it)\n"
    "  1  cancelled: No or Cancel, or Ctrl-C; or a question nobody could answer (end\n"
    "     of input, no terminal, or a run in the background of its shell)\n"
    "  2  a mistake on the command line\n"
    "  3  the port could not be opened, or it is this program's own terminal\n"
    "  4  no reply, or a wrong one, from the instrument\n"
    "  5  a file could not be written or read\n"
    "  6  the instrument's memory did not verify after the update\n"
    "\nExample, two instruments at once, each in a directory of its own:\n"
    "  mkdir -p gauge-a gauge-b\n"
    "  tmv540-update --port /dev/ttyUSB0 --workdir gauge-a --yes > gauge-a/run.txt &\n"
    "  tmv540-update --port /dev/ttyUSB1 --workdir gauge-b --yes > gauge-b/run.txt &\n"
    "  wait\n";

// Qt names the program as it was started, a path of any length: the help names it as installed.
QString HelpText(const QCommandLineParser& parser) {
  QString text = parser.helpText();
  return QStringLiteral("Usage: tmv540-update [options]") + text.mid(text.indexOf(QLatin1Char('\n')));
}

}  // namespace

std::optional<CliOptions> ParseCommandLine(int argc, char** argv, int& exitStatus) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromLatin1(Description));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Show this help, the exit statuses and an example."));
  const QCommandLineOption port(
      {QStringLiteral("p"), QStringLiteral("port")},
      QStringLiteral("The instrument's serial port: a device such as /dev/ttyUSB0 or a /dev/serial/by-id/ name, or "
                     "COM1 to COM4 as the window maps them (/dev/ttyS0 to /dev/ttyS3, or $TMV540_COM1 to "
                     "$TMV540_COM4)."),
      QStringLiteral("DEVICE"));
  const QCommandLineOption workdir({QStringLiteral("w"), QStringLiteral("workdir")},
                                   QStringLiteral("Keep the backups and the transcript in DIR (default: the current "
                                                  "directory). Give each instrument its own."),
                                   QStringLiteral("DIR"));
  const QCommandLineOption yes(
      {QStringLiteral("y"), QStringLiteral("yes")},
      QStringLiteral("Answer the program's questions with their defaults, for unattended runs. \"Aborted upload?\", "
                     "the serial number, the choice of backup and the stop question are still asked, on the "
                     "terminal even when the output is redirected; without one, or in the background, the run "
                     "ends there."));
  const QCommandLineOption listPorts(QStringLiteral("list-ports"),
                                     QStringLiteral("List the serial devices of this computer and what identifies "
                                                    "them, one per line, and end."));
  parser.addOptions({help, port, workdir, yes, listPorts});

  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const auto fail = [&exitStatus](const QString& message) {
    std::fprintf(stderr, "tmv540-update: %s\nTry 'tmv540-update --help'.\n", qPrintable(message));
    exitStatus = ExitUsage;
    return std::nullopt;
  };
  if (!parser.parse(arguments)) return fail(parser.errorText());
  if (parser.isSet(help)) {
    std::printf("%s%s", qPrintable(HelpText(parser)), Epilogue);
    exitStatus = ExitFinished;
    return std::nullopt;
  }
  if (!parser.positionalArguments().isEmpty())
    return fail(QStringLiteral("unexpected argument '%1'.").arg(parser.positionalArguments().first()));

  CliOptions options{
      .port = parser.value(port).toLocal8Bit().toStdString(),
      .workdir = parser.value(workdir).toLocal8Bit().toStdString(),
      .yes = parser.isSet(yes),
      .listPorts = parser.isSet(listPorts),
  };
  if (!options.listPorts && options.port.empty()) return fail(QStringLiteral("which port? Give --port DEVICE."));
  return options;
}
