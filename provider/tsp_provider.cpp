/*
 * Routes TAPI's requests to the line objects this provider owns. A request names a device ID, a
 * line handle or a call handle; two maps turn handles into device IDs, and findLine turns an ID
 * into a line under linesMutex_, which is released before the line does its work. TAPI enumerates
 * first, then initialises: enumeration reports the configured line count and keeps the callback,
 * and initialisation sets the ID base before createDevices fills the list. Shutdown stops the
 * lines but leaves them in the list. Lines added later pass from Announced to ByDeviceID, and a
 * Withdrawn line is still reached through its handles and calls.
 */
#include "provider/tsp_provider.h"

#include <chrono>
#include <new>
#include <string>
#include <utility>

#include "call/tsp_call.h"
#include "ui/config_dialog.h"
#include "config/config_key.h"
#include "ui/provider_install.h"
#include "config/string_resources.h"
#include "line/tsp_line.h"
#include "provider/module_path.h"
#include "tapi/codepage.h"

namespace {
// MAX_PATH: the size of the buffer TAPI gives TSPI_providerUIIdentify.
constexpr std::size_t kUILibraryPathMaxUnits = 260;
}  // namespace

TspProvider::TspProvider(HINSTANCE moduleInstance)
    : moduleInstance_(moduleInstance)
{
}

TspProvider::~TspProvider()
{
    // The lines must go here, in the destructor's body. Members are destroyed in reverse order of
    // declaration, so calls_ would otherwise die before lines_, while the lines still hold the
    // pointer to it that setCallDirectory gave them.
    clearLines();
}

// ------------------------------------------------------------------ lookups

TspLine* TspProvider::findLine(DWORD dwDeviceID, bool withdrawnToo) const
{
    // The mutex is not recursive, so no caller may hold linesMutex_ here. The pointer returned is
    // used after the lock is released; that works because each slot owns its line through a
    // unique_ptr, so growth of the vector moves the slots but not the lines.
    std::lock_guard<std::mutex> lock(linesMutex_);
    // Lines built at initialisation sit at their device ID's place; lines
    // added later have the IDs TAPI gave them, past those.
    const DWORD offset = dwDeviceID - lineDeviceIDBase_;
    // With base 10 and three lines, ID 12 gives offset 2, the third slot. ID 5 would wrap to
    // offset 0xFFFFFFFB; the comparison with the base rejects it before the offset is looked at.
    if (dwDeviceID >= lineDeviceIDBase_ && offset < lines_.size()) {
        const LineSlot& slot = lines_[offset];
        // The slot's own ID is compared because a line bound later may sit at this index under
        // another ID. An Announced slot still holds the default ID 0, which must not be taken for
        // a real device 0. When the slot does match, its answer is final: a withdrawn line gives
        // nullptr unless the caller asked for withdrawn ones.
        if (slot.reach != Reach::Announced && slot.deviceID == dwDeviceID)
            return slot.reach == Reach::ByDeviceID ||
                           (withdrawnToo && slot.reach == Reach::Withdrawn)
                       ? slot.line.get()
                       : nullptr;
    }
    // The scan serves IDs that do not follow from the position. With base 10 and three built
    // lines, a line announced at index 3 and bound by TAPI as ID 40 has offset 30, beyond the four
    // slots, and is found only here.
    for (const LineSlot& slot : lines_) {
        if (slot.reach == Reach::ByDeviceID && slot.deviceID == dwDeviceID)
            return slot.line.get();
        if (withdrawnToo && slot.reach == Reach::Withdrawn && slot.deviceID == dwDeviceID)
            return slot.line.get();
    }
    return nullptr;
}

bool TspProvider::isLineDeviceID(DWORD dwDeviceID) const
{
    return findLine(dwDeviceID, false) != nullptr;
}

TspLine* TspProvider::lineByDeviceID(DWORD dwDeviceID) const
{
    return findLine(dwDeviceID, false);
}

bool TspProvider::isWithdrawnDeviceID(DWORD dwDeviceID) const
{
    // The narrow search must fail and the wide one succeed. An ID that was never given out fails
    // both and answers false, which lets callers tell LINEERR_BADDEVICEID from
    // LINEERR_OPERATIONFAILED.
    return findLine(dwDeviceID, false) == nullptr && findLine(dwDeviceID, true) != nullptr;
}

std::size_t TspProvider::numLines() const
{
    std::lock_guard<std::mutex> lock(linesMutex_);
    return lines_.size();
}

TspLine* TspProvider::lineByHandle(HDRVLINE hdLine) const
{
    DWORD deviceID = 0;
    // The handle map yields a device ID, not a line, so a second search follows. It includes
    // withdrawn lines, because TAPI must still be able to use and close a handle it opened before
    // the withdrawal.
    return handles_.find(hdLine, deviceID) ? findLine(deviceID, true) : nullptr;
}

