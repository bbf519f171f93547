#pragma once
// TspConnection: the abstract connection between a telephone link and its
// telephone. The link owns it and writes its commands through it; the line
// opens it at lineOpen and closes it at lineClose.

#include <cstdint>
#include <string>

class TspConnection {
public:
    virtual ~TspConnection() = default;

    // Opens the connection, or counts one more open request when it is
    // already open. Non-zero when the connection is usable.
    virtual std::uint32_t open() = 0;

    // Counts one open request as closed and releases the connection with the
    // last one. Returns the number of open requests still outstanding.
    virtual std::int32_t close() = 0;

    // Writes `count` bytes. Returns `count` when all were written, 0 otherwise
    // (also when the connection is not open).
    virtual std::uint32_t write(const char* bytes, std::uint32_t count) = 0;

    // The same as write, unless the telephone has sent bytes that nobody has
    // read yet: then nothing is written and `talking` is set, so that the
    // command waits for silence again.
    virtual std::uint32_t writeWhenSilent(const char* bytes, std::uint32_t count, bool& talking)
    {
        talking = false;
        return write(bytes, count);
    }

    // Whether the telephone has sent bytes that the reader has not taken
    // yet: asked just before each command, so that none is written into the
    // telephone's talk.
    virtual bool inputWaiting() { return false; }

    // The device has gone while the connection was open: tries to open it
    // again, under the same name. Nonzero when it is usable again.
    virtual std::uint32_t reopen() { return 0; }

    // The connection's settings texts; the first is the port name ("COM1"),
    // which lineGetID reports.
    virtual const char* settings() = 0;

    // Records what happened to the connection in the trace, when tracing is
    // on (a line of its own kind, beside the bytes written and read).
    virtual void traceNote(const std::string& text) { static_cast<void>(text); }
};
