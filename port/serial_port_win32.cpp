// SerialPort on Windows: a COM port opened for overlapped I/O through its
// device path "\\.\COMn" (so that COM10 and above open too).
//
// Reads, writes and comm-event waits each have their own OVERLAPPED and
// event, so a read and a write may be outstanding at once. The waiting
// thread (the connection's reader, or the thread bound by startThread) waits
// for its comm event and for the port's stop event together; stopWaits sets
// the stop event and clears the comm mask, so the wait ends at once wherever
// the thread is; stopThread then waits (bounded) for the bound thread to end.
// The bound thread is a LinkThread: it holds a reference to the module and
// leaves with FreeLibraryAndExitThread, so its code stays mapped until it has
// returned, even when the host unloads the library with the port open.
//
// Every wait for the driver is bounded and also ends on the stop event; a
// transfer that is then cancelled and still not ended leaves its OVERLAPPED
// to the driver: the port's state is kept for good (see State::abandoned).

#include "port/serial_port.h"

#include "port/device_loss.h"
#include "port/link_thread.h"
#include "port/serial_dcb_win32.h"
#include "port/serial_port_name.h"

#include <windows.h>

#include <cstdio>
#include <initializer_list>
#include <memory>

static_assert(SerialPort::NoParity == NOPARITY && SerialPort::OddParity == ODDPARITY &&
                  SerialPort::EvenParity == EVENPARITY,
              "parity values are the DCB's");
static_assert(SerialPort::OneStopBit == ONESTOPBIT && SerialPort::TwoStopBits == TWOSTOPBITS,
              "stop bit values are the DCB's");
static_assert(SerialPort::EventRxChar == EV_RXCHAR, "comm event values are the system's");
static_assert(SerialPort::ErrorAlreadyExists == ERROR_ALREADY_EXISTS &&
                  SerialPort::ErrorIoPending == ERROR_IO_PENDING &&
                  SerialPort::ErrorFileNotFound == ERROR_FILE_NOT_FOUND &&
                  SerialPort::ErrorAccessDenied == ERROR_ACCESS_DENIED &&
                  SerialPort::ErrorInvalidName == ERROR_INVALID_NAME &&
                  SerialPort::ErrorOperationAborted == ERROR_OPERATION_ABORTED &&
                  SerialPort::ErrorTimeout == ERROR_TIMEOUT,
              "error codes are the system's");
static_assert(SerialPort::ErrorBadCommand == ERROR_BAD_COMMAND &&
                  SerialPort::ErrorDeviceRemoved == ERROR_DEVICE_REMOVED &&
                  SerialPort::ErrorDeviceNotConnected == ERROR_DEVICE_NOT_CONNECTED,
              "the errors of a removed device are the system's");

namespace {

// Asks the driver not to insert line and modem status escapes into the data.
constexpr DWORD ioctlSerialLsrmstInsert = 0x001B007C;

constexpr DWORD purgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

// Time a write may take beyond its limit before it is cancelled, for
// drivers that do not apply the write time-outs themselves.
constexpr DWORD writeGraceMs = 1000;
constexpr DWORD defaultWriteLimitMs = 1000;

// How long the driver gets to switch status insertion off at open.
constexpr DWORD statusInsertionLimitMs = 1000;

// A read takes what has arrived and returns at once; a driver gets this long
// to end it.
constexpr DWORD readLimitMs = 2000;

// How long stopThread waits for the bound thread, before and after
// cancelling the port's transfers.
constexpr DWORD threadStopLimitMs = 5000;

// Pause before a comm-event wait is begun again after it could not be begun
// (the stop event ends it early).
constexpr DWORD rearmPauseMs = 50;

// Errors after which the device is gone (unplugged adapter, removed port):
// nothing more arrives on this handle. A comm-event wait that cannot be
// begun because the port is not found is one of them too.
bool deviceGone(DWORD error)
{
    return meansDeviceGone(error) || error == ERROR_FILE_NOT_FOUND;
}

// Why the device was lost after a failure with `error`, followed by a
// ClearCommError that failed with `clearError` (0 when it succeeded).
PortLoss lossAfter(DWORD error, DWORD clearError)
{
    const PortLoss why = portLossFromSystemError(error);
    return why != PortLoss::Failed || clearError == 0 ? why : portLossFromSystemError(clearError);
}

}  // namespace

