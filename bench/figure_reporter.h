// A Google Benchmark reporter that prints every user counter of every run as
// one figure per line on standard output ("assembly_msgs_per_s 1234567"), and
// hands the runs to the usual console table on standard error for a reader.
#pragma once

#include <benchmark/benchmark.h>

#include <ostream>

namespace bench {

class FigureReporter : public benchmark::BenchmarkReporter {
public:
    explicit FigureReporter(std::ostream& figures);

    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    std::ostream& figures_;
    benchmark::ConsoleReporter table_;
};

}  // namespace bench
