// What the kernel reports about this process: its threads, their context
// switches and the resident memory, read from /proc/self.
#pragma once

#include <cstdint>
#include <set>

namespace bench {

// The IDs of the process's threads now.
std::set<long> threadIds();

// voluntary_ctxt_switches + nonvoluntary_ctxt_switches, summed over these
// threads (a thread that has ended counts nothing).
std::uint64_t contextSwitches(const std::set<long>& threads);

// VmRSS of the process in KiB; 0 when it cannot be read.
std::uint64_t residentKiB();

}  // namespace bench
