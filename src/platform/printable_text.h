#pragma once
// Text from the instrument may hold any byte: an escape sequence or a C1 control (0x9B is CSI
// on some terminals) would steer the operator's terminal, and bytes outside ASCII are no
// character of ours. Wherever such text is shown or recorded, every byte that is neither
// printable ASCII nor a line end (CR, LF) nor a tab (our own texts indent with it) appears as "\x"
// and two hex digits, so what the instrument sent can still be read off exactly.
#include <string>
#include <string_view>

namespace platform {

// `c` as it may be shown, added to `out`: itself (printable ASCII or a tab), or its escape.
void AppendPrintable(std::string& out, char c);

// `bytes` with each byte shown as AppendPrintable() shows it; CR and LF stay as they are.
std::string PrintableText(std::string_view bytes);

}  // namespace platform
