#pragma once

#include <cstddef>
#include <string>

// The telephone's command texts, exactly as they are formatted: "%s" takes a
// text, "%d" a decimal number without leading zeros.
namespace command {
inline constexpr const char* kIdentify = "ATI0";
inline constexpr const char* kStatusOn = "AT$STA1";
inline constexpr const char* kStatusOff = "AT$STA0";
inline constexpr const char* kCall = "AT$CAL%s";
inline constexpr const char* kConsult = "AT$CON%s";
inline constexpr const char* kConsultNoDigits = "AT$CON";
inline constexpr const char* kRelease = "AT$REL%d";
inline constexpr const char* kAnswer = "AT$ANS%d";
inline constexpr const char* kAlternate = "AT$ALT";
inline constexpr const char* kRedirect = "AT$RED%d%s";
inline constexpr const char* kTransfer = "AT$TRA";
inline constexpr const char* kReturn = "AT$RET";
}  // namespace command

// What the last request sent to the telephone was, as far as the answers
// look at it: a swap and the two conference requests; any other request is
// kOtherOperation.
enum PendingOperation : int {
    kNoOperation = 0,
    kSwapHoldOperation = 1,
    kOtherOperation = 2,
    kCompleteTransferAsConferenceOperation = 17,
    kAddToConferenceOperation = 18,
};

// Formats `format` with `number` for "%d" and `text` for "%s" into `buffer`,
// leaving room for CR, LF and the terminator. Returns the length of the text,
// or -1 when it would not fit or when `text` holds a control character
// (a CR or LF inside would end the command early and start another one).
int formatCommand(char* buffer, std::size_t size, const char* format, int number, const char* text);

// The command as it goes on the wire, with CR LF; empty when formatCommand
// refuses it.
std::string commandLine(const char* format, int number, const char* text);

// Room for the longest command with CR, LF and terminator.
inline constexpr std::size_t kCommandBufferSize = 80;
