// ScriptConnection: the connection of a link under fuzzing. No port: the
// fuzzer hands the telephone's bytes to the link itself. Every command the
// link writes is checked to be one command line ("AT...", CR LF, and no C0
// control before it that could end the line early or start another) and
// kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "port/tsp_connection.h"

class ScriptConnection : public TspConnection {
public:
    explicit ScriptConnection(std::string port = "COM1")
        : port_(std::move(port))
    {
    }

    std::uint32_t open() override;
    std::int32_t close() override;
    std::uint32_t write(const char* bytes, std::uint32_t count) override;
    const char* settings() override { return port_.c_str(); }

    // The commands written so far, without CR LF; take() also forgets them.
    const std::vector<std::string>& commands() const { return commands_; }
    std::vector<std::string> take();

private:
    std::string port_;
    std::int32_t opens_ = 0;
    std::vector<std::string> commands_;
};
