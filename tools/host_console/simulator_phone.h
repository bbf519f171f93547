// The telephone simulator in the host console's own process, driven by the
// "phone ..." commands in the simulator's own command language (native
// build only).
#pragma once

#include <mutex>
#include <string>

#include "tools/host_console/phone_side.h"
#include "tools/simulator/phone_simulator.h"
#include "tools/simulator/script_runner.h"

class SimulatorPhone : public PhoneSide {
public:
    explicit SimulatorPhone(zk2::sim::PhoneSimulator& simulator);

    bool command(const std::vector<std::string>& words, std::string& reply) override;
    bool waitForCommand(const std::string& pattern, std::chrono::milliseconds limit) override;
    std::string help() const override;

private:
    zk2::sim::PhoneSimulator& sim_;
    std::mutex mutex_;  // one simulator command at a time; guards printed_
    std::string printed_;
    zk2::sim::ScriptRunner runner_;
};
