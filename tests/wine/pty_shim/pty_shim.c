/* LD_PRELOAD library for running the Windows build's serial code under Wine
 * against a pseudo-terminal. A pty has no modem lines, and the kernel rejects
 * TIOCMGET on it; Wine then aborts every comm-event wait. On a terminal
 * whose driver rejects them, this answers the modem-line requests as a real
 * UART with a connected telephone would: CTS, DSR and DCD on, and setting
 * DTR/RTS succeeds. Every other request goes to the real ioctl. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <unistd.h>

typedef int (*ioctl_function)(int, unsigned long, ...);

int ioctl(int fd, unsigned long request, ...)
{
    static ioctl_function real_ioctl;
    va_list args;
    void* argument;
    int result;

    va_start(args, request);
    argument = va_arg(args, void*);
    va_end(args);
    if (real_ioctl == NULL)
        real_ioctl = (ioctl_function)dlsym(RTLD_NEXT, "ioctl");
    if (real_ioctl == NULL) {
        errno = ENOSYS;
        return -1;
    }
    result = real_ioctl(fd, request, argument);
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
