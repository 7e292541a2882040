/*
 * Converts between the program's Latin-1 bytes and Qt strings, and makes every line end a single
 * LF.
 */
#include "platform/qt/display_text.h"

namespace platform {

QString DisplayText(std::string_view bytes) {
  QString text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  // CR LF is replaced first, or its CR would become a second LF.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

QString OneLineText(std::string_view bytes) { return DisplayText(bytes).simplified(); }

std::string SystemText(const QString& text) { return text.toLatin1().toStdString(); }

}  // namespace platform
