// Which failures of a COM port mean that its device is gone: the errors a
// removed USB-serial device gives on Windows, with the rule for aborts.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "port/device_loss.h"
#include "port/serial_port.h"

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

// The reader and the writer report their failures from their own threads;
// ThreadSanitizer watches the count they share. Three aborts in a row from
// either side still mean the device is gone.
TEST(DeviceLoss, ReaderAndWriterReportFromTheirOwnThreads)
{
    DeviceFailures failures;
    std::atomic<bool> gone{false};
    auto side = [&failures, &gone](bool succeeds) {
        for (int i = 0; i < 2000; ++i) {
            if (succeeds && i % 2 == 0)
                failures.succeeded();
            else if (failures.failed(SerialPort::ErrorOperationAborted, 0))
                gone = true;
        }
    };
    std::thread reader(side, true);
    std::thread writer(side, false);
    reader.join();
    writer.join();
    failures.succeeded();
    EXPECT_FALSE(failures.failed(SerialPort::ErrorOperationAborted, 0));
    EXPECT_FALSE(failures.failed(SerialPort::ErrorOperationAborted, 0));
    EXPECT_TRUE(failures.failed(SerialPort::ErrorOperationAborted, 0));
}