struct SerialPort::State {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::unique_ptr<LinkThread> thread;      // the bound thread, while one is bound
    std::atomic<std::uint32_t> exitCode{0};  // the procedure's result, once it has returned
    OVERLAPPED readOverlapped{};
    OVERLAPPED writeOverlapped{};
    DWORD eventMask = 0;
    std::atomic<std::uint32_t> watchedEvents{0};  // the mask set by setEventMask
    OVERLAPPED waitOverlapped{};
    HANDLE stopEvent = nullptr;  // set once stopWaits has begun
    std::atomic<bool> stopping{false};
    bool waitPending = false;  // a WaitCommEvent is outstanding
    // A cancelled transfer did not end in time: the driver may still write
    // its OVERLAPPED (and signal its event), so this state is never freed and
    // the port takes no more transfers.
    std::atomic<bool> abandoned{false};
    std::atomic<std::uint32_t> writeMultiplier{0};
    std::atomic<std::uint32_t> writeConstant{0};
    ThreadProcedure procedure = nullptr;
    void* argument = nullptr;
    DeviceFailures failures;

    // After a failed transfer or wait: whether the device has gone, asking
    // ClearCommError as well (it fails on a removed device's handle), and if
    // so why.
    bool gone(DWORD error, PortLoss& why)
    {
        DWORD errors = 0;
        const DWORD clearError = ::ClearCommError(handle, &errors, nullptr) ? 0 : ::GetLastError();
        why = lossAfter(error, clearError);
        return failures.failed(error, clearError);
    }

    void threadEntry() { exitCode = procedure(argument); }

    bool eventsExist() const
    {
        return readOverlapped.hEvent != nullptr && writeOverlapped.hEvent != nullptr &&
               waitOverlapped.hEvent != nullptr && stopEvent != nullptr;
    }

    // Cancels the outstanding transfer of `overlapped` and waits for it to end,
    // so that the system no longer writes into it. A cancelled transfer
    // normally ends at once; a driver that never ends one (Wine does not, for
    // a comm-event wait begun just after the mask was cleared) must not hang
    // lineClose, so the wait is bounded: closing the handle right after ends
    // whatever is still pending, and the OVERLAPPED is left to the driver
    // (abandoned). False when the transfer did not end.
    bool cancel(OVERLAPPED& overlapped, DWORD& transferred)
    {
        static constexpr DWORD kCancelWaitMs = 1000;
        ::CancelIoEx(handle, &overlapped);
        if (::WaitForSingleObject(overlapped.hEvent, kCancelWaitMs) == WAIT_OBJECT_0) {
            ::GetOverlappedResult(handle, &overlapped, &transferred, FALSE);
            return true;
        }
        abandoned = true;
        return false;
    }

    // Waits for the transfer of `overlapped` within `limitMs`, or until the
    // port stops; then cancels it. WAIT_OBJECT_0 when it ended by itself.
    DWORD awaitTransfer(OVERLAPPED& overlapped, DWORD limitMs, DWORD& transferred)
    {
        const HANDLE events[2] = {overlapped.hEvent, stopEvent};
        const DWORD woken = ::WaitForMultipleObjects(2, events, FALSE, limitMs);
        if (woken != WAIT_OBJECT_0)
            cancel(overlapped, transferred);
        return woken;
    }
};