// Only the call map is asked: no other line's lock is taken. The line itself
// checks the call again under its own lock.
TspLine* TspProvider::lineOfCall(HDRVCALL hdCall) const
{
    DWORD deviceID = 0;
    // A null handle is turned away before the map is asked. Withdrawn lines are included, so that
    // calls still running on such a line can be queried, dropped and closed.
    return hdCall != nullptr && calls_.find(hdCall, deviceID) ? findLine(deviceID, true) : nullptr;
}

LONG TspProvider::addLine(std::unique_ptr<TspLine> line)
{
    if (!line)
        return LINEERR_OPERATIONFAILED;
    std::lock_guard<std::mutex> lock(linesMutex_);
    try {
        // The slot is made first, since this is the step that can run out of memory. If it throws,
        // the list is unchanged and the unique_ptr parameter destroys the line on return.
        lines_.emplace_back();
    } catch (const std::bad_alloc&) {
        return LINEERR_NOMEM;
    }
    const DWORD offset = static_cast<DWORD>(lines_.size() - 1);
    const DWORD deviceID = lineDeviceIDBase_ + offset;
    line->setDeviceID(deviceID);
    // The line keeps a plain pointer to calls_, the map that lineOfCall searches, so calls_ has to
    // outlive the line.
    line->setCallDirectory(&calls_);
    lines_.back().deviceID = deviceID;
    // DWORD addition wraps without an error: with base 0xFFFFFFFE the third line has offset 2 and
    // gets ID 0, which is below the base. Such a line stays owned and counted, but findLine never
    // returns it, so it cannot answer for a device that belongs to another provider.
    if (deviceID < lineDeviceIDBase_)
        lines_.back().reach = Reach::NoDeviceID;  // the ID wrapped past 0xFFFFFFFF
    lines_.back().line = std::move(line);
    return 0;
}

LONG TspProvider::announceLine(std::unique_ptr<TspLine> line, DWORD& temporaryID)
{
    if (!line)
        return LINEERR_OPERATIONFAILED;
    std::lock_guard<std::mutex> lock(linesMutex_);
    try {
        lines_.emplace_back();
    } catch (const std::bad_alloc&) {
        return LINEERR_NOMEM;
    }
    line->setCallDirectory(&calls_);
    LineSlot& slot = lines_.back();
    // Marked before the lock is released, since a new slot starts as ByDeviceID with ID 0 and
    // could otherwise be found as device 0. The reach stays Announced until
    // TSPI_providerCreateLineDevice finds the slot by its temporary ID.
    slot.reach = Reach::Announced;
    slot.temporaryID = nextTemporaryID_++;
    slot.line = std::move(line);
    // This function sends nothing itself. The caller passes the temporary ID to sendLineCreate
    // once the lock is gone, and TAPI hands the same number back to TSPI_providerCreateLineDevice.
    temporaryID = slot.temporaryID;
    return 0;
}

bool TspProvider::isBound(const TspLine* line) const
{
    std::lock_guard<std::mutex> lock(linesMutex_);
    for (const LineSlot& slot : lines_) {
        // A withdrawn line counts as bound because it did receive a device ID. An Announced line,
        // or one whose ID wrapped, answers false.
        if (slot.line.get() == line)
            return slot.reach == Reach::ByDeviceID || slot.reach == Reach::Withdrawn;
    }
    return false;
}

void TspProvider::withdrawLine(const TspLine* line)
{
    std::lock_guard<std::mutex> lock(linesMutex_);
    for (LineSlot& slot : lines_) {
        // Only a line within reach by device ID changes; an Announced one is left as it is and can
        // still be bound afterwards. There is no way back, because binding picks Announced slots
        // only. The line object stays in the list, so pointers to it remain valid.
        if (slot.line.get() == line && slot.reach == Reach::ByDeviceID)
            slot.reach = Reach::Withdrawn;
    }
}

bool TspProvider::lineHasCalls(const TspLine* line) const
{
    DWORD deviceID = 0;
    {
        std::lock_guard<std::mutex> lock(linesMutex_);
        bool found = false;
        for (const LineSlot& slot : lines_) {
            // calls_ is keyed by device ID, so the line must have a real one. For an Announced
            // line the default ID 0 would ask about the calls of some other line.
            if (slot.line.get() == line &&
                (slot.reach == Reach::ByDeviceID || slot.reach == Reach::Withdrawn)) {
                deviceID = slot.deviceID;
                found = true;
            }
        }
        if (!found)
            return false;
    }
    // Asked after the block above has released linesMutex_, so the list's lock is not held while
    // the call map is searched.
    return calls_.anyOnLine(deviceID);
}

