// Records the diagnostics reported while a test runs, in place of the
// system log.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "config/diagnostics.h"

// Installs a callback on construction and removes it, with any test clock, on destruction, so
// neither outlives the test. The callback holds `this`, hence no copying. The lock lets reports
// arrive from another thread while reports() takes its copy.
class DiagnosticsRecorder {
public:
    DiagnosticsRecorder()
    {
        setDiagnosticRecorder([this](const Diagnostic& d) {
            std::lock_guard<std::mutex> lock(mutex_);
            reports_.push_back(d);
        });
    }
    ~DiagnosticsRecorder()
    {
        setDiagnosticRecorder({});
        setDiagnosticClock({});
    }
    DiagnosticsRecorder(const DiagnosticsRecorder&) = delete;
    DiagnosticsRecorder& operator=(const DiagnosticsRecorder&) = delete;

    std::vector<Diagnostic> reports() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return reports_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Diagnostic> reports_;
};
