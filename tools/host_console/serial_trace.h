// The serial conversation with a real telephone, as the console shows it:
// the provider writes what it sends and receives to its trace file (while
// the registry value "Trace" is on: "W: " a command written, "R: " a line
// received, each record ending in CR LF), and a follower reads the file
// from where it ended when the console started and adds each record as a
// SERIAL event, as the simulator reports its wire.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "tools/host_console/event_log.h"

class SerialTraceFollower {
public:
    // Starts reading at the file's size now (0 when there is none yet).
    SerialTraceFollower(std::string path, EventLog& log);
    // Reads what was appended up to now, then stops.
    ~SerialTraceFollower();
    SerialTraceFollower(const SerialTraceFollower&) = delete;
    SerialTraceFollower& operator=(const SerialTraceFollower&) = delete;

    // The SERIAL event of one record of the trace (without its CR LF);
    // false for a record that is not a command or a line of the telephone.
    static bool recordEvent(const std::string& record, HostEvent& event);

private:
    void followLoop();
    // Adds the events of the whole records appended since the last read.
    void readAppended();

    const std::string path_;
    EventLog& log_;
    std::uintmax_t offset_ = 0;
    std::string partial_;  // the start of a record whose end is not written yet
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::thread follower_;
};
