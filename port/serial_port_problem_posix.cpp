// Linux: the port is the prefix's dosdevices link; the text names the link,
// the tty it points to and what keeps it from being opened.
#include "port/serial_port_problem.h"

#include "config/os_prefix.h"
#include "port/serial_port.h"
#include "port/serial_port_name.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string systemText(int error)
{
    return std::string(" (") + std::strerror(error) + ")";
}

}  // namespace

std::string portOpenProblem(const std::string& portName, std::uint32_t lastError)
{
    if (comPortNumber(portName.c_str()) == 0)
        return "only the ports COM1, COM2, ... can be opened";
    const std::string link = prefixDevicePath(portName);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length < 0 && errno != EINVAL) {
        const int error = errno;
        return "it leads nowhere: there is no " + link + systemText(error);
    }
    const std::string device = length >= 0 ? std::string(target, std::size_t(length)) : link;
    struct stat st {};
    if (::stat(link.c_str(), &st) != 0) {
        const int error = errno;
        return "it leads to " + device + ", which is missing (the link " + link + " dangles)" +
               systemText(error);
    }
    if (lastError == SerialPort::ErrorAccessDenied) {
        if (::access(link.c_str(), R_OK | W_OK) != 0) {
            const int error = errno;
            return "it leads to " + device + ", access denied" + systemText(error);
        }
        return "it leads to " + device + ", which is in use by another program" + systemText(EBUSY);
    }
    if (lastError == SerialPort::ErrorInvalidFunction)
        return "it leads to " + device + ", which is no serial port" + systemText(ENOTTY);
    return "it leads to " + device + ", which fails (system error " + std::to_string(lastError) +
           ")";
}