void TspProvider::sendLineCreate(DWORD temporaryID) const
{
    // Without a callback from TSPI_providerEnumDevices nothing is sent. The first parameter of
    // LINE_CREATE is the provider handle that came with that callback, the second the temporary
    // ID, by which TAPI refers to the line until it assigns a device ID.
    if (lineCreateProc_ != nullptr)
        lineCreateProc_(nullptr, nullptr, LINE_CREATE, reinterpret_cast<DWORD_PTR>(hProvider_),
                        temporaryID, 0);
}

void TspProvider::sendLineRemove(DWORD deviceID) const
{
    // LINE_REMOVE carries the permanent device ID, not the temporary one, so it suits only a line
    // that has been bound.
    if (lineCreateProc_ != nullptr)
        lineCreateProc_(nullptr, nullptr, LINE_REMOVE, deviceID, 0, 0);
}

void TspProvider::reserveLines(std::size_t count)
{
    try {
        // Takes no lock, so it belongs to the time when the list is being built and no other
        // thread uses it. A failed reserve leaves the vector as it was, and a count beyond the
        // vector's limit is caught here as well.
        lines_.reserve(count);
    } catch (const std::exception&) {
        // addLine reports it when the room is really missing.
    }
}

LONG TspProvider::registerOpenLine(TspLine* line, HDRVLINE hdLine)
{
    if (line == nullptr || hdLine == nullptr)
        return LINEERR_OPERATIONFAILED;
    // The device ID is read from the line at this moment, so setDeviceID must have run before.
    // Both ways a line becomes reachable, addLine and TSPI_providerCreateLineDevice, see to that
    // before TAPI can open it.
    return handles_.insert(hdLine, line->deviceID());
}

LONG TspProvider::unregisterLine(HDRVLINE hdLine)
{
    return handles_.erase(hdLine);
}

void TspProvider::clearLines()
{
    // The maps store device IDs, and the next set of lines may get the same ones. A handle left
    // over from the old set would then lead to a new line that never issued it.
    handles_.clear();
    std::vector<LineSlot> gone;
    {
        std::lock_guard<std::mutex> lock(linesMutex_);
        // The swap empties the list in one step under the lock, so a lookup from now on finds no
        // line, while the old ones wait in the local vector for their destruction.
        gone.swap(lines_);
    }
    // Destroyed outside the list's lock: a line's destruction ends its link.
    gone.clear();
    // Emptied last, when no line is left that could still use the map through its pointer.
    calls_.clear();
}

// --------------------------------------------------------------- forwarding

template <class Op>
LONG TspProvider::forwardByHandle(HDRVLINE hdLine, Op op)
{
    TspLine* line = lineByHandle(hdLine);
    // The operation runs without linesMutex_, so a slow line does not hold up lookups for the
    // others, and the operation may itself call provider methods that take the lock.
    return line != nullptr ? op(*line) : LINEERR_INVALLINEHANDLE;
}

template <class Op>
LONG TspProvider::forwardByDeviceID(DWORD dwDeviceID, Op op)
{
    TspLine* line = lineByDeviceID(dwDeviceID);
    if (line != nullptr)
        return op(*line);
    // TAPI may still name a device whose LINE_REMOVE it has not yet dealt with, and gets the
    // specific error for it. An ID that matches no line gets the general one.
    return isWithdrawnDeviceID(dwDeviceID) ? LINEERR_BADDEVICEID : LINEERR_OPERATIONFAILED;
}

template <class Op>
LONG TspProvider::forwardToCallsLine(HDRVCALL hdCall, Op op)
{
    TspLine* line = lineOfCall(hdCall);
    return line != nullptr ? op(*line) : LINEERR_INVALCALLHANDLE;
}

template <class Op>
LONG TspProvider::forwardToCallsLine(HDRVCALL hdFirstCall, HDRVCALL hdSecondCall, Op op)
{
    TspLine* first = lineOfCall(hdFirstCall);
    if (first == nullptr)
        return LINEERR_INVALCALLHANDLE;
    TspLine* second = lineOfCall(hdSecondCall);
    if (second == nullptr)
        return LINEERR_INVALCALLHANDLE;
    // Both handles are valid here but belong to different lines. A line can only join, swap or
    // transfer calls of its own, so the request fails as an operation and not as a bad handle.
    if (first != second)
        return LINEERR_OPERATIONFAILED;
    return op(*first);
}

// ------------------------------------------------------------ line handle

LONG TspProvider::TSPI_lineClose(HDRVLINE hdLine)
{
    return forwardByHandle(hdLine, [&](TspLine& line) {
        // The line closes first and its open count decides what follows. After two opens the first
        // close leaves a count of 1 and the handle stays registered; the second brings it to 0 and
        // removes it. A failed close leaves the entry in place.
        const LONG result = line.TSPI_lineClose(hdLine);
        // The handle names the line until its last open is closed.
        if (result == 0 && line.numOpens() == 0)
            unregisterLine(hdLine);
        return result;
    });
}

