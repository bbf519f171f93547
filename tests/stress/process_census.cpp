#include "tests/stress/process_census.h"

#include <dirent.h>

#include <thread>

namespace stress {

namespace {

// Entries of a /proc directory other than "." and "..". The directory's own
// descriptor while it is read is not counted.
std::size_t entriesOf(const char* path)
{
    DIR* dir = opendir(path);
    if (dir == nullptr)
        return 0;
    std::size_t count = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(dir);
    return count;
}

}  // namespace

ProcessCensus ProcessCensus::now()
{
    ProcessCensus census;
    census.descriptors = entriesOf("/proc/self/fd") - 1;
    census.threads = entriesOf("/proc/self/task");
    return census;
}

ProcessCensus ProcessCensus::settlesTo(const ProcessCensus& expected,
                                       std::chrono::milliseconds limit)
{
    // /proc has no change notification; recount at a slow, bounded pace.
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    ProcessCensus census = now();
    while (!(census == expected) && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        census = now();
    }
    return census;
}

std::string ProcessCensus::describe() const
{
    return std::to_string(descriptors) + " descriptors, " + std::to_string(threads) + " threads";
}

}  // namespace stress
