// The TAPI/TSPI boundary of the provider: base types, handles, callback types,
// constants and the TAPI 2.0 structures, named as the Windows SDK names them.
//
// Every build uses this header instead of the SDK's <tapi.h>/<tspi.h>, so one
// code base has one set of names:
// - On Windows the base types and handles are declared exactly as the SDK
//   declares them (DWORD is unsigned long, HWND is struct HWND__*, ...), so a
//   platform file may include <windows.h> together with this header.
//   The 32-bit Windows build gets the SDK's 32-bit pointer-sized types.
// - On Linux the same names get the Win64 layout: DWORD and LONG are 32 bits,
//   handles and *_PTR types pointer-sized, WCHAR is char16_t (wide texts are
//   UTF-16), calling-convention macros are empty.
// - The structures hold only their TAPI 2.0 fields, so sizeof() is the 2.0
//   fixed size (the SDK's current structures are larger). They are packed to
//   one byte as in the SDK: copy fields with memcpy or by value, never bind a
//   DWORD* or DWORD& to a member.
// - Constants are constexpr values listed in tapi_constants.inc (LINEERR_ and
//   PHONEERR_ codes are LONG, everything else DWORD).
//
// Proof against the real SDK: tapi/tapi_sdk_check_win32.cpp (win64 build)
// includes <windows.h>, <tapi.h> and <tspi.h>, then this header inside
// namespace zk2abi with ZK2_TAPI_ABI_CHECK defined (which leaves out the
// constants, whose names are macros there), and static_asserts every
// structure size and field offset, every constant's value and the function
// type of every export against the SDK's.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef CALLBACK
#ifdef _WIN32
// Guarded so that the definitions from <windows.h> win when it came first. On 32-bit x86 __stdcall
// makes the called function pop its own arguments, so a callback or export declared without it
// would leave the stack pointer wrong; x64 compilers accept the keyword and ignore it.
#define CALLBACK __stdcall
#else
#define CALLBACK
#endif
#endif
#ifndef WINAPI
#ifdef _WIN32
#define WINAPI __stdcall
#else
#define WINAPI
#endif
#endif
#ifndef TSPIAPI
#define TSPIAPI WINAPI
#endif
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// ---- base types ----------------------------------------------------------
#ifdef _WIN32
typedef unsigned long DWORD;
// Signed, so LINEERR_ codes, which have the top bit set, are negative and a result can be tested
// with < 0.
typedef long LONG;
typedef unsigned long ULONG;
typedef wchar_t WCHAR;
#ifdef _WIN64
// long stays 32 bits on 64-bit Windows, so pointer-sized integers need long long here.
typedef long long INT_PTR;
typedef unsigned long long UINT_PTR;
typedef long long LONG_PTR;
typedef unsigned long long ULONG_PTR;
#else
// INT_PTR is int but LONG_PTR is long: equal in size on this target, yet different types to the
// compiler. A repeated typedef must name the very same type, so swapping one for the other would
// clash with <windows.h>.
typedef int INT_PTR;
typedef unsigned int UINT_PTR;
typedef long LONG_PTR;
typedef unsigned long ULONG_PTR;
#endif
#else
// long is 64 bits on 64-bit Linux, so the fixed-width types keep a DWORD at 4 bytes; with unsigned
// long there, the structure sizes asserted below would not hold.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
// wchar_t is 4 bytes on Linux. Text literals for this type are therefore u"..." there and L"..."
// on Windows.
typedef char16_t WCHAR;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
#endif
typedef int BOOL;
typedef int INT;
typedef unsigned int UINT;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef char CHAR;
// Pointer-sized despite the DWORD in its name: 8 bytes on a 64-bit build. Storing one in a DWORD
// drops the upper half of a pointer or handle.
typedef ULONG_PTR DWORD_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef void* HANDLE;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;

// Opaque pointer handles, declared like the SDK's DECLARE_HANDLE.
struct HWND__;
// The struct is only declared: it makes HWND a pointer type of its own, so passing an HKEY or
// HICON where an HWND is wanted does not compile.
typedef HWND__* HWND;
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
struct HKEY__;
typedef HKEY__* HKEY;
struct HICON__;
typedef HICON__* HICON;
typedef HICON* LPHICON;

// Stops the build at once when a target's typedefs come out at other widths, before a wrong DWORD
// shifts the field offsets further down.
static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(WCHAR) == 2, "base types");
static_assert(sizeof(DWORD_PTR) == sizeof(void*) && sizeof(LPARAM) == sizeof(void*),
              "pointer-sized types");