LONG TspProvider::TSPI_lineConditionalMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes,
                                                     LPLINECALLPARAMS const lpCallParams)
{
    return forwardByHandle(hdLine, [&](TspLine& line) {
        return line.TSPI_lineConditionalMediaDetection(hdLine, dwMediaModes, lpCallParams);
    });
}

LONG TspProvider::TSPI_lineGetAddressID(HDRVLINE hdLine, LPDWORD lpdwAddressID, DWORD dwAddressMode,
                                        LPCWSTR lpsAddress, DWORD dwSize)
{
    return forwardByHandle(hdLine, [&](TspLine& line) {
        return line.TSPI_lineGetAddressID(hdLine, lpdwAddressID, dwAddressMode, lpsAddress, dwSize);
    });
}

LONG TspProvider::TSPI_lineGetAddressStatus(HDRVLINE hdLine, DWORD dwAddressID,
                                            LPLINEADDRESSSTATUS lpAddressStatus)
{
    // Checked before the lookup, so a null structure gives LINEERR_OPERATIONFAILED even when the
    // handle is unknown too.
    if (lpAddressStatus == nullptr)
        return LINEERR_OPERATIONFAILED;
    return forwardByHandle(hdLine, [&](TspLine& line) {
        return line.TSPI_lineGetAddressStatus(hdLine, dwAddressID, lpAddressStatus);
    });
}

LONG TspProvider::TSPI_lineGetLineDevStatus(HDRVLINE hdLine, LPLINEDEVSTATUS lpLineDevStatus)
{
    if (lpLineDevStatus == nullptr)
        return LINEERR_OPERATIONFAILED;
    return forwardByHandle(hdLine, [&](TspLine& line) {
        return line.TSPI_lineGetLineDevStatus(hdLine, lpLineDevStatus);
    });
}

LONG TspProvider::TSPI_lineGetNumAddressIDs(HDRVLINE hdLine, LPDWORD lpdwNumAddressIDs)
{
    return forwardByHandle(hdLine, [&](TspLine& line) {
        return line.TSPI_lineGetNumAddressIDs(hdLine, lpdwNumAddressIDs);
    });
}

LONG TspProvider::TSPI_lineMakeCall(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, HTAPICALL htCall,
                                    LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress,
                                    DWORD dwCountryCode, LPLINECALLPARAMS const lpCallParams)
{
    // The new call has no driver handle yet, so the line handle picks the line. That handle still
    // works on a withdrawn line.
    return forwardByHandle(hdLine, [&](TspLine& line) {
        return line.TSPI_lineMakeCall(dwRequestID, hdLine, htCall, lphdCall, lpszDestAddress,
                                      dwCountryCode, lpCallParams);
    });
}

LONG TspProvider::TSPI_lineSetDefaultMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes)
{
    return forwardByHandle(hdLine, [&](TspLine& line) {
        return line.TSPI_lineSetDefaultMediaDetection(hdLine, dwMediaModes);
    });
}

LONG TspProvider::TSPI_lineSetStatusMessages(HDRVLINE hdLine, DWORD dwLineStates,
                                             DWORD dwAddressStates)
{
    return forwardByHandle(hdLine, [&](TspLine& line) {
        return line.TSPI_lineSetStatusMessages(hdLine, dwLineStates, dwAddressStates);
    });
}

// ------------------------------------------------------------ line device ID

LONG TspProvider::TSPI_lineGetAddressCaps(DWORD dwDeviceID, DWORD dwAddressID, DWORD dwTSPIVersion,
                                          DWORD dwExtVersion, LPLINEADDRESSCAPS lpAddressCaps)
{
    if (lpAddressCaps == nullptr)
        return LINEERR_OPERATIONFAILED;
    return forwardByDeviceID(dwDeviceID, [&](TspLine& line) {
        return line.TSPI_lineGetAddressCaps(dwDeviceID, dwAddressID, dwTSPIVersion, dwExtVersion,
                                            lpAddressCaps);
    });
}

LONG TspProvider::TSPI_lineGetDevCaps(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwExtVersion,
                                      LPLINEDEVCAPS lpLineDevCaps)
{
    if (lpLineDevCaps == nullptr)
        return LINEERR_OPERATIONFAILED;
    return forwardByDeviceID(dwDeviceID, [&](TspLine& line) {
        return line.TSPI_lineGetDevCaps(dwDeviceID, dwTSPIVersion, dwExtVersion, lpLineDevCaps);
    });
}

LONG TspProvider::TSPI_lineGetExtensionID(DWORD dwDeviceID, DWORD dwTSPIVersion,
                                          LPLINEEXTENSIONID lpExtensionID)
{
    return forwardByDeviceID(dwDeviceID, [&](TspLine& line) {
        return line.TSPI_lineGetExtensionID(dwDeviceID, dwTSPIVersion, lpExtensionID);
    });
}