namespace {

HANDLE newManualEvent()
{
    return ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

// Reads the port's settings of one kind, changes them and writes them back.
template <typename Settings, typename Get, typename Set, typename Change>
bool changeSettings(HANDLE handle, std::atomic<std::uint32_t>& lastError, Settings settings,
                    Get get, Set set, Change change)
{
    lastError = 0;
    if (!get(handle, &settings)) {
        lastError = ::GetLastError();
        return false;
    }
    change(settings);
    if (!set(handle, &settings)) {
        lastError = ::GetLastError();
        return false;
    }
    return true;
}

template <typename Change>
bool changeState(HANDLE handle, std::atomic<std::uint32_t>& lastError, Change change)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    return changeSettings(handle, lastError, dcb, ::GetCommState, ::SetCommState, change);
}

template <typename Change>
bool changeTimeouts(HANDLE handle, std::atomic<std::uint32_t>& lastError, Change change)
{
    return changeSettings(handle, lastError, COMMTIMEOUTS{}, ::GetCommTimeouts, ::SetCommTimeouts,
                          change);
}

}  // namespace

SerialPort::SerialPort(const char* portName)
    : state_(new State)
{
    State& s = *state_;
    const std::uint32_t number = comPortNumber(portName);
    if (number == 0) {
        lastError_ = ErrorInvalidName;
        return;
    }
    char path[16];
    std::snprintf(path, sizeof path, "\\\\.\\COM%u", static_cast<unsigned>(number));
    s.handle = ::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (s.handle == INVALID_HANDLE_VALUE) {
        lastError_ = ::GetLastError();
        return;
    }
    s.readOverlapped.hEvent = newManualEvent();
    if (s.readOverlapped.hEvent != nullptr)
        s.writeOverlapped.hEvent = newManualEvent();
    if (s.writeOverlapped.hEvent != nullptr)
        s.waitOverlapped.hEvent = newManualEvent();
    if (s.waitOverlapped.hEvent != nullptr)
        s.stopEvent = newManualEvent();
    if (!s.eventsExist()) {
        lastError_ = ::GetLastError();
        return;
    }

    applyDefaults();
}

SerialPort::~SerialPort()
{
    close();  // needs the complete State
    // A transfer that could not be ended, or a thread that did not leave, may
    // still write into the state: it is leaked on purpose (a few hundred
    // bytes, only after a driver failed to end a cancelled transfer).
    if (state_->abandoned)
        static_cast<void>(state_.release());
}

bool SerialPort::isOpen() const
{
    return state_->handle != INVALID_HANDLE_VALUE;
}

bool SerialPort::setBaudRate(std::uint32_t rate)
{
    return changeState(state_->handle, lastError_, [rate](DCB& dcb) { dcb.BaudRate = rate; });
}

bool SerialPort::setLineFormat(std::uint8_t parity, std::uint8_t dataBits, std::uint8_t stopBits)
{
    return changeState(state_->handle, lastError_, [=](DCB& dcb) {
        dcb.ByteSize = dataBits;
        dcb.Parity = parity;
        dcb.StopBits = stopBits;
        dcb.fParity = 1;
    });
}

bool SerialPort::setFlowControl(std::uint32_t flags, std::uint16_t xonLimit,
                                std::uint16_t xoffLimit, char xonChar, char xoffChar)
{
    return changeState(state_->handle, lastError_, [=](DCB& dcb) {
        setTelephoneFlow(dcb, (flags & FlowDsrHandshake) != 0, (flags & FlowRtsCtsHandshake) != 0,
                         (flags & FlowXonXoff) != 0, xonLimit, xoffLimit, xonChar, xoffChar);
    });
}

bool SerialPort::setQueueSizes(std::uint32_t inputSize, std::uint32_t outputSize)
{
    lastError_ = 0;
    if (!::SetupComm(state_->handle, inputSize, outputSize)) {
        lastError_ = ::GetLastError();
        return false;
    }
    return true;
}

bool SerialPort::setReadTimeouts(std::uint32_t interval, std::uint32_t multiplier,
                                 std::uint32_t constant)
{
    return changeTimeouts(state_->handle, lastError_, [=](COMMTIMEOUTS& t) {
        t.ReadIntervalTimeout = interval;
        t.ReadTotalTimeoutMultiplier = multiplier;
        t.ReadTotalTimeoutConstant = constant;
    });
}

