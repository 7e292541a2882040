#pragma once
// The terminals this program itself is attached to, so that none is taken for the instrument's
// port: opening one would put the operator's own terminal into raw mode.
#include <sys/types.h>

#include <optional>
#include <string>

// The device number of the terminal behind `fd`, the real one also when it was opened as
// /dev/tty; none when `fd` is no terminal.
std::optional<dev_t> TerminalDevice(int fd);

// True when `path` (a link is followed) is this program's controlling terminal, or the terminal
// of its standard input, output or error.
bool IsOwnTerminal(const std::string& path);