LONG TspProvider::TSPI_lineOpen(DWORD dwDeviceID, HTAPILINE htLine, LPHDRVLINE lphdLine,
                                DWORD dwTSPIVersion, LINEEVENT lpfnEventProc)
{
    // Going by device ID keeps a withdrawn line from being opened again: the caller gets
    // LINEERR_BADDEVICEID, while handles opened earlier go on working.
    return forwardByDeviceID(dwDeviceID, [&](TspLine& line) {
        const LONG result =
            line.TSPI_lineOpen(dwDeviceID, htLine, lphdLine, dwTSPIVersion, lpfnEventProc);
        // A failed open must not enter a handle, since TAPI will never close it and the entry
        // would stay.
        if (result != 0)
            return result;
        // The key is the handle TAPI will pass back: the one just written for it.
        registerOpenLine(&line, lphdLine != nullptr ? *lphdLine : line.driverHandle());
        return LONG{0};
    });
}

// -------------------------------------------------------------- call's line

LONG TspProvider::TSPI_lineAccept(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                  LPCSTR lpsUserUserInfo, DWORD dwSize)
{
    return forwardToCallsLine(hdCall, [&](TspLine& line) {
        return line.TSPI_lineAccept(dwRequestID, hdCall, lpsUserUserInfo, dwSize);
    });
}

LONG TspProvider::TSPI_lineAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall,
                                           HDRVCALL hdConsultCall)
{
    // Both handles are resolved, and the request reaches the line only if the two calls share it.
    // Transfer and swap below follow the same rule.
    return forwardToCallsLine(hdConfCall, hdConsultCall, [&](TspLine& line) {
        return line.TSPI_lineAddToConference(dwRequestID, hdConfCall, hdConsultCall);
    });
}

LONG TspProvider::TSPI_lineAnswer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                  LPCSTR lpsUserUserInfo, DWORD dwSize)
{
    return forwardToCallsLine(hdCall, [&](TspLine& line) {
        return line.TSPI_lineAnswer(dwRequestID, hdCall, lpsUserUserInfo, dwSize);
    });
}

LONG TspProvider::TSPI_lineCloseCall(HDRVCALL hdCall)
{
    return forwardToCallsLine(hdCall,
                              [&](TspLine& line) { return line.TSPI_lineCloseCall(hdCall); });
}

LONG TspProvider::TSPI_lineCompleteTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                            HDRVCALL hdConsultCall, HTAPICALL htConfCall,
                                            LPHDRVCALL lphdConfCall, DWORD dwTransferMode)
{
    return forwardToCallsLine(hdCall, hdConsultCall, [&](TspLine& line) {
        return line.TSPI_lineCompleteTransfer(dwRequestID, hdCall, hdConsultCall, htConfCall,
                                              lphdConfCall, dwTransferMode);
    });
}

LONG TspProvider::TSPI_lineDial(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR lpszDestAddress,
                                DWORD dwCountryCode)
{
    return forwardToCallsLine(hdCall, [&](TspLine& line) {
        return line.TSPI_lineDial(dwRequestID, hdCall, lpszDestAddress, dwCountryCode);
    });
}

LONG TspProvider::TSPI_lineDrop(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo,
                                DWORD dwSize)
{
    return forwardToCallsLine(hdCall, [&](TspLine& line) {
        return line.TSPI_lineDrop(dwRequestID, hdCall, lpsUserUserInfo, dwSize);
    });
}

LONG TspProvider::TSPI_lineHold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall)
{
    return forwardToCallsLine(
        hdCall, [&](TspLine& line) { return line.TSPI_lineHold(dwRequestID, hdCall); });
}

LONG TspProvider::TSPI_linePrepareAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall,
                                                  HTAPICALL htConsultCall,
                                                  LPHDRVCALL lphdConsultCall,
                                                  LPLINECALLPARAMS const lpCallParams)
{
    // The consultation call is only about to be created, so the conference call alone determines
    // the line. TSPI_lineSetupTransfer works likewise with its existing call.
    return forwardToCallsLine(hdConfCall, [&](TspLine& line) {
        return line.TSPI_linePrepareAddToConference(dwRequestID, hdConfCall, htConsultCall,
                                                    lphdConsultCall, lpCallParams);
    });
}

LONG TspProvider::TSPI_lineRedirect(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                    LPCWSTR lpszDestAddress, DWORD dwCountryCode)
{
    return forwardToCallsLine(hdCall, [&](TspLine& line) {
        return line.TSPI_lineRedirect(dwRequestID, hdCall, lpszDestAddress, dwCountryCode);
    });
}

LONG TspProvider::TSPI_lineSetAppSpecific(HDRVCALL hdCall, DWORD dwAppSpecific)
{
    return forwardToCallsLine(
        hdCall, [&](TspLine& line) { return line.TSPI_lineSetAppSpecific(hdCall, dwAppSpecific); });
}