bool SerialPort::setWriteTimeouts(std::uint32_t multiplier, std::uint32_t constant)
{
    const bool ok = changeTimeouts(state_->handle, lastError_, [=](COMMTIMEOUTS& t) {
        t.WriteTotalTimeoutMultiplier = multiplier;
        t.WriteTotalTimeoutConstant = constant;
    });
    if (ok) {
        state_->writeMultiplier = multiplier;
        state_->writeConstant = constant;
    }
    return ok;
}

bool SerialPort::disableStatusInsertion()
{
    State& s = *state_;
    lastError_ = 0;
    BYTE escape = 0;
    DWORD returned = 0;
    if (::DeviceIoControl(s.handle, ioctlSerialLsrmstInsert, &escape, 1, nullptr, 0, &returned,
                          &s.writeOverlapped))
        return true;
    DWORD error = ::GetLastError();
    if (error == ERROR_IO_PENDING) {
        // A driver that never ends the request must not hold lineOpen: the
        // wait is bounded (and ends on the stop event), then the request is
        // cancelled and the port goes on without it.
        if (s.awaitTransfer(s.writeOverlapped, statusInsertionLimitMs, returned) != WAIT_OBJECT_0) {
            lastError_ = ERROR_TIMEOUT;
            return false;
        }
        if (::GetOverlappedResult(s.handle, &s.writeOverlapped, &returned, FALSE))
            return true;
        error = ::GetLastError();
    }
    lastError_ = error;
    return false;
}

bool SerialPort::setEventMask(std::uint32_t mask)
{
    lastError_ = 0;
    if (!::SetCommMask(state_->handle, mask)) {
        lastError_ = ::GetLastError();
        return false;
    }
    state_->watchedEvents = mask;
    return true;
}

bool SerialPort::purge()
{
    lastError_ = 0;
    if (!::PurgeComm(state_->handle, purgeAll)) {
        lastError_ = ::GetLastError();
        return false;
    }
    return true;
}

std::uint32_t SerialPort::read(char* buffer, std::uint32_t count, bool exactCount)
{
    State& s = *state_;
    if (s.handle == INVALID_HANDLE_VALUE || s.stopping || s.abandoned)
        return 0;
    DWORD errors = 0;
    COMSTAT status{};
    ::ClearCommError(s.handle, &errors, &status);
    if (!exactCount && status.cbInQue < count)
        count = status.cbInQue;
    if (count == 0)
        return 0;
    DWORD transferred = 0;
    if (::ReadFile(s.handle, buffer, count, &transferred, &s.readOverlapped))
        return transferred;
    DWORD error = ::GetLastError();
    lastError_ = error;
    transferred = 0;
    if (error == ERROR_IO_PENDING) {
        const DWORD woken = s.awaitTransfer(s.readOverlapped, readLimitMs, transferred);
        if (woken != WAIT_OBJECT_0) {
            lastError_ = woken == WAIT_TIMEOUT ? ErrorTimeout : ErrorOperationAborted;
        } else if (!::GetOverlappedResult(s.handle, &s.readOverlapped, &transferred, FALSE)) {
            lastError_ = ::GetLastError();
            transferred = 0;
        }
    }
    PortLoss why = PortLoss::Failed;
    if (transferred == 0 && s.gone(lastError_, why))
        deviceLost(why);
    ::ClearCommError(s.handle, &errors, &status);
    return transferred;
}

