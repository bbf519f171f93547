/*
 * Splits benchmark output in two: rounded counters go to the given stream, the readable table to
 * standard error.
 */
#include "bench/figure_reporter.h"

#include <cmath>
#include <iostream>

namespace bench {

FigureReporter::FigureReporter(std::ostream& figures)
    : figures_(figures),
      table_(benchmark::ConsoleReporter::OO_Tabular)
{
    // The console reporter would otherwise write its table to standard output, among the figures.
    table_.SetOutputStream(&std::cerr);
    table_.SetErrorStream(&std::cerr);
}

bool FigureReporter::ReportContext(const Context& context)
{
    return table_.ReportContext(context);
}

void FigureReporter::ReportRuns(const std::vector<Run>& runs)
{
    table_.ReportRuns(runs);
    for (const Run& run : runs) {
        // Aggregates such as mean or median are skipped along with failed runs.
        if (run.error_occurred || run.run_type != Run::RT_Iteration)
            continue;
        for (const auto& [name, counter] : run.counters)
            figures_ << name << ' ' << std::llround(counter.value) << '\n';
    }
    figures_.flush();
}

void FigureReporter::Finalize()
{
    table_.Finalize();
}

}  // namespace bench
