#pragma once
// The window's menus as text, so that the README's picture can be checked against the window it
// shows: one line per menu and per entry (indented), with its shortcut and whether it is a switch.
// Taken before the port menu first opens: what it adds and names then (the devices present on
// this machine) is not in it.
#include <QString>

class QMenuBar;

QString DescribeMenus(const QMenuBar& bar);