// ---- TAPI handles --------------------------------------------------------
// Driver-side handles (ours) and TAPI-side handles are pointer-sized, as in
// the SDK; HLINE/HCALL/HPHONE and HTAPIDIALOGINSTANCE stay 32-bit.
struct HDRVCALL__;
// The handle points to const, so a reinterpret_cast is enough to turn a non-const object's address
// into one, while the way back also needs the const removed.
typedef const HDRVCALL__* HDRVCALL;
struct HDRVLINE__;
typedef const HDRVLINE__* HDRVLINE;
struct HDRVPHONE__;
typedef const HDRVPHONE__* HDRVPHONE;
struct HDRVDIALOGINSTANCE__;
typedef const HDRVDIALOGINSTANCE__* HDRVDIALOGINSTANCE;
struct HTAPICALL__;
typedef const HTAPICALL__* HTAPICALL;
struct HTAPILINE__;
typedef const HTAPILINE__* HTAPILINE;
struct HTAPIPHONE__;
typedef const HTAPIPHONE__* HTAPIPHONE;
struct HPROVIDER__;
typedef const HPROVIDER__* HPROVIDER;
// These four are plain DWORDs and thus one type: the compiler accepts an HCALL for an HLINE or any
// other number, and a 64-bit pointer does not fit in them.
typedef DWORD HTAPIDIALOGINSTANCE;
typedef DWORD HLINE;
typedef DWORD HCALL;
typedef DWORD HPHONE;

typedef HDRVCALL* LPHDRVCALL;
typedef HDRVLINE* LPHDRVLINE;
typedef HDRVPHONE* LPHDRVPHONE;
typedef HDRVDIALOGINSTANCE* LPHDRVDIALOGINSTANCE;
typedef HTAPICALL* LPHTAPICALL;
typedef HTAPILINE* LPHTAPILINE;
typedef HTAPIPHONE* LPHTAPIPHONE;

// Carried by ASYNC_COMPLETION to tie a later result to the request that started it; lResult there
// is a LONG, so it can hold a LINEERR_ code.
typedef DWORD DRV_REQUESTID;

// ---- callbacks from the provider into TAPI -------------------------------
typedef void(CALLBACK* ASYNC_COMPLETION)(DRV_REQUESTID dwRequestID, LONG lResult);
// dwMsg decides what the three parameters mean. They are DWORD_PTR, so a handle or pointer fits,
// and a 32-bit value is widened on a 64-bit build.
typedef void(CALLBACK* LINEEVENT)(HTAPILINE htLine, HTAPICALL htCall, DWORD dwMsg,
                                  DWORD_PTR dwParam1, DWORD_PTR dwParam2, DWORD_PTR dwParam3);
typedef void(CALLBACK* PHONEEVENT)(HTAPIPHONE htPhone, DWORD dwMsg, DWORD_PTR dwParam1,
                                   DWORD_PTR dwParam2, DWORD_PTR dwParam3);
// The one callback here that returns a result; dwSize gives the length of the block at lpParams,
// whose type an LPVOID does not tell.
typedef LONG(CALLBACK* TUISPIDLLCALLBACK)(DWORD_PTR dwObjectID, DWORD dwObjectType, LPVOID lpParams,
                                          DWORD dwSize);

// ---- constants -----------------------------------------------------------
#ifndef ZK2_TAPI_ABI_CHECK
#define ZK2_TAPI_CONSTANT(type, name, value) constexpr type name = static_cast<type>(value);
#include "tapi/tapi_constants.inc"
#undef ZK2_TAPI_CONSTANT

// The TSPI version this provider speaks.
constexpr DWORD kTspiVersion = 0x00020000;
#endif

// ---- structures (TAPI 2.0 layouts, 1-byte packed) ------------------------
#pragma pack(push, 1)

#ifndef _SYSTEMTIME_
#define _SYSTEMTIME_
// Left out when _SYSTEMTIME_ is already defined, so the type is not declared twice. Eight WORDs
// make 16 bytes, which LINECALLSTATUS holds by value at its end.
typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    // Stands between month and day, so a positional initializer that goes year, month, day puts
    // the day here.
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;
#endif

// Held by value inside LINEDEVCAPS, LINECALLINFO and LINECALLPARAMS, so a field added here moves
// all that follows it in each of them.
struct LINEDIALPARAMS {
    DWORD dwDialPause;
    DWORD dwDialSpeed;
    DWORD dwDigitDuration;
    DWORD dwWaitForDialtone;
};
typedef LINEDIALPARAMS* LPLINEDIALPARAMS;