LONG TspProvider::TSPI_lineSetMediaMode(HDRVCALL hdCall, DWORD dwMediaMode)
{
    return forwardToCallsLine(
        hdCall, [&](TspLine& line) { return line.TSPI_lineSetMediaMode(hdCall, dwMediaMode); });
}

LONG TspProvider::TSPI_lineSetupTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                         HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                                         LPLINECALLPARAMS const lpCallParams)
{
    return forwardToCallsLine(hdCall, [&](TspLine& line) {
        return line.TSPI_lineSetupTransfer(dwRequestID, hdCall, htConsultCall, lphdConsultCall,
                                           lpCallParams);
    });
}

LONG TspProvider::TSPI_lineSwapHold(DRV_REQUESTID dwRequestID, HDRVCALL hdActiveCall,
                                    HDRVCALL hdHeldCall)
{
    return forwardToCallsLine(hdActiveCall, hdHeldCall, [&](TspLine& line) {
        return line.TSPI_lineSwapHold(dwRequestID, hdActiveCall, hdHeldCall);
    });
}

LONG TspProvider::TSPI_lineUnhold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall)
{
    return forwardToCallsLine(
        hdCall, [&](TspLine& line) { return line.TSPI_lineUnhold(dwRequestID, hdCall); });
}

// --------------------------------------------------------------------- call
// The queries run through the call's line, which holds its lock while the
// call is copied out.

LONG TspProvider::TSPI_lineGetCallAddressID(HDRVCALL hdCall, LPDWORD lpdwAddressID)
{
    TspLine* line = lineOfCall(hdCall);
    return line != nullptr ? line->getCallAddressID(hdCall, lpdwAddressID)
                           : LINEERR_OPERATIONFAILED;
}

LONG TspProvider::TSPI_lineGetCallInfo(HDRVCALL hdCall, LPLINECALLINFO lpCallInfo)
{
    if (lpCallInfo == nullptr)
        return LINEERR_OPERATIONFAILED;
    TspLine* line = lineOfCall(hdCall);
    return line != nullptr ? line->getCallInfo(hdCall, lpCallInfo) : LINEERR_INVALCALLHANDLE;
}

LONG TspProvider::TSPI_lineGetCallStatus(HDRVCALL hdCall, LPLINECALLSTATUS lpCallStatus)
{
    if (lpCallStatus == nullptr)
        return LINEERR_OPERATIONFAILED;
    TspLine* line = lineOfCall(hdCall);
    return line != nullptr ? line->getCallStatus(hdCall, lpCallStatus) : LINEERR_INVALCALLHANDLE;
}

// ------------------------------------------------------ logic of their own

LONG TspProvider::TSPI_lineGetID(HDRVLINE hdLine, DWORD dwAddressID, HDRVCALL hdCall,
                                 DWORD dwSelect, LPVARSTRING lpDeviceID, LPCWSTR lpszDeviceClass,
                                 HANDLE hTargetProcess)
{
    auto forward = [&](TspLine& line) {
        return line.TSPI_lineGetID(hdLine, dwAddressID, hdCall, dwSelect, lpDeviceID,
                                   lpszDeviceClass, hTargetProcess);
    };
    // dwSelect tells which handle has a meaning, so it also decides which map is searched. For a
    // line or an address hdCall plays no part in finding the line, and for a call hdLine plays
    // none.
    switch (dwSelect) {
    case LINECALLSELECT_LINE:
    case LINECALLSELECT_ADDRESS:
        return forwardByHandle(hdLine, forward);
    case LINECALLSELECT_CALL:
        return forwardToCallsLine(hdCall, forward);
    default:
        return LINEERR_OPERATIONFAILED;
    }
}

LONG TspProvider::TSPI_lineNegotiateTSPIVersion(DWORD dwDeviceID, DWORD dwLowVersion,
                                                DWORD dwHighVersion, LPDWORD lpdwTSPIVersion)
{
    if (lpdwTSPIVersion == nullptr)
        return LINEERR_INVALPOINTER;
    // This value stands for the provider as a whole and names no device, so it is answered before
    // any line is looked up; TAPI asks it before the lines exist.
    if (dwDeviceID == INITIALIZE_NEGOTIATION) {
        *lpdwTSPIVersion = kTspiVersion;
        return 0;
    }
    TspLine* line = lineByDeviceID(dwDeviceID);
    if (line == nullptr)
        return isWithdrawnDeviceID(dwDeviceID) ? LINEERR_BADDEVICEID : LINEERR_OPERATIONFAILED;
    const DWORD version = line->tspiVersion();
    // The major version is in the high word and the minor in the low word, so plain comparison
    // orders versions correctly. A line at 0x00020000 fits a range of 0x00010003 to 0x00020001,
    // but not one that ends at 0x00010004. On failure the output is left untouched.
    if (version < dwLowVersion || version > dwHighVersion)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    *lpdwTSPIVersion = version;
    return 0;
}

