// The throw-away prefix of a benchmark desk: a temporary directory whose
// registry configures `lines` lines, "Desk 1" on COM1 (number 100), "Desk 2"
// on COM2 (101), ..., at 9600 baud 8N1. ZK2_PREFIX points at it afterwards;
// the telephones link dosdevices/com<n> to their ttys.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

// False with the reason in `error` when it cannot be made; `prefix` names the
// directory as soon as it exists (the caller removes it).
bool makeDeskPrefix(std::size_t lines, std::string& prefix, std::string& error);

// Where COM<line + 1> of the prefix is mapped.
std::string deskPort(const std::string& prefix, std::size_t line);

}  // namespace bench