struct LINEEXTENSIONID {
    DWORD dwExtensionID0;
    DWORD dwExtensionID1;
    DWORD dwExtensionID2;
    DWORD dwExtensionID3;
};
typedef LINEEXTENSIONID* LPLINEEXTENSIONID;

// Same four DWORDs as LINEEXTENSIONID but a separate type, so line and phone IDs cannot be passed
// for each other.
struct PHONEEXTENSIONID {
    DWORD dwExtensionID0;
    DWORD dwExtensionID1;
    DWORD dwExtensionID2;
    DWORD dwExtensionID3;
};
typedef PHONEEXTENSIONID* LPPHONEEXTENSIONID;

// Begins with the three-DWORD size header that TapiStruct fills. Offsets count from the start of
// the structure: with enough room, appendText of "100" stores 4 units, so dwStringSize is 8,
// dwStringOffset 24 and dwUsedSize 32.
struct VARSTRING {
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwStringFormat;
    DWORD dwStringSize;
    DWORD dwStringOffset;
};
typedef VARSTRING* LPVARSTRING;

// 51 plain DWORDs and three LINEDIALPARAMS: 51 * 4 + 3 * 16 = 252 bytes. With this as the fixed
// size, the first appended part lands at offset 252.
struct LINEDEVCAPS {
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwProviderInfoSize;
    DWORD dwProviderInfoOffset;
    DWORD dwSwitchInfoSize;
    DWORD dwSwitchInfoOffset;
    DWORD dwPermanentLineID;
    DWORD dwLineNameSize;
    DWORD dwLineNameOffset;
    DWORD dwStringFormat;
    DWORD dwAddressModes;
    DWORD dwNumAddresses;
    DWORD dwBearerModes;
    DWORD dwMaxRate;
    DWORD dwMediaModes;
    DWORD dwGenerateToneModes;
    DWORD dwGenerateToneMaxNumFreq;
    DWORD dwGenerateDigitModes;
    DWORD dwMonitorToneMaxNumFreq;
    DWORD dwMonitorToneMaxNumEntries;
    DWORD dwMonitorDigitModes;
    DWORD dwGatherDigitsMinTimeout;
    DWORD dwGatherDigitsMaxTimeout;
    DWORD dwMedCtlDigitMaxListSize;
    DWORD dwMedCtlMediaMaxListSize;
    DWORD dwMedCtlToneMaxListSize;
    DWORD dwMedCtlCallStateMaxListSize;
    DWORD dwDevCapFlags;
    DWORD dwMaxNumActiveCalls;
    DWORD dwAnswerMode;
    DWORD dwRingModes;
    DWORD dwLineStates;
    // Sizes without an Offset partner, from here to dwUUICallInfoSize. Giving one to TapiStruct as
    // sizeField would write an offset over the field after it.
    DWORD dwUUIAcceptSize;
    DWORD dwUUIAnswerSize;
    DWORD dwUUIMakeCallSize;
    DWORD dwUUIDropSize;
    DWORD dwUUISendUserUserInfoSize;
    DWORD dwUUICallInfoSize;
    LINEDIALPARAMS MinDialParams;
    LINEDIALPARAMS MaxDialParams;
    LINEDIALPARAMS DefaultDialParams;
    DWORD dwNumTerminals;
    DWORD dwTerminalCapsSize;
    DWORD dwTerminalCapsOffset;
    // Not half of a pair, as the next DWORD is dwTerminalTextSize. That one is the sizeField for
    // the text block.
    DWORD dwTerminalTextEntrySize;
    DWORD dwTerminalTextSize;
    DWORD dwTerminalTextOffset;
    DWORD dwDevSpecificSize;
    DWORD dwDevSpecificOffset;
    DWORD dwLineFeatures;
    DWORD dwSettableDevStatus;
    DWORD dwDeviceClassesSize;
    DWORD dwDeviceClassesOffset;
};
typedef LINEDEVCAPS* LPLINEDEVCAPS;

struct LINEDEVSTATUS {
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwNumOpens;
    DWORD dwOpenMediaModes;
    DWORD dwNumActiveCalls;
    DWORD dwNumOnHoldCalls;
    DWORD dwNumOnHoldPendCalls;
    DWORD dwLineFeatures;
    DWORD dwNumCallCompletions;
    DWORD dwRingMode;
    DWORD dwSignalLevel;
    DWORD dwBatteryLevel;
    DWORD dwRoamMode;
    DWORD dwDevStatusFlags;
    DWORD dwTerminalModesSize;
    DWORD dwTerminalModesOffset;
    DWORD dwDevSpecificSize;
    DWORD dwDevSpecificOffset;
    DWORD dwAvailableMediaModes;
    DWORD dwAppInfoSize;
    DWORD dwAppInfoOffset;
};
typedef LINEDEVSTATUS* LPLINEDEVSTATUS;

