#pragma once
// How a run on the port ended, in the exit status a script sees and the words of the result line.
#include <string>

#include "engine/Update_unit2.h"
#include "engine/operation.h"

struct Ending {
  int status;
  std::string meaning;  // "the backup is complete"
};

// The ending of `operation` that ended with `outcome` on its own; `differences` as the engine
// counted them, for a comparison or a verification that found some.
Ending EndingOf(Operation operation, UpdateOutcome outcome, int differences);

// "1 value differs", "3 values differ".
std::string ValuesDiffer(int differences);

// The ending of a run the operator stopped, or that no worker ended.
Ending Cancelled();
