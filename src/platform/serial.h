#pragma once
// The serial port calls the updater is written against, with the meanings it relies on,
// implemented on POSIX termios and poll(). Only what the program sets and reads is here.
// Handles are never reused, so a stale handle held by a stopped worker can only fail, never
// reach a port opened later.
#include <cstdint>
#include <string>

using BYTE = std::uint8_t;
using DWORD = std::uint32_t;
using BOOL = int;
using HANDLE = std::intptr_t;

inline constexpr HANDLE INVALID_HANDLE_VALUE = -1;
inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD PURGE_TXABORT = 0x1;
inline constexpr DWORD PURGE_RXABORT = 0x2;
inline constexpr DWORD PURGE_RXCLEAR = 0x8;
inline constexpr DWORD DTR_CONTROL_DISABLE = 0;
inline constexpr DWORD DTR_CONTROL_ENABLE = 1;
inline constexpr DWORD RTS_CONTROL_DISABLE = 0;
inline constexpr DWORD RTS_CONTROL_ENABLE = 1;
inline constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;
inline constexpr BYTE NOPARITY = 0;
inline constexpr BYTE ODDPARITY = 1;
inline constexpr BYTE EVENPARITY = 2;
inline constexpr BYTE ONESTOPBIT = 0;
inline constexpr BYTE TWOSTOPBITS = 2;

// A read returns ReadTotalTimeoutConstant milliseconds (protocol time: the clock's scale
// applies) after it was issued at the latest; 0 means it waits for its whole count. Writes have
// no time-out: a write returns when every byte has been taken.
struct COMMTIMEOUTS {
  DWORD ReadTotalTimeoutConstant;
};

// Line settings. SetCommState refuses what a Linux serial line cannot give (DSR flow control
// and sensitivity, error and NUL replacement, abort on error, non-binary mode, output held while
// input is held off), so a setting is either in effect or reported.
struct DCB {
  DWORD DCBlength;
  DWORD BaudRate;
  DWORD fBinary : 1;
  DWORD fParity : 1;
  DWORD fOutxCtsFlow : 1;
  DWORD fOutxDsrFlow : 1;
  DWORD fDtrControl : 2;
  DWORD fDsrSensitivity : 1;
  DWORD fTXContinueOnXoff : 1;
  DWORD fOutX : 1;
  DWORD fInX : 1;
  DWORD fErrorChar : 1;
  DWORD fNull : 1;
  DWORD fRtsControl : 2;
  DWORD fAbortOnError : 1;
  BYTE ByteSize;
  BYTE Parity;
  BYTE StopBits;
};

// Opens "COM1" to "COM4" (see ComDevicePath) exclusively, for synchronous reads and writes.
// Any other name is taken as a device path. Returns INVALID_HANDLE_VALUE on failure, with the
// reason in GetLastError().
HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD shareMode, void* securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL GetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts);
BOOL SetCommTimeouts(HANDLE port, const COMMTIMEOUTS* timeouts);
BOOL GetCommState(HANDLE port, DCB* dcb);
// Fails with EINVAL when the line does not run as asked once the settings are applied.
BOOL SetCommState(HANDLE port, const DCB* dcb);
// Either abort flag ends the read or write in progress on another thread (it fails); calls made
// later are not affected. PURGE_RXCLEAR discards what has arrived and not been read yet.
BOOL PurgeComm(HANDLE port, DWORD flags);
// Returns when `count` bytes have arrived or the read time-out has passed; *bytesRead tells how
// many, and only those bytes of `buffer` are written. A port that is gone reads as 0 bytes after
// the time-out, never at once, so a polling loop cannot spin on it.
BOOL ReadFile(HANDLE port, void* buffer, DWORD count, DWORD* bytesRead, void* overlapped);
// Returns when every byte has been taken, or fails when the port is purged, closed or gone.
BOOL WriteFile(HANDLE port, const void* data, DWORD count, DWORD* bytesWritten, void* overlapped);
// Ends and waits out any call in progress on the port, discards unsent output, puts the device's
// original terminal settings back and closes it.
BOOL CloseHandle(HANDLE port);
// Calls on one port other than PurgeComm and the time-outs run one at a time: a call made while
// another is in progress waits for it.

// errno of the calling thread's last failed call above.
DWORD GetLastError();

// The device a port name opens: $TMV540_COMn when set, else /dev/ttyS(n-1) for "COMn".
std::string ComDevicePath(const char* portName);

// One line for the log about a failed open: the device and the reason in the operator's words
// (no such device; permission denied, with the dialout hint; busy).
std::string DescribeOpenFailure(const char* portName, DWORD error);
// One line for the log about line settings that SetCommState could not apply.
std::string DescribeLineFailure(const char* portName, DWORD error);
