#pragma once
// The serial port connection of the main window: the port chosen from the menu, its opening,
// configuration and closing, the worker it serves, and the one receive buffer.
// Opening, configuring and closing happen on the UI thread; only the worker reads and writes.
#include <string>
#include <string_view>

#include "platform/serial.h"

class TRead;
namespace tmv {
struct RunResult;
}

inline constexpr int ReplyBufferSize = 256;

// "COM1" to "COM4", or any device path.
extern std::string PortName;
extern HANDLE PortHandle;
extern COMMTIMEOUTS SavedTimeouts;
extern const COMMTIMEOUTS WorkTimeouts;
extern TRead* Worker;
extern char ReplyBuffer[ReplyBufferSize];

// What the instrument answered to the serial number query, as it stands in the receive buffer,
// printable: line ends dropped, other control bytes shown as "?".
std::string InstrumentReplyText();

// A serial number the instrument takes: five digits, the first 1 to 9.
bool SerialNumberEntryValid(std::string_view entry);

// UI thread, while the worker waits for the serial number dialog: an entered serial number
// becomes the reply the calibration backup goes on with, at most 5 characters and a NUL.
void StoreSerialNumberEntry(std::string_view entry);

// UI thread. Ends any previous run, opens and configures the port named by PortName, and starts
// a worker; true when it did. When the port cannot be opened, the log says why and the front end
// decides what follows (the window lets the operator pick again). A StopWorker() or another
// OpenPort() during its waits (the window answers meanwhile) cancels it: nothing more is opened
// or started.
bool OpenPort();
// UI thread. The run that OpenPort() started has ended: its request's receiver gets `result`, once.
// A run whose worker was stopped, or that never started, gets one all the same.
void HandOverResult(const tmv::RunResult& result);
// Why the last OpenPort() started no worker, as the log said it (without its line break): the
// port that would not open, or the working directory another update holds; empty otherwise.
std::string OpenPortFailure();
// From the operator's confirmation of an update (or the start of an operation's work) until its
// end, stopping it needs the operator's Yes (run_words.h: StopQuestion()).
bool UpdateUnderway();

// UI thread. Stops a running worker, closes the port and waits until the worker has ended; an
// OpenPort() still waiting to open gives up. The main window's close does the same.
void StopWorker();
// UI thread, from FinishUpdate. Closes the port after a short grace.
void ClosePort();
