// The Windows trace code against Wine's drive C:, clock and time zone: the
// records of both levels (the cases of the native test, byte for byte at
// level 1), the level-2 time in the zone the system names, the renaming of
// a full file to C:\TSPITrace.old, and a refused rename stopping the trace
// with one diagnostic. A plain program: it prints each failed check and
// exits non-zero when any failed.
#include "config/diagnostics.h"
#include "config/trace_log.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "tests/config/trace_log_cases.h"
#include "tests/wine/wine_check.h"

namespace {

const char kFile[] = "C:\\TSPITrace.dat";
const char kOld[] = "C:\\TSPITrace.old";

std::string readBinary(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

std::uint64_t sizeOf(const char* path)
{
    return readBinary(path).size();
}

void removeBoth()
{
    DeleteFileA(kFile);
    DeleteFileA(kOld);
    RemoveDirectoryA(kOld);
}

void writeFile(const char* path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

void trace(const char* port, const std::string& block, int direction)
{
    writeTrace(port, block.data(), block.size(), direction);
    flushReceivedTrace();
}

// The zone's offset east of UTC now, in minutes, as the system tells it.
long systemOffsetMinutes()
{
    TIME_ZONE_INFORMATION zone{};
    const DWORD id = GetTimeZoneInformation(&zone);
    long bias = zone.Bias;
    if (id == TIME_ZONE_ID_DAYLIGHT)
        bias += zone.DaylightBias;
    else if (id == TIME_ZONE_ID_STANDARD)
        bias += zone.StandardBias;
    return -bias;
}

std::string offsetText(long minutes)
{
    const long magnitude = minutes < 0 ? -minutes : minutes;
    char text[16];
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", minutes < 0 ? '-' : '+', magnitude / 60,
                  magnitude % 60);
    return text;
}

// The record time of `time`, made here from the system's offset for now
// rather than from the conversion the trace code uses.
std::string expectedTime(std::chrono::system_clock::time_point time)
{
    const long offset = systemOffsetMinutes();
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() +
        offset * 60000LL;
    const unsigned long long ticks = static_cast<unsigned long long>(ms) * 10000ULL +
                                     116444736000000000ULL;  // from 1601, in 100 ns
    const FILETIME file{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME local{};
    FileTimeToSystemTime(&file, &local);
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03u", local.wYear,
                  local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                  local.wMilliseconds);
    return text + offsetText(offset);
}

// The lines of a level-2 file after their times; every time has the form
// RFC 3339 gives it here and the zone's offset now (a failed check each).
std::vector<std::string> timedLines(const std::string& content)
{
    static const std::regex record(
        R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})([+-]\d\d:\d\d) ([^\r\n]*)\r\n)");
    const std::string offset = offsetText(systemOffsetMinutes());
    std::vector<std::string> lines;
    auto it = content.begin();
    std::smatch match;
    while (it != content.end()) {
        if (!std::regex_search(it, content.end(), match, record,
                               std::regex_constants::match_continuous)) {
            std::printf("not a level-2 record: %s\n", std::string(it, content.end()).c_str());
            CHECK(!"a level-2 record");
            break;
        }
        if (match[2] != offset)
            std::printf("offset %s, the system says %s\n", match[2].str().c_str(), offset.c_str());
        CHECK(match[2] == offset);
        lines.push_back(match[3]);
        it = match[0].second;
    }
    return lines;
}

void classicRecords()
{
    setTraceSettings({1, kTraceMaxKBDefault});
    for (const ClassicTraceCase& c : classicTraceCases()) {
        DeleteFileA(kFile);
        trace("COM1", c.block, c.direction);
        const bool same = readBinary(kFile) == c.stored;
        if (!same)
            std::printf("level 1, block '%s': stored '%s'\n", c.block.c_str(),
                        readBinary(kFile).c_str());
        CHECK(same);
        if (c.stored.empty())
            CHECK(!exists(kFile));
    }
    DeleteFileA(kFile);
}

