// tmv540-update: the update, and the operations between updates, from a terminal, for a
// technician over SSH or a script. It always runs at the protocol's own pace.
#include "cli/cli_main.h"

int main(int argc, char** argv) { return CliMain(argc, argv); }
