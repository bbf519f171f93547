/* A telephone stand-in for serial round-trip tests: creates a
 * pseudo-terminal, points LINK at its slave (atomically), prints the slave's
 * path and then answers every line it receives (ended by CR or LF) with
 * "OK " followed by the line and CR LF. It ends on SIGTERM, or after
 * IDLE_SECONDS without traffic so that it never outlives a broken test. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum {
    IDLE_SECONDS = 120,
    LINE_MAX_BYTES = 8192
};

static int write_all(int fd, const char* bytes, size_t count)
{
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n <= 0)
            return -1;
        bytes += n;
        count -= (size_t)n;
    }
    return 0;
}

int main(int argc, char** argv)
{
    static char line[LINE_MAX_BYTES + 6];
    size_t length = 0;
    char temporary[4096];
    const char* slave;
    int master, held;

    if (argc != 2) {
        fprintf(stderr, "usage: %s LINK\n", argv[0]);
        return 2;
    }
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        (slave = ptsname(master)) == NULL) {
        perror("pseudo-terminal");
        return 1;
    }
    /* Held open so that the master never sees a hang-up while the port
     * under test is closed; it never reads. */
    held = open(slave, O_RDWR | O_NOCTTY);
    snprintf(temporary, sizeof temporary, "%s.new", argv[1]);
    unlink(temporary);
    if (held < 0 || symlink(slave, temporary) != 0 || rename(temporary, argv[1]) != 0) {
        perror(argv[1]);
        return 1;
    }
    printf("%s\n", slave);
    fflush(stdout);

    for (;;) {
        struct pollfd fd = {master, POLLIN, 0};
        char bytes[4096];
        ssize_t n, i;
        if (poll(&fd, 1, IDLE_SECONDS * 1000) <= 0)
            return 0;
        n = read(master, bytes, sizeof bytes);
        if (n <= 0)
            return 0;
        for (i = 0; i < n; ++i) {
            if (bytes[i] == '\r' || bytes[i] == '\n') {
                if (length == 0)
                    continue;
                memcpy(line, "OK ", 3);
                /* the line was gathered behind the prefix */
                line[3 + length] = '\r';
                line[4 + length] = '\n';
                if (write_all(master, line, length + 5) != 0)
                    return 1;
                length = 0;
            } else if (length < LINE_MAX_BYTES) {
                line[3 + length++] = bytes[i];
            }
        }
    }
}
