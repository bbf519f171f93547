// Tells the running provider that its configuration key may have changed.
//
// On Windows the key is watched in the 64-bit view with
// RegNotifyChangeKeyValue (re-armed at every wait, so that a change made
// while the provider reads the key wakes the next wait); on Linux the
// prefix directory is watched with inotify for the registry file, which
// every save replaces by a rename. A key or directory that does not exist
// (yet) is looked for again about once a second.
//
// One thread waits (the provider's configuration watcher); any thread may
// wake it. Every wait is bounded by its limit.
#pragma once

#include <chrono>
#include <memory>

#include "tapi/tapi_types.h"

class ConfigWatch {
public:
    enum class Outcome {
        Changed,  // the key (or the registry file) changed, appeared or went
        Woken,    // wake() was called
        TimedOut,
    };

    explicit ConfigWatch(HINSTANCE moduleInstance);
    ~ConfigWatch();
    ConfigWatch(const ConfigWatch&) = delete;
    ConfigWatch& operator=(const ConfigWatch&) = delete;

    // Whether the watch could be set up at all (its events or descriptors).
    bool usable() const;
    // Waits at most `limit` for a change or a wake-up.
    Outcome wait(std::chrono::milliseconds limit);
    // Ends the current or the next wait with Woken. Never blocks.
    void wake();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