void timedRecords()
{
    setTraceSettings({2, kTraceMaxKBDefault});
    std::printf("zone offset now: %s\n", offsetText(systemOffsetMinutes()).c_str());
    for (const TimedTraceCase& c : timedTraceCases()) {
        DeleteFileA(kFile);
        trace(c.port, c.block, c.direction);
        const std::vector<std::string> lines = timedLines(readBinary(kFile));
        const std::vector<std::string> expected =
            c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line};
        if (lines != expected)
            std::printf("level 2, block '%s': stored '%s'\n", c.block.c_str(),
                        readBinary(kFile).c_str());
        CHECK(lines == expected);
    }

    // A note names its port once.
    DeleteFileA(kFile);
    writeTraceNote("COM1", "COM1 lost: the device was unplugged");
    CHECK(timedLines(readBinary(kFile)) ==
          std::vector<std::string>{"COM1 L lost: the device was unplugged"});

    // The digits: a time with a known millisecond, and one a fraction of a
    // millisecond later (left out, not rounded).
    const auto now =
        std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto time = now + std::chrono::milliseconds(827);
    setTraceWallClock([time] { return time + std::chrono::microseconds(999); });
    DeleteFileA(kFile);
    trace("COM3", "ATI0\r", TRACE_WRITTEN);
    const std::string stored = readBinary(kFile);
    const std::string expected = expectedTime(time) + " COM3 W ATI0\r\n";
    if (stored != expected)
        std::printf("stored '%s', expected '%s'\n", stored.c_str(), expected.c_str());
    CHECK(stored == expected);
    CHECK(formatTraceTime(time).size() == kTraceTimeLength);
    setTraceWallClock({});
    DeleteFileA(kFile);
}

void fullFileBecomesTheOldFile()
{
    removeBoth();
    setTraceSettings({2, 1});
    writeFile(kOld, "an older trace\r\n");
    std::vector<std::string> expected[3];
    bool belowLimit = true;
    for (int i = 0; i < 21; ++i) {
        const std::string block = hundredByteTraceCommand(i);
        trace("COM1", block, TRACE_WRITTEN);
        belowLimit = belowLimit && sizeOf(kFile) <= 1024;
        expected[i / 10].push_back("COM1 W " + block.substr(0, block.size() - 1));
    }
    CHECK(belowLimit);
    CHECK(timedLines(readBinary(kOld)) == expected[1]);  // the older one is replaced
    CHECK(timedLines(readBinary(kFile)) == expected[2]);
    CHECK(sizeOf(kOld) == 1000);
    removeBoth();
}

// The full file cannot become the old file: tracing stops with one
// diagnostic and the file stops growing.
void refusedRenameStopsTracing(const char* what, const std::string& oldContent)
{
    std::printf("refused rename: %s\n", what);
    std::vector<Diagnostic> reports;
    setDiagnosticRecorder([&reports](const Diagnostic& d) { reports.push_back(d); });
    setTraceSettings({2, 1});
    const std::string block = "AT$STA1" + std::string(200, 'z') + "\r";
    for (int i = 0; i < 10; ++i)
        trace("COM1", block, TRACE_WRITTEN);
    writeTraceNote("COM1", "COM1 lost: the device was unplugged");
    queueTrace("COM1", "OK\r\n", 4, TRACE_RECEIVED);
    flushQueuedTrace();

    // Four records of 246 bytes fit; nothing is written after the fifth.
    const std::string line = "COM1 W " + block.substr(0, block.size() - 1);
    CHECK(timedLines(readBinary(kFile)) == std::vector<std::string>(4, line));
    CHECK(sizeOf(kFile) == 4 * 246);
    CHECK(reports.size() == 1);
    if (!reports.empty()) {
        std::printf("diagnostic %u: %s\n", static_cast<unsigned>(reports[0].event),
                    reports[0].text.c_str());
        CHECK(reports[0].event == DiagnosticEvent::LineSettingUnusual);
        CHECK(static_cast<unsigned>(reports[0].event) == 104);
        CHECK(reports[0].where == "Trace");
        CHECK(reports[0].text.find("C:\\TSPITrace.old") != std::string::npos);
        CHECK(reports[0].text.find("C:\\TSPITrace.dat") != std::string::npos);
        CHECK(reports[0].text.find("TraceMaxKB (1 KB)") != std::string::npos);
        CHECK(reports[0].text.find(", error ") != std::string::npos);  // the system's reason
    }
    if (!oldContent.empty())
        CHECK(readBinary(kOld) == oldContent);
    setDiagnosticRecorder({});
    resumeStoppedTrace();
}

void refusedRenames()
{
    // A directory in the old file's place.
    removeBoth();
    CHECK(CreateDirectoryA(kOld, nullptr));
    refusedRenameStopsTracing("a directory named TSPITrace.old", "");
    CHECK((GetFileAttributesA(kOld) & FILE_ATTRIBUTE_DIRECTORY) != 0);

    // The old file held open by a reader that does not share deleting it
    // (a viewer, a copy in progress).
    removeBoth();
    writeFile(kOld, "an older trace\r\n");
    const HANDLE held = CreateFileA(kOld, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(held != INVALID_HANDLE_VALUE);
    refusedRenameStopsTracing("TSPITrace.old held open without FILE_SHARE_DELETE",
                              "an older trace\r\n");
    CloseHandle(held);
    removeBoth();
}

}  // namespace

int main()
{
    classicRecords();
    timedRecords();
    fullFileBecomesTheOldFile();
    refusedRenames();
    setTraceSettings({});
    return checkFailures();
}