LONG TspProvider::TSPI_providerEnumDevices(DWORD, LPDWORD lpdwNumLines, LPDWORD lpdwNumPhones,
                                           HPROVIDER hProvider, LINEEVENT lpfnLineCreateProc,
                                           PHONEEVENT)
{
    if (lpdwNumLines == nullptr || lpdwNumPhones == nullptr)
        return LINEERR_INVALPOINTER;
    // Kept for the lines added and removed while the provider runs.
    hProvider_ = hProvider;
    lineCreateProc_ = lpfnLineCreateProc;
    // Read access only: the telephony service may not open the key for writing.
    const RegistryKey key = openConfigKeyForReading(moduleInstance_);
    // Only the number is settled here; the line objects are built in TSPI_providerInit, when the
    // device ID base is known. reportedLineCount gives this figure, which may differ from numLines
    // once lines are announced or createDevices fails part of the way.
    lineCount_ = readConfiguredLineCount(moduleInstance_, key);
    *lpdwNumLines = lineCount_;
    *lpdwNumPhones = 0;
    return 0;
}

LONG TspProvider::TSPI_providerInit(DWORD, DWORD, DWORD dwLineDeviceIDBase, DWORD, DWORD_PTR,
                                    DWORD_PTR, ASYNC_COMPLETION lpfnCompletionProc, LPDWORD)
{
    // Must precede createDevices, because addLine computes each device ID from this base.
    lineDeviceIDBase_ = dwLineDeviceIDBase;
    completionProc_ = lpfnCompletionProc;
    // Lines of an earlier initialisation have to go first, since addLine numbers by list length.
    // With three old lines and base 10, the first new line would get ID 13 instead of 10.
    clearLines();
    return createDevices();
}

namespace {

// How long the shutdown waits for the lines' links, all together.
constexpr std::chrono::milliseconds kShutdownLimit{15000};

}  // namespace

LONG TspProvider::TSPI_providerShutdown(DWORD, DWORD)
{
    // Every link is stopped here, on a TAPI thread, so that nothing is left to
    // wait for when the library is unloaded under the loader lock.
    // Every line closes at once: each link writes its "AT$STA0" on its own
    // writer, and the shutdown waits for all of them with one bound.
    std::vector<TspLine*> lines;
    {
        std::lock_guard<std::mutex> lock(linesMutex_);
        for (const LineSlot& slot : lines_)
            lines.push_back(slot.line.get());
    }
    // The pointers were copied so that the lock is not held while lines shut down. Every line is
    // told to begin before any is waited for, so the waits overlap instead of adding up.
    for (TspLine* line : lines)
        line->beginShutdown();
    // One point in time is shared by all lines: if the first takes 9 of the 15 seconds, the rest
    // have 6 left between them. The steady clock keeps a change of the system time from stretching
    // or cutting the wait.
    const auto deadline = std::chrono::steady_clock::now() + kShutdownLimit;
    for (TspLine* line : lines)
        line->finishShutdown(deadline);
    // Line handles lead nowhere from here on. The line objects themselves stay until the next
    // initialisation or the provider's destruction.
    handles_.clear();
    return 0;
}

LONG TspProvider::TSPI_providerUIIdentify(LPWSTR lpszUIDLLName)
{
    if (lpszUIDLLName == nullptr)
        return LINEERR_INVALPOINTER;
    // This same file is the user-interface library, named by its full path so
    // that the application that opens the dialog loads this file and no other
    // of the same name from its search order. TAPI's buffer holds MAX_PATH
    // units; on 64-bit Windows a 32-bit application's file-system redirection
    // turns System32 into SysWOW64, where the x86 build lies.
    const std::u16string path = moduleFilePath(moduleInstance_, kUILibraryPathMaxUnits);
    // The buffer is given an empty string on failure, so that it never holds leftover characters
    // that could be read as a path.
    if (path.empty()) {
        lpszUIDLLName[0] = 0;
        return LINEERR_OPERATIONFAILED;
    }
    for (std::size_t i = 0; i < path.size(); ++i)
        lpszUIDLLName[i] = static_cast<WCHAR>(path[i]);
    // The terminator takes one unit of its own, so a 260-unit buffer has room for a path of at
    // most 259.
    lpszUIDLLName[path.size()] = 0;
    return 0;
}

LONG TspProvider::TUISPI_lineConfigDialog(TUISPIDLLCALLBACK, DWORD, HWND hwndOwner, LPCWSTR)
{
    // The dialog is the same one TUISPI_providerConfig shows; the device ID and device class do
    // not affect it.
    return showConfigDialog(hwndOwner);
}

LONG TspProvider::TUISPI_providerConfig(TUISPIDLLCALLBACK, HWND hwndOwner, DWORD)
{
    return showConfigDialog(hwndOwner);
}

LONG TspProvider::TUISPI_providerInstall(TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND hwndOwner,
                                         DWORD dwPermanentProviderID)
{
    return providerInstall(lpfnUIDLLCallback, hwndOwner, dwPermanentProviderID);
}