struct LINEADDRESSCAPS {
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwLineDeviceID;
    DWORD dwAddressSize;
    DWORD dwAddressOffset;
    DWORD dwDevSpecificSize;
    DWORD dwDevSpecificOffset;
    DWORD dwAddressSharing;
    DWORD dwAddressStates;
    DWORD dwCallInfoStates;
    DWORD dwCallerIDFlags;
    DWORD dwCalledIDFlags;
    DWORD dwConnectedIDFlags;
    DWORD dwRedirectionIDFlags;
    DWORD dwRedirectingIDFlags;
    DWORD dwCallStates;
    DWORD dwDialToneModes;
    DWORD dwBusyModes;
    DWORD dwSpecialInfo;
    DWORD dwDisconnectModes;
    DWORD dwMaxNumActiveCalls;
    DWORD dwMaxNumOnHoldCalls;
    DWORD dwMaxNumOnHoldPendingCalls;
    DWORD dwMaxNumConference;
    DWORD dwMaxNumTransConf;
    DWORD dwAddrCapFlags;
    DWORD dwCallFeatures;
    DWORD dwRemoveFromConfCaps;
    DWORD dwRemoveFromConfState;
    DWORD dwTransferModes;
    DWORD dwParkModes;
    DWORD dwForwardModes;
    DWORD dwMaxForwardEntries;
    DWORD dwMaxSpecificEntries;
    DWORD dwMinFwdNumRings;
    DWORD dwMaxFwdNumRings;
    DWORD dwMaxCallCompletions;
    DWORD dwCallCompletionConds;
    DWORD dwCallCompletionModes;
    DWORD dwNumCompletionMessages;
    // Again no Offset after it; the pair is made of the two fields that follow.
    DWORD dwCompletionMsgTextEntrySize;
    DWORD dwCompletionMsgTextSize;
    DWORD dwCompletionMsgTextOffset;
    DWORD dwAddressFeatures;
    DWORD dwPredictiveAutoTransferStates;
    DWORD dwNumCallTreatments;
    DWORD dwCallTreatmentListSize;
    DWORD dwCallTreatmentListOffset;
    DWORD dwDeviceClassesSize;
    DWORD dwDeviceClassesOffset;
    DWORD dwMaxCallDataSize;
    DWORD dwCallFeatures2;
    DWORD dwMaxNoAnswerTimeout;
    DWORD dwConnectedModes;
    DWORD dwOfferingModes;
    DWORD dwAvailableMediaModes;
};
typedef LINEADDRESSCAPS* LPLINEADDRESSCAPS;

struct LINEADDRESSSTATUS {
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwNumInUse;
    DWORD dwNumActiveCalls;
    DWORD dwNumOnHoldCalls;
    DWORD dwNumOnHoldPendCalls;
    DWORD dwAddressFeatures;
    DWORD dwNumRingsNoAnswer;
    // The count and the pair after it are separate fields: appendBlock sets only the pair, so
    // dwForwardNumEntries has to come with the fixed part.
    DWORD dwForwardNumEntries;
    DWORD dwForwardSize;
    DWORD dwForwardOffset;
    DWORD dwTerminalModesSize;
    DWORD dwTerminalModesOffset;
    DWORD dwDevSpecificSize;
    DWORD dwDevSpecificOffset;
};
typedef LINEADDRESSSTATUS* LPLINEADDRESSSTATUS;

