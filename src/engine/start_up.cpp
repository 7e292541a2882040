/*
 * Asks the two start-up questions before an update through the platform's message boxes and holds
 * the banner that opens the log. The banner warns in its own text when the build carries the
 * demonstration firmware image.
 */
#include "engine/start_up.h"

#include <string>

#include "firmware/firmware.h"
#include "platform/operator.h"

namespace {

// Shown as it is, with its blank lines, in the second box; the serial settings listed are the ones
// the port expects.
constexpr char PrepareText[] =
    "Before updating your firmware, please make sure of the following:\n\n\n"
    "0.  The TMV540 has power and is running (the display is not black).\n\n"
    "1.  The process control option is disconnected from your vacuum system.\n\n"
    "2.  The provided serial cable is attached to the TMV540 and an unused COM port on your PC.\n\n"
    "3.  The TMV540 serial port is set for:\n"
    "          115200 baud\n          No Parity\n          8 Bit Word Length\n          Hardware flow control.\n";

}  // namespace

// A build with the demonstration image says so first thing, so nobody updates an instrument with it.
const char* const Banner = FirmwareIsDemonstration
                               ? "TMV540 Update - Linux edition, free software by the TMV540 Update developers"
                                 " - DEMONSTRATION FIRMWARE IMAGE: for the simulator only, never for an instrument\r\n"
                               : "TMV540 Update - Linux edition, free software by the TMV540 Update developers\r\n";

bool AskStartUpQuestions() {
  const std::string question = std::string("This application will update your firmware to version ") + FirmwareVersion +
                               ".\nDo you wish to continue?";
  // Any answer other than Yes, including a closed box, stops the update before anything is done.
  if (MessageBox(platform::Question::StartUpdate, question, "Update TMV540 firmware?", MB_YESNO | MB_ICONQUESTION) !=
      IDYES)
    return false;
  // The operator's answer to this box is not read; the update goes on after it.
  MessageBox(platform::Question::PrepareSystem, PrepareText, "Prepare your system", MB_OK);
  return true;
}