std::uint32_t SerialPort::write(const char* buffer, std::uint32_t count)
{
    State& s = *state_;
    if (s.handle == INVALID_HANDLE_VALUE || s.stopping || s.abandoned)
        return 0;
    DWORD transferred = 0;
    if (::WriteFile(s.handle, buffer, count, &transferred, &s.writeOverlapped))
        return transferred;
    DWORD error = ::GetLastError();
    lastError_ = error;
    transferred = 0;
    if (error == ERROR_IO_PENDING) {
        std::uint64_t limit = std::uint64_t{s.writeMultiplier} * count + s.writeConstant;
        if (limit == 0)
            limit = defaultWriteLimitMs;
        limit += writeGraceMs;
        const DWORD woken = s.awaitTransfer(
            s.writeOverlapped, limit < INFINITE ? static_cast<DWORD>(limit) : INFINITE - 1,
            transferred);
        if (woken != WAIT_OBJECT_0) {
            // Stopped, or the driver did not end the write in time.
            lastError_ = woken == WAIT_TIMEOUT ? ErrorTimeout : ErrorOperationAborted;
        } else if (!::GetOverlappedResult(s.handle, &s.writeOverlapped, &transferred, FALSE)) {
            lastError_ = ::GetLastError();
            transferred = 0;
        }
    }
    PortLoss why = PortLoss::Failed;
    if (transferred < count && s.gone(lastError_, why))
        deviceLost(why);
    else if (transferred == count)
        s.failures.succeeded();
    DWORD errors = 0;
    ::ClearCommError(s.handle, &errors, nullptr);
    return transferred;
}

bool SerialPort::waitEvent()
{
    State& s = *state_;
    lastError_ = 0;
    if (s.handle == INVALID_HANDLE_VALUE || s.stopping || s.abandoned) {
        lastError_ =
            isOpen() ? ErrorOperationAborted : static_cast<std::uint32_t>(ErrorInvalidHandle);
        return false;
    }
    // The wait begun before is still outstanding (eventResult found
    // characters queued without it): it goes on serving, and the driver
    // still owns its mask.
    if (s.waitPending)
        return true;
    s.eventMask = 0;
    if (::WaitCommEvent(s.handle, &s.eventMask, &s.waitOverlapped)) {
        s.waitPending = true;  // completed; its result is collected as usual
        return true;
    }
    const DWORD error = ::GetLastError();
    lastError_ = error;
    s.waitPending = error == ERROR_IO_PENDING;
    return s.waitPending;
}

// Waiting (wait true), the result is 0 only when the port stops or the
// device is gone: a wait that ends empty (the mask was set again), with an
// error (a line error, an aborted wait) or not at all is begun again, so the
// reader never goes deaf while the line is open. Characters already queued
// count as received before the wait is waited for: those that arrived
// between the last read and the wait's start raise no event (the cause of a
// line that went deaf after a few messages under Wine's 32-bit serial code).
std::uint32_t SerialPort::eventResult(bool wait)
{
    State& s = *state_;
    // Begins the wait again; retries after a pause while it cannot be begun.
    // False when the port stops or the device is gone.
    const auto rearm = [this, &s] {
        for (;;) {
            if (waitEvent())
                return true;
            const DWORD error = lastError_;
            if (s.stopping || s.abandoned || s.handle == INVALID_HANDLE_VALUE)
                return false;
            if (deviceGone(error)) {
                deviceLost(portLossFromSystemError(error));
                return false;
            }
            if (::WaitForSingleObject(s.stopEvent, rearmPauseMs) != WAIT_TIMEOUT)
                return false;
        }
    };
    for (;;) {
        if (s.handle == INVALID_HANDLE_VALUE || s.stopping || s.abandoned)
            return 0;
        if (!s.waitPending) {
            if (!wait)
                return 0;
            if (!rearm())
                return 0;
            continue;
        }
        if (wait) {
            // Characters that arrived after the last read but before this
            // wait was begun raise no event of their own: take them first.
            DWORD errors = 0;
            COMSTAT status{};
            if ((s.watchedEvents & EV_RXCHAR) != 0 &&
                ::ClearCommError(s.handle, &errors, &status) && status.cbInQue > 0) {
                return EventRxChar;
            }
            const HANDLE events[2] = {s.waitOverlapped.hEvent, s.stopEvent};
            if (::WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0)
                return 0;  // stopped: close cancels the wait
        }
        DWORD transferred = 0;
        if (::GetOverlappedResult(s.handle, &s.waitOverlapped, &transferred, FALSE)) {
            s.waitPending = false;
            if (s.eventMask != 0 || !wait)
                return s.eventMask;
            continue;  // ended empty: wait again
        }
        const DWORD error = ::GetLastError();
        if (error == ERROR_IO_INCOMPLETE) {
            if (!wait)
                return 0;
            // Signalled but not complete: look again after a pause.
            if (::WaitForSingleObject(s.stopEvent, rearmPauseMs) != WAIT_TIMEOUT)
                return 0;
            continue;
        }
        s.waitPending = false;
        DWORD errors = 0;
        const DWORD clearError =
            ::ClearCommError(s.handle, &errors, nullptr) ? 0 : ::GetLastError();
        if (deviceGone(error) || s.failures.failed(error, clearError)) {
            deviceLost(lossAfter(error, clearError));
            return 0;
        }
        lastError_ = error;
        if (!wait) {
            waitEvent();
            lastError_ = error;
            return 0;
        }
    }
}

