// The link's recovery after the loss of its device: when it wakes, when it
// stops, and which port errors count as a device that is gone.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "link/device_loss.h"
#include "link/link_recovery.h"
#include "link/serial_port.h"

using namespace std::chrono_literals;

namespace {

// Polls `holds` until it is true, at most `limit`.
template <class Predicate>
bool eventually(Predicate holds, std::chrono::milliseconds limit = 5s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A recovery with a short period whose attempts fail until `back` is set.
struct Recovery {
    std::atomic<int> settled{0};
    std::atomic<int> attempts{0};
    std::atomic<int> interrupts{0};
    std::atomic<bool> back{false};
    LinkRecovery recovery{LinkRecovery::Actions{[this] { ++settled; },
                                                [this] {
                                                    ++attempts;
                                                    return back.load();
                                                },
                                                [this] { ++interrupts; }},
                          20ms};
};

}  // namespace

TEST(LinkRecovery, SleepsWhileTheDeviceIsPresentAndTriesEachPeriodWhileItIsGone)
{
    Recovery r;
    r.recovery.deviceLost();  // before the link opened: nothing to recover
    r.recovery.resume();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(r.recovery.wakeUps(), 0u);
    EXPECT_EQ(r.settled, 0);

    r.recovery.deviceLost();
    ASSERT_TRUE(eventually([&] { return r.attempts >= 3; }));
    EXPECT_EQ(r.settled, 1);
    EXPECT_TRUE(r.recovery.recovering());
    r.back = true;
    ASSERT_TRUE(eventually([&] { return !r.recovery.recovering(); }));
    const auto wakeUps = r.recovery.wakeUps();
    EXPECT_EQ(wakeUps, static_cast<std::uint64_t>(r.attempts.load()));
    // Back: no wake-up any more until the next loss.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(r.recovery.wakeUps(), wakeUps);

    r.recovery.deviceLost();
    ASSERT_TRUE(eventually([&] { return r.settled == 2; }));
    r.recovery.end();
    EXPECT_EQ(r.interrupts, 1);
    const int attempts = r.attempts;
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(r.attempts, attempts);
    r.recovery.deviceLost();  // ended: ignored
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(r.settled, 2);
}

TEST(LinkRecovery, EndFromInsideItsOwnAttemptDoesNotWaitForItself)
{
    std::atomic<int> attempts{0};
    LinkRecovery* self = nullptr;
    LinkRecovery recovery{LinkRecovery::Actions{[] {},
                                                [&] {
                                                    ++attempts;
                                                    self->end();
                                                    return false;
                                                },
                                                [] {}},
                          10ms};
    self = &recovery;
    recovery.resume();
    recovery.deviceLost();
    ASSERT_TRUE(eventually([&] { return attempts == 1; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(attempts, 1);
    recovery.resume();  // joins the ended thread
    EXPECT_FALSE(recovery.recovering());
}

TEST(DeviceLoss, ErrorsOfARemovedDeviceAndRepeatedAborts)
{
    const struct {
        std::uint32_t error;
        bool gone;
    } cases[] = {
        {5, true},                    // ERROR_ACCESS_DENIED
        {6, true},                    // ERROR_INVALID_HANDLE
        {22, true},                   // ERROR_BAD_COMMAND
        {31, true},                   // ERROR_GEN_FAILURE
        {1167, true},                 // ERROR_DEVICE_NOT_CONNECTED
        {1617, true},                 // ERROR_DEVICE_REMOVED
        {0, false},    {995, false},  // ERROR_OPERATION_ABORTED alone
        {1460, false},                // ERROR_TIMEOUT: a telephone that does not drain
        {997, false},                 // ERROR_IO_PENDING
        {2, false},                   // ERROR_FILE_NOT_FOUND: only when opening
    };
    for (const auto& c : cases) {
        EXPECT_EQ(meansDeviceGone(c.error), c.gone) << c.error;
        DeviceFailures failures;
        EXPECT_EQ(failures.failed(c.error, 0), c.gone) << c.error;
    }

    // A failure whose ClearCommError fails as on a removed device.
    DeviceFailures failures;
    EXPECT_TRUE(failures.failed(SerialPort::ErrorTimeout, SerialPort::ErrorBadCommand));

    // Aborts count only in a row.
    DeviceFailures aborts;
    EXPECT_FALSE(aborts.failed(SerialPort::ErrorOperationAborted, 0));
    EXPECT_FALSE(aborts.failed(SerialPort::ErrorOperationAborted, 0));
    aborts.succeeded();
    EXPECT_FALSE(aborts.failed(SerialPort::ErrorOperationAborted, 0));
    EXPECT_FALSE(aborts.failed(SerialPort::ErrorOperationAborted, 0));
    EXPECT_TRUE(aborts.failed(SerialPort::ErrorOperationAborted, 0));
}
