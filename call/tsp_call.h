#pragma once
// One call that the provider knows: a call TAPI asked for or one the telephone
// announced. It holds TAPI's view of the call as a LINECALLSTATUS and a
// LINECALLINFO template, the handles that tie it to TAPI and to the
// telephone, the request under way on it and the party texts, and answers
// TAPI's three call queries.
//
// The call takes no lock: its owner (the line) guards every call with its own
// lock, both for TAPI's threads and for the link's parser thread.

#include <cstdint>

#include "call/call_texts.h"
#include "call/phone_message.h"
#include "tapi/tapi_types.h"

class TspCall {
public:
    // Fixed sizes of the TAPI 2.0 structures the call reports.
    static constexpr DWORD kCallStatusSize = 56;
    static constexpr DWORD kCallInfoSize = 324;

    explicit TspCall(DWORD callReference);
    virtual ~TspCall();

    TspCall(const TspCall&) = delete;
    TspCall& operator=(const TspCall&) = delete;

    virtual LONG TSPI_lineGetCallStatus(HDRVCALL hdCall, LINECALLSTATUS* lpCallStatus);
    virtual LONG TSPI_lineGetCallInfo(HDRVCALL hdCall, LINECALLINFO* lpCallInfo);
    virtual LONG TSPI_lineGetCallAddressID(HDRVCALL hdCall, DWORD* lpdwAddressID);

    // Moves the call along the call-state transition table; true when its
    // state changed. Nothing else of the call changes.
    bool applyEvent(PhoneEventKind kind);

    // Takes TAPI's call parameters into the call, or the defaults when there
    // are none. Always 0.
    LONG applyCallParams(const LINECALLPARAMS* lpCallParams);

    // Handles. hdCall is a value of the process's handle source, drawn when
    // the call is made and returned to it when the call is destroyed, so no
    // later call gets it; it is pointer-sized, as is htCall. It is 0 only when
    // the source had no value to give, and a line places no such call.
    // setHdCall changes the handle the call answers to (tests); the drawn
    // value is still the one returned.
    HDRVCALL hdCall() const noexcept { return hdCall_; }
    void setHdCall(HDRVCALL hdCall) noexcept { hdCall_ = hdCall; }
    HTAPICALL htCall() const noexcept { return htCall_; }
    void setHtCall(HTAPICALL htCall) noexcept { htCall_ = htCall; }

    // The telephone's reference number of the call; also the call's dwCallID.
    DWORD callReference() const noexcept { return callReference_; }
    void setCallReference(DWORD reference) noexcept;

    DWORD callState() const noexcept { return status_.dwCallState; }
    void setCallState(DWORD state) noexcept { status_.dwCallState = state; }
    DWORD callStateMode() const noexcept { return status_.dwCallStateMode; }
    void setCallStateMode(DWORD mode) noexcept { status_.dwCallStateMode = mode; }
    DWORD callFeatures() const noexcept { return status_.dwCallFeatures; }
    void setCallFeatures(DWORD features) noexcept { status_.dwCallFeatures = features; }

    HLINE hLine() const noexcept { return info_.hLine; }
    void setHLine(HLINE hLine) noexcept { info_.hLine = hLine; }
    DWORD lineDeviceID() const noexcept { return info_.dwLineDeviceID; }
    void setLineDeviceID(DWORD id) noexcept { info_.dwLineDeviceID = id; }
    DWORD addressID() const noexcept { return info_.dwAddressID; }
    void setAddressID(DWORD id) noexcept { info_.dwAddressID = id; }
    DWORD mediaMode() const noexcept { return info_.dwMediaMode; }
    void setMediaMode(DWORD mode) noexcept { info_.dwMediaMode = mode; }
    DWORD appSpecific() const noexcept { return info_.dwAppSpecific; }
    void setAppSpecific(DWORD value) noexcept { info_.dwAppSpecific = value; }
    DWORD origin() const noexcept { return info_.dwOrigin; }
    void setOrigin(DWORD origin) noexcept { info_.dwOrigin = origin; }
    DWORD reason() const noexcept { return info_.dwReason; }
    void setReason(DWORD reason) noexcept { info_.dwReason = reason; }
    DWORD countryCode() const noexcept { return info_.dwCountryCode; }
    void setCountryCode(DWORD code) noexcept { info_.dwCountryCode = code; }
    DWORD callStates() const noexcept { return info_.dwCallStates; }

    DWORD callerIDFlags() const noexcept { return info_.dwCallerIDFlags; }
    void setCallerIDFlags(DWORD flags) noexcept { info_.dwCallerIDFlags = flags; }
    DWORD calledIDFlags() const noexcept { return info_.dwCalledIDFlags; }
    void setCalledIDFlags(DWORD flags) noexcept { info_.dwCalledIDFlags = flags; }
    DWORD connectedIDFlags() const noexcept { return info_.dwConnectedIDFlags; }
    void setConnectedIDFlags(DWORD flags) noexcept { info_.dwConnectedIDFlags = flags; }
    DWORD redirectionIDFlags() const noexcept { return info_.dwRedirectionIDFlags; }
    void setRedirectionIDFlags(DWORD flags) noexcept { info_.dwRedirectionIDFlags = flags; }
    DWORD redirectingIDFlags() const noexcept { return info_.dwRedirectingIDFlags; }
    void setRedirectingIDFlags(DWORD flags) noexcept { info_.dwRedirectingIDFlags = flags; }

    // The twelve party texts (callerID ... chargingInfo), at most 79
    // characters each; a longer text leaves the field as it was.
    const CallTexts& texts() const noexcept { return texts_; }
    CallTexts& texts() noexcept { return texts_; }

    // The information template as it stands (the reported fields without the
    // caller's sizes and offsets).
    const LINECALLINFO& infoTemplate() const noexcept { return info_; }

private:
    const std::uintptr_t drawnHandle_;
    HDRVCALL hdCall_;
    HTAPICALL htCall_{};
    LINECALLSTATUS status_;
    LINECALLINFO info_;
    DWORD callReference_;
    CallTexts texts_;
};
