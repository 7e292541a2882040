#pragma once
// What the technician sees of a run of tmv540-update, as the tests read it from its output, and
// how they answer its boxes.
#include <cstddef>
#include <string>
#include <vector>

#include "cli_process.h"

std::string BoxOpens(const std::string& caption);
inline constexpr char Prompt[] = " > ";

// Waits for the box with `caption` and its prompt, then types `keys`.
void AtBox(CliProcess& cli, const std::string& caption, const std::string& keys);

// What the screen shows, without the status line's redraws at the bottom row.
std::string WithoutStatusLine(const std::string& output);

// The screen's lines, without the status line and terminal controls.
std::vector<std::string> ScreenLines(const std::string& output);

// The screen's text with each run of line breaks read as one blank, so a line broken in two at a
// blank to fit the terminal's width is found whole.
std::string Unbroken(const std::string& output);

std::size_t Count(const std::string& text, const std::string& part);