struct LINECALLINFO {
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    // An HLINE is a DWORD, so this takes 4 bytes on 32-bit and 64-bit builds alike and sits at
    // offset 12, just past the size header. A header-only answer therefore leaves it as the caller
    // had it.
    HLINE hLine;
    DWORD dwLineDeviceID;
    DWORD dwAddressID;
    DWORD dwBearerMode;
    DWORD dwRate;
    DWORD dwMediaMode;
    DWORD dwAppSpecific;
    DWORD dwCallID;
    DWORD dwRelatedCallID;
    DWORD dwCallParamFlags;
    DWORD dwCallStates;
    DWORD dwMonitorDigitModes;
    DWORD dwMonitorMediaModes;
    LINEDIALPARAMS DialParams;
    DWORD dwOrigin;
    DWORD dwReason;
    DWORD dwCompletionID;
    DWORD dwNumOwners;
    DWORD dwNumMonitors;
    DWORD dwCountryCode;
    DWORD dwTrunk;
    // First of five groups of one pattern: flags, Size/Offset of the ID, Size/Offset of the name,
    // 20 bytes each. They start at offsets 108, 128, 148, 168 and 188, so the caller's ID pair is
    // at 112 and the name pair at 120.
    DWORD dwCallerIDFlags;
    DWORD dwCallerIDSize;
    DWORD dwCallerIDOffset;
    DWORD dwCallerIDNameSize;
    DWORD dwCallerIDNameOffset;
    DWORD dwCalledIDFlags;
    DWORD dwCalledIDSize;
    DWORD dwCalledIDOffset;
    DWORD dwCalledIDNameSize;
    DWORD dwCalledIDNameOffset;
    DWORD dwConnectedIDFlags;
    DWORD dwConnectedIDSize;
    DWORD dwConnectedIDOffset;
    DWORD dwConnectedIDNameSize;
    DWORD dwConnectedIDNameOffset;
    DWORD dwRedirectionIDFlags;
    DWORD dwRedirectionIDSize;
    DWORD dwRedirectionIDOffset;
    DWORD dwRedirectionIDNameSize;
    DWORD dwRedirectionIDNameOffset;
    DWORD dwRedirectingIDFlags;
    DWORD dwRedirectingIDSize;
    DWORD dwRedirectingIDOffset;
    DWORD dwRedirectingIDNameSize;
    DWORD dwRedirectingIDNameOffset;
    DWORD dwAppNameSize;
    DWORD dwAppNameOffset;
    DWORD dwDisplayableAddressSize;
    DWORD dwDisplayableAddressOffset;
    DWORD dwCalledPartySize;
    DWORD dwCalledPartyOffset;
    DWORD dwCommentSize;
    DWORD dwCommentOffset;
    DWORD dwDisplaySize;
    DWORD dwDisplayOffset;
    DWORD dwUserUserInfoSize;
    DWORD dwUserUserInfoOffset;
    DWORD dwHighLevelCompSize;
    DWORD dwHighLevelCompOffset;
    DWORD dwLowLevelCompSize;
    DWORD dwLowLevelCompOffset;
    DWORD dwChargingInfoSize;
    DWORD dwChargingInfoOffset;
    DWORD dwTerminalModesSize;
    DWORD dwTerminalModesOffset;
    DWORD dwDevSpecificSize;
    DWORD dwDevSpecificOffset;
    DWORD dwCallTreatment;
    DWORD dwCallDataSize;
    DWORD dwCallDataOffset;
    DWORD dwSendingFlowspecSize;
    DWORD dwSendingFlowspecOffset;
    DWORD dwReceivingFlowspecSize;
    DWORD dwReceivingFlowspecOffset;
};
typedef LINECALLINFO* LPLINECALLINFO;

struct LINECALLSTATUS {
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwCallState;
    DWORD dwCallStateMode;
    DWORD dwCallPrivilege;
    DWORD dwCallFeatures;
    DWORD dwDevSpecificSize;
    DWORD dwDevSpecificOffset;
    DWORD dwCallFeatures2;
    SYSTEMTIME tStateEntryTime;
};
typedef LINECALLSTATUS* LPLINECALLSTATUS;

