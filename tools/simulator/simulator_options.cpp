/*
 * Translates the behaviour words of the command language into enum values by searching a small
 * table.
 */
#include "tools/simulator/simulator_options.h"

namespace zk2::sim {

// The match is exact and case-sensitive. An unknown name leaves behaviour untouched, so callers
// must check the result before using it.
bool remoteBehaviourNamed(const std::string& name, RemoteBehaviour& behaviour)
{
    static const struct {
        const char* name;
        RemoteBehaviour behaviour;
    } table[] = {{"answer", RemoteBehaviour::Answer},
                 {"busy", RemoteBehaviour::Busy},
                 {"reject", RemoteBehaviour::Reject},
                 {"congestion", RemoteBehaviour::Congestion},
                 {"noanswer", RemoteBehaviour::NoAnswer}};
    for (const auto& entry : table)
        if (name == entry.name) {
            behaviour = entry.behaviour;
            return true;
        }
    return false;
}

}  // namespace zk2::sim
