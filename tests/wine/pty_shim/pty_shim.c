/* LD_PRELOAD library for running the Windows build's serial code under Wine
 * against a pseudo-terminal. A pty has no modem lines, and the kernel rejects
 * TIOCMGET on it; Wine then aborts every comm-event wait. On a terminal
 * whose driver rejects them, this answers the modem-line requests as a real
 * UART with a connected telephone would: CTS, DSR and DCD on, and setting
 * DTR/RTS succeeds. Every other request goes to the real ioctl.
 *
 * Built twice, for 64-bit and for 32-bit Wine. A 32-bit program built with
 * 64-bit time (as 32-bit Wine is) calls __ioctl_time64 instead of ioctl, so
 * both entry points are wrapped. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <unistd.h>

typedef int (*ioctl_function)(int, unsigned long, ...);

static int modem_lines(ioctl_function* real, const char* name, int fd, unsigned long request,
                       void* argument)
{
    int result;

    if (*real == NULL)
        *real = (ioctl_function)dlsym(RTLD_NEXT, name);
    if (*real == NULL) {
        errno = ENOSYS;
        return -1;
    }
    result = (*real)(fd, request, argument);
    if (result == -1 && (errno == EINVAL || errno == ENOTTY) && isatty(fd)) {
        switch (request) {
        case TIOCMGET:
            if (argument != NULL)
                *(int*)argument = TIOCM_CTS | TIOCM_DSR | TIOCM_CAR;
            return 0;
        case TIOCMSET:
        case TIOCMBIS:
        case TIOCMBIC:
            return 0;
        default:
            break;
        }
    }
    return result;
}

int ioctl(int fd, unsigned long request, ...)
{
    static ioctl_function real;
    va_list args;
    void* argument;

    va_start(args, request);
    argument = va_arg(args, void*);
    va_end(args);
    return modem_lines(&real, "ioctl", fd, request, argument);
}

int __ioctl_time64(int fd, unsigned long request, ...);

int __ioctl_time64(int fd, unsigned long request, ...)
{
    static ioctl_function real;
    va_list args;
    void* argument;

    va_start(args, request);
    argument = va_arg(args, void*);
    va_end(args);
    return modem_lines(&real, "__ioctl_time64", fd, request, argument);
}
