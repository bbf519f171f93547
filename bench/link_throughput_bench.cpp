// How many of the telephone's messages the provider digests per second, at
// three depths: cutting bytes into lines; lines parsed by the link into
// events for a line; and the whole way from bytes to TAPI messages through a
// real line. Each figure is printed beside what the serial line itself can
// carry at 9600 baud, the speed the telephones are usually set to.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "bench/figure_reporter.h"
#include "bench/message_mix.h"
#include "line/at_phone_line.h"
#include "link/at_phone_device.h"
#include "link/line_assembler.h"
#include "link/phone_event_sink.h"
#include "port/tsp_connection.h"

namespace {

// A connection that takes every command and goes nowhere.
class NullConnection : public TspConnection {
public:
    std::uint32_t open() override { return 1; }
    std::int32_t close() override { return 0; }
    std::uint32_t write(const char*, std::uint32_t count) override { return count; }
    const char* settings() override { return "COM1"; }
};

// A line that only counts what its link reports.
class CountingSink : public PhoneEventSink {
public:
    void onPhoneEvent(const PhoneMessage&) override { ++events; }
    bool onRequestOutcome(std::uint64_t, LONG) override { return false; }
    void setPhoneVersion(const char*) override {}
    std::uint64_t events = 0;
};

// The link as the provider builds it, opened without the handshake with a
// telephone: there is none here, the benchmark hands it the bytes itself.
class UnattendedLink : public AtPhoneDevice {
public:
    using AtPhoneDevice::AtPhoneDevice;
    LONG open() override { return 0; }
};

// The telephony service's side of the line: hands out a handle for each new
// call and keeps the provider's handles so that the calls can be closed.
struct CallCloser {
    static void CALLBACK lineEvent(HTAPILINE, HTAPICALL, DWORD message, DWORD_PTR param1,
                                   DWORD_PTR param2, DWORD_PTR)
    {
        ++messages;
        if (message == LINE_NEWCALL) {
            *reinterpret_cast<HTAPICALL*>(param2) = reinterpret_cast<HTAPICALL>(++lastHandle);
            announced.push_back(reinterpret_cast<HDRVCALL>(param1));
        }
    }
    static void CALLBACK completion(DRV_REQUESTID, LONG) {}

    static inline std::vector<HDRVCALL> announced;
    static inline std::uint64_t messages = 0;
    static inline std::uintptr_t lastHandle = 0x1000;
};

void addLineFigures(benchmark::State& state, const std::string& prefix)
{
    const double messages = static_cast<double>(state.iterations()) *
                            static_cast<double>(bench::conversationLines().size());
    state.counters[prefix + "_msgs_per_s"] =
        benchmark::Counter(messages, benchmark::Counter::kIsRate);
}

void BM_LineAssembly(benchmark::State& state)
{
    const std::string bytes = bench::conversationBytes();
    LineAssembler assembler;
    std::size_t lines = 0;
    for (auto _ : state) {
        assembler.feed(bytes.data(), bytes.size(), [&](const char* line) {
            benchmark::DoNotOptimize(line);
            ++lines;
        });
    }
    benchmark::DoNotOptimize(lines);
    addLineFigures(state, "assembly");
    state.counters["serial_9600_msgs_per_s"] = bench::lineLimitMessagesPerSecond(9600);
}
BENCHMARK(BM_LineAssembly);

void BM_LinkParser(benchmark::State& state)
{
    const std::string bytes = bench::conversationBytes();
    std::vector<char> block(bytes.size() + 1);
    CountingSink sink;
    NullConnection* connection = new NullConnection;
    UnattendedLink link(connection, &sink);
    for (auto _ : state) {
        // The reader may write behind the bytes it hands over, so each pass
        // gets a fresh copy.
        std::copy(bytes.begin(), bytes.end(), block.begin());
        link.onBytesReceived(block.data(), static_cast<std::uint32_t>(bytes.size()));
        link.flushMessages(std::chrono::seconds(10));  // parsed on the link's own thread
    }
    benchmark::DoNotOptimize(sink.events);
    addLineFigures(state, "parser");
}
BENCHMARK(BM_LinkParser);

// Bytes to TAPI messages through a real line; the argument is how many bytes
// each read hands over (1: as a reader woken for every byte of a slow line).
void BM_LinkToLine(benchmark::State& state)
{
    const std::string bytes = bench::conversationBytes();
    const auto blockSize = static_cast<std::size_t>(state.range(0));
    std::vector<char> block(bytes.size() + 1);

    auto* link = new UnattendedLink(new NullConnection);
    AtPhoneLine line(link, &CallCloser::completion);
    link->setLine(&line);
    line.setDeviceID(0);
    line.setName("Desk");
    line.addAddress("100");
    HDRVLINE hdLine{};
    if (line.TSPI_lineOpen(0, reinterpret_cast<HTAPILINE>(0x10), &hdLine, TspLine::kTspiVersion,
                           &CallCloser::lineEvent) != 0) {
        state.SkipWithError("the line does not open");
        return;
    }
    CallCloser::announced.clear();
    CallCloser::messages = 0;
    for (auto _ : state) {
        for (std::size_t at = 0; at < bytes.size(); at += blockSize) {
            const std::size_t count = std::min(blockSize, bytes.size() - at);
            std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + count), block.begin());
            link->onBytesReceived(block.data(), static_cast<std::uint32_t>(count));
        }
        link->flushMessages(std::chrono::seconds(10));  // parsed on the link's own thread
        // TAPI closes the calls that have gone idle, as an application does.
        for (const HDRVCALL hdCall : CallCloser::announced)
            line.TSPI_lineCloseCall(hdCall);
        CallCloser::announced.clear();
    }
    line.TSPI_lineClose(hdLine);
    const std::string prefix = blockSize == 1 ? "link_line_bytewise" : "link_line";
    // What one pass becomes at TAPI: shows that the line really reported.
    state.counters[prefix + "_tapi_msgs_per_pass"] =
        static_cast<double>(CallCloser::messages) /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    addLineFigures(state, prefix);
}
BENCHMARK(BM_LinkToLine)->Arg(4096)->Arg(1);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::FigureReporter reporter(std::cout);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
