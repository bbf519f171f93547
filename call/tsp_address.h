#pragma once
// The one dialable address of a line: the telephone's own number. It answers
// TAPI's address queries from a capabilities and a status template, and it
// owns every call on the address, keyed by the call's driver handle.
//
// The address takes no lock: its line guards the address and its calls with
// the line's own lock, for TAPI's threads and for the link's parser thread.

#include <map>
#include <memory>
#include <vector>

#include "call/ansi_text.h"
#include "call/tsp_call.h"
#include "tapi/tapi_types.h"

class TspAddress {
public:
    // Fixed sizes of the TAPI 2.0 structures the address reports.
    static constexpr DWORD kAddressCapsSize = 228;
    static constexpr DWORD kAddressStatusSize = 64;

    // phoneNumber: the telephone's own number, at most 79 characters; a longer
    // one (or none) leaves the address without a number.
    explicit TspAddress(const char* phoneNumber);
    virtual ~TspAddress();

    TspAddress(const TspAddress&) = delete;
    TspAddress& operator=(const TspAddress&) = delete;

    virtual LONG TSPI_lineGetAddressCaps(DWORD dwDeviceID, DWORD dwAddressID, DWORD dwTSPIVersion,
                                         DWORD dwExtVersion, LINEADDRESSCAPS* lpAddressCaps);
    virtual LONG TSPI_lineGetAddressStatus(HDRVLINE hdLine, DWORD dwAddressID,
                                           LINEADDRESSSTATUS* lpAddressStatus);

    // Registers the call under its hdCall; the address owns it from now on.
    // Its dwAddressID becomes this address's ID. Without a call, with hdCall 0
    // or with a handle already registered: LINEERR_OPERATIONFAILED, and the
    // offered call is destroyed (never the one already registered).
    LONG addCall(std::unique_ptr<TspCall> call);
    // Unregisters the call and destroys it. 0 also when it was not registered
    // (then nothing is destroyed); LINEERR_OPERATIONFAILED without a call,
    // with hdCall 0 or when no call is registered at all.
    LONG removeCall(TspCall* call);
    // The registered call with that handle, or none.
    TspCall* findCall(HDRVCALL hdCall) const;
    // The registered calls in ascending handle order.
    std::vector<TspCall*> calls() const;

    // Whether some registered call is in exactly that LINECALLSTATE.
    bool hasCallInState(DWORD state) const;
    // The OR of the LINECALLSTATE values the registered calls are in, in one
    // pass over the calls.
    DWORD callStatesPresent() const;
    DWORD countCallsInUse() const;   // every state but IDLE
    DWORD countActiveCalls() const;  // all but IDLE, ONHOLD, ONHOLDPENDTRANSFER, ONHOLDPENDCONF
    DWORD countOnHoldCalls() const;  // ONHOLD
    DWORD countOnHoldPendingCalls() const;  // ONHOLDPENDTRANSFER or ONHOLDPENDCONF

    DWORD addressID() const noexcept { return addressID_; }
    void setAddressID(DWORD id) noexcept { addressID_ = id; }
    void setLineDeviceID(DWORD id) noexcept { caps_.dwLineDeviceID = id; }
    const char* phoneNumber() const noexcept { return phoneNumber_.c_str(); }
    // The telephone's own number changed in the configuration (a number too
    // long for the field leaves it as it was).
    void setPhoneNumber(const char* phoneNumber) noexcept { phoneNumber_.set(phoneNumber); }

    // Replace dwAddressStates / dwTransferModes of the capabilities.
    void setAddressStates(DWORD states) noexcept { caps_.dwAddressStates = states; }
    void setTransferModes(DWORD modes) noexcept { caps_.dwTransferModes = modes; }

    DWORD callFeatures() const noexcept { return caps_.dwCallFeatures; }
    DWORD addressFeatures() const noexcept { return caps_.dwAddressFeatures; }

protected:
    // For the device-specific address, which writes its own capability values.
    LINEADDRESSCAPS& capabilities() noexcept { return caps_; }

private:
    template <class Pred>
    DWORD countCalls(Pred pred) const;

    DWORD addressID_ = 0;
    LINEADDRESSSTATUS status_;
    AnsiText phoneNumber_;
    std::map<HDRVCALL, std::unique_ptr<TspCall>> calls_;
    LINEADDRESSCAPS caps_;
};