bool SerialPort::startThread(ThreadProcedure procedure, void* argument)
{
    State& s = *state_;
    if (s.thread) {
        lastError_ = ErrorAlreadyExists;
        return false;
    }
    lastError_ = 0;
    s.procedure = procedure;
    s.argument = argument != nullptr ? argument : this;
    s.exitCode = 0;
    s.stopping = false;
    if (s.stopEvent != nullptr)
        ::ResetEvent(s.stopEvent);
    auto thread = std::make_unique<LinkThread>();
    State* state = &s;
    if (!thread->start([state] { state->threadEntry(); })) {
        lastError_ = ::GetLastError();
        if (lastError_ == 0)
            lastError_ = ErrorNotEnoughMemory;
        return false;
    }
    s.thread = std::move(thread);
    return true;
}

std::uint32_t SerialPort::stopThread()
{
    State& s = *state_;
    lastError_ = 0;
    if (!s.thread)
        return 0;
    stopWaits();
    const std::chrono::milliseconds limit(threadStopLimitMs);
    if (!s.thread->wait(limit)) {
        // The thread is held in the driver: cancel every transfer of the
        // port, then give it the same time again.
        ::CancelIoEx(s.handle, nullptr);
        if (!s.thread->wait(limit)) {
            // It still runs and may yet touch this state: keep the state for
            // good and let the thread go (it ends by itself, its code kept
            // mapped by its module reference).
            s.abandoned = true;
            s.thread.reset();
            lastError_ = ErrorTimeout;
            return 0xFFFFFFFFu;
        }
    }
    s.thread.reset();
    return s.exitCode;
}

void SerialPort::stopWaits()
{
    State& s = *state_;
    s.stopping = true;
    if (s.stopEvent != nullptr)
        ::SetEvent(s.stopEvent);
    if (s.handle != INVALID_HANDLE_VALUE)
        ::SetCommMask(s.handle, 0);  // also completes a pending comm-event wait
}

void SerialPort::close()
{
    State& s = *state_;
    if (s.handle != INVALID_HANDLE_VALUE) {
        stopThread();
        if (s.waitPending) {
            DWORD transferred = 0;
            s.cancel(s.waitOverlapped, transferred);
            s.waitPending = false;
        }
        ::PurgeComm(s.handle, purgeAll);
        ::CloseHandle(s.handle);
        s.handle = INVALID_HANDLE_VALUE;
    }
    // The events of an abandoned transfer stay open: the driver may still
    // signal them, and a closed handle's number could name another object.
    if (s.abandoned)
        return;
    for (HANDLE* event : {&s.readOverlapped.hEvent, &s.writeOverlapped.hEvent,
                          &s.waitOverlapped.hEvent, &s.stopEvent}) {
        if (*event != nullptr) {
            ::CloseHandle(*event);
            *event = nullptr;
        }
    }
}

std::uint32_t SerialPort::unreadInput()
{
    State& s = *state_;
    DWORD errors = 0;
    COMSTAT status{};
    if (s.handle == INVALID_HANDLE_VALUE || !::ClearCommError(s.handle, &errors, &status))
        return 0;
    return status.cbInQue;
}