LONG TspProvider::TUISPI_providerRemove(TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND hwndOwner,
                                        DWORD dwPermanentProviderID)
{
    return providerRemove(lpfnUIDLLCallback, hwndOwner, dwPermanentProviderID);
}

// ------------------------------------------------ features the telephone lacks

// Asynchronous functions the line's capabilities do not offer. They answer
// LINEERR_OPERATIONUNAVAIL at once: an asynchronous function returns a
// request ID or an error, and 0 would leave TAPI waiting for a completion
// that never comes, or reporting success for what never happened.
LONG TspProvider::TSPI_lineBlindTransfer(DRV_REQUESTID, HDRVCALL, LPCWSTR, DWORD)
{
    return LINEERR_OPERATIONUNAVAIL;
}
LONG TspProvider::TSPI_lineForward(DRV_REQUESTID, HDRVLINE, DWORD, DWORD, LPLINEFORWARDLIST const,
                                   DWORD, HTAPICALL, LPHDRVCALL, LPLINECALLPARAMS const)
{
    return LINEERR_OPERATIONUNAVAIL;
}
LONG TspProvider::TSPI_lineSetupConference(DRV_REQUESTID, HDRVCALL, HDRVLINE, HTAPICALL, LPHDRVCALL,
                                           HTAPICALL, LPHDRVCALL, DWORD, LPLINECALLPARAMS const)
{
    return LINEERR_OPERATIONUNAVAIL;
}
LONG TspProvider::TSPI_lineSendUserUserInfo(DRV_REQUESTID, HDRVCALL, LPCSTR, DWORD)
{
    return LINEERR_OPERATIONUNAVAIL;
}
LONG TspProvider::TSPI_lineCompleteCall(DRV_REQUESTID, HDRVCALL, LPDWORD, DWORD, DWORD)
{
    return LINEERR_OPERATIONUNAVAIL;
}
LONG TspProvider::TSPI_lineUncompleteCall(DRV_REQUESTID, HDRVLINE, DWORD)
{
    return LINEERR_OPERATIONUNAVAIL;
}
LONG TspProvider::TSPI_lineRemoveFromConference(DRV_REQUESTID, HDRVCALL)
{
    return LINEERR_OPERATIONUNAVAIL;
}

// ------------------------------------------------------------ fixed result 0

// The operations whose base behaviour is to answer 0 and do nothing else (the
// phone device answers every phone function so), from one table of names and
// parameter types.
#define ZK2_ANSWERS_ZERO(name, params)                                                             \
    LONG TspProvider::name params                                                                  \
    {                                                                                              \
        return 0;                                                                                  \
    }
#include "provider/answered_with_zero.inc"
#undef ZK2_ANSWERS_ZERO

LONG TspProvider::TSPI_providerCreateLineDevice(DWORD_PTR dwTempID, DWORD dwDeviceID)
{
    TspLine* bound = nullptr;
    {
        std::lock_guard<std::mutex> lock(linesMutex_);
        for (LineSlot& slot : lines_) {
            // Only Announced slots are considered, so a temporary ID can be bound once; a second
            // request with it finds nothing and gets LINEERR_BADDEVICEID. Reach and device ID
            // change together under the lock, so no lookup sees one without the other.
            if (slot.reach == Reach::Announced && slot.temporaryID == dwTempID) {
                slot.reach = Reach::ByDeviceID;
                slot.deviceID = dwDeviceID;
                bound = slot.line.get();
                break;
            }
        }
    }
    if (bound == nullptr)
        return LINEERR_BADDEVICEID;
    // TAPI names the device ID only after this returns.
    bound->setDeviceID(dwDeviceID);
    // Called after the lock is released and the line knows its ID, so an override of lineBound may
    // use the lookups, which take the same lock.
    lineBound(bound);
    return 0;
}
LONG TspProvider::TUISPI_lineConfigDialogEdit(TUISPIDLLCALLBACK, DWORD, HWND, LPCWSTR, LPVOID const,
                                              DWORD, LPVARSTRING)
{
    // The dialog functions from here on are synchronous, unlike the telephony requests above that
    // carry a request ID. Their 0 therefore ends the request at once, and TAPI waits for no
    // completion.
    return 0;
}
LONG TspProvider::TUISPI_phoneConfigDialog(TUISPIDLLCALLBACK, DWORD, HWND, LPCWSTR)
{
    return 0;
}
LONG TspProvider::TUISPI_providerGenericDialog(TUISPIDLLCALLBACK, HTAPIDIALOGINSTANCE, LPVOID,
                                               DWORD, HANDLE)
{
    return 0;
}
LONG TspProvider::TUISPI_providerGenericDialogData(HTAPIDIALOGINSTANCE, LPVOID, DWORD)
{
    return 0;
}
