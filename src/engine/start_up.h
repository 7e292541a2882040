#pragma once
// What every front end asks and shows before an update: the two start-up questions and the banner
// that opens the log. The window asks them while it is being created, the terminal at its start.

// Asks "Update TMV540 firmware?" and, after Yes, shows "Prepare your system". False when the
// operator answered No: the program then ends.
bool AskStartUpQuestions();

// The log's first line: the program, its maker, and a warning when the build carries the
// demonstration image.
extern const char* const Banner;