// Has only dwTotalSize: the next two DWORDs are dwBearerMode and dwMinRate, not needed and used
// sizes. TapiStruct must not be pointed at it, since its header writes at offsets 4 and 8 would
// replace both.
struct LINECALLPARAMS {
    DWORD dwTotalSize;
    DWORD dwBearerMode;
    DWORD dwMinRate;
    DWORD dwMaxRate;
    DWORD dwMediaMode;
    DWORD dwCallParamFlags;
    DWORD dwAddressMode;
    DWORD dwAddressID;
    LINEDIALPARAMS DialParams;
    DWORD dwOrigAddressSize;
    DWORD dwOrigAddressOffset;
    DWORD dwDisplayableAddressSize;
    DWORD dwDisplayableAddressOffset;
    DWORD dwCalledPartySize;
    DWORD dwCalledPartyOffset;
    DWORD dwCommentSize;
    DWORD dwCommentOffset;
    DWORD dwUserUserInfoSize;
    DWORD dwUserUserInfoOffset;
    DWORD dwHighLevelCompSize;
    DWORD dwHighLevelCompOffset;
    DWORD dwLowLevelCompSize;
    DWORD dwLowLevelCompOffset;
    DWORD dwDevSpecificSize;
    DWORD dwDevSpecificOffset;
    DWORD dwPredictiveAutoTransferStates;
    DWORD dwTargetAddressSize;
    DWORD dwTargetAddressOffset;
    DWORD dwSendingFlowspecSize;
    DWORD dwSendingFlowspecOffset;
    DWORD dwReceivingFlowspecSize;
    DWORD dwReceivingFlowspecOffset;
    DWORD dwDeviceClassSize;
    DWORD dwDeviceClassOffset;
    DWORD dwDeviceConfigSize;
    DWORD dwDeviceConfigOffset;
    DWORD dwCallDataSize;
    DWORD dwCallDataOffset;
    DWORD dwNoAnswerTimeout;
    DWORD dwCallingPartyIDSize;
    DWORD dwCallingPartyIDOffset;
};
typedef LINECALLPARAMS* LPLINECALLPARAMS;

// No size header of its own: entries are 12 bytes each and follow one another in the list's block,
// with the file name kept outside the entry.
struct LINEPROVIDERENTRY {
    DWORD dwPermanentProviderID;
    DWORD dwProviderFilenameSize;
    DWORD dwProviderFilenameOffset;
};
typedef LINEPROVIDERENTRY* LPLINEPROVIDERENTRY;

// dwNumProviders entries make up the block, so two providers give a dwProviderListSize of 24; the
// block and the file names lie past the 24-byte fixed part.
struct LINEPROVIDERLIST {
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwNumProviders;
    DWORD dwProviderListSize;
    DWORD dwProviderListOffset;
};
typedef LINEPROVIDERLIST* LPLINEPROVIDERLIST;

// Structures that appear only in signatures; the provider never looks inside.
struct LINEFORWARDLIST;
typedef LINEFORWARDLIST* LPLINEFORWARDLIST;
struct LINEGENERATETONE;
typedef LINEGENERATETONE* LPLINEGENERATETONE;
struct LINEMONITORTONE;
typedef LINEMONITORTONE* LPLINEMONITORTONE;
struct LINEMEDIACONTROLDIGIT;
typedef LINEMEDIACONTROLDIGIT* LPLINEMEDIACONTROLDIGIT;
struct LINEMEDIACONTROLMEDIA;
typedef LINEMEDIACONTROLMEDIA* LPLINEMEDIACONTROLMEDIA;
struct LINEMEDIACONTROLTONE;
typedef LINEMEDIACONTROLTONE* LPLINEMEDIACONTROLTONE;
struct LINEMEDIACONTROLCALLSTATE;
typedef LINEMEDIACONTROLCALLSTATE* LPLINEMEDIACONTROLCALLSTATE;
struct PHONEBUTTONINFO;
typedef PHONEBUTTONINFO* LPPHONEBUTTONINFO;
struct PHONECAPS;
typedef PHONECAPS* LPPHONECAPS;
struct PHONESTATUS;
typedef PHONESTATUS* LPPHONESTATUS;

#pragma pack(pop)

// TAPI 2.0 fixed sizes.
static_assert(sizeof(LINEDIALPARAMS) == 16, "LINEDIALPARAMS");
static_assert(sizeof(LINEEXTENSIONID) == 16, "LINEEXTENSIONID");
static_assert(sizeof(PHONEEXTENSIONID) == 16, "PHONEEXTENSIONID");
static_assert(sizeof(VARSTRING) == 24, "VARSTRING");
static_assert(sizeof(LINEDEVCAPS) == 252, "LINEDEVCAPS");
static_assert(sizeof(LINEDEVSTATUS) == 88, "LINEDEVSTATUS");
static_assert(sizeof(LINEADDRESSCAPS) == 228, "LINEADDRESSCAPS");
static_assert(sizeof(LINEADDRESSSTATUS) == 64, "LINEADDRESSSTATUS");
static_assert(sizeof(LINECALLINFO) == 324, "LINECALLINFO");
static_assert(sizeof(LINECALLSTATUS) == 56, "LINECALLSTATUS");
static_assert(sizeof(LINECALLPARAMS) == 176, "LINECALLPARAMS");
static_assert(sizeof(LINEPROVIDERENTRY) == 12, "LINEPROVIDERENTRY");
static_assert(sizeof(LINEPROVIDERLIST) == 24, "LINEPROVIDERLIST");
