/*
 * Lists each top-level menu's text, then every entry of its submenu indented two spaces, with "-"
 * for a separator, its shortcut in brackets and [switch] when it is checkable.
 */
#include "window_menus.h"

#include <QMenu>
#include <QMenuBar>

QString DescribeMenus(const QMenuBar& bar) {
  QString text;
  for (const QAction* menu : bar.actions()) {
    text += menu->text() + QLatin1Char('\n');
    if (!menu->menu()) continue;
    for (const QAction* item : menu->menu()->actions()) {
      QString line = item->isSeparator() ? QStringLiteral("-") : item->text();
      if (!item->shortcut().isEmpty()) line += QStringLiteral("  [%1]").arg(item->shortcut().toString());
      if (item->isCheckable()) line += QStringLiteral("  [switch]");
      text += QStringLiteral("  ") + line + QLatin1Char('\n');
    }
  }
  return text;
}
