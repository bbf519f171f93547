#include "tools/host_console/simulator_phone.h"

SimulatorPhone::SimulatorPhone(zk2::sim::PhoneSimulator& simulator)
    : sim_(simulator),
      runner_(simulator, [this](const std::string& text) {
          printed_ += printed_.empty() ? "" : "; ";
          printed_ += text;
      })
{
}

bool SimulatorPhone::command(const std::vector<std::string>& words, std::string& reply)
{
    std::string line;
    for (const std::string& word : words) {
        line += (line.empty() ? "" : " ") + word;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    printed_.clear();
    const auto result = runner_.execute(line);
    reply = printed_;
    return result != zk2::sim::ScriptRunner::Result::Failed;
}

bool SimulatorPhone::waitForCommand(const std::string& pattern, std::chrono::milliseconds limit)
{
    return sim_.waitForCommand(pattern, limit);
}

std::string SimulatorPhone::help() const
{
    return "phone <command>: the telephone simulator's commands:\n" +
           zk2::sim::ScriptRunner::help();
}
