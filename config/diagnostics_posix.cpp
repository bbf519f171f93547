// Linux: syslog, facility LOG_USER, ident "ZervalisK2"; on a terminal the
// same line goes to standard error, unless the host has hooked the sink
// (the host console prints each report as a record of its own).
#include "config/diagnostics.h"

#include <dlfcn.h>
#include <mutex>
#include <syslog.h>
#include <unistd.h>

namespace {

// The host's sink, looked up once among the symbols the program exports.
Zk2DiagnosticSink* hostSink()
{
    static Zk2DiagnosticSink* const sink =
        reinterpret_cast<Zk2DiagnosticSink*>(::dlsym(RTLD_DEFAULT, kDiagnosticSinkName));
    return sink;
}

}  // namespace

void writeSystemLog(const Diagnostic& diagnostic)
{
    Zk2DiagnosticSink* const sink = hostSink();
    static std::once_flag opened;
    std::call_once(opened, [sink] {
        const int options = LOG_PID | (sink == nullptr && ::isatty(STDERR_FILENO) ? LOG_PERROR : 0);
        ::openlog("ZervalisK2", options, LOG_USER);
    });
    if (sink != nullptr) {
        sink(static_cast<unsigned>(diagnostic.event), diagnostic.where.c_str(),
             diagnostic.text.c_str());
    }
    int priority = LOG_INFO;
    switch (severityOf(diagnostic.event)) {
    case DiagnosticSeverity::Error:
        priority = LOG_ERR;
        break;
    case DiagnosticSeverity::Warning:
        priority = LOG_WARNING;
        break;
    case DiagnosticSeverity::Information:
        break;
    }
    ::syslog(priority, "[%u] %s", static_cast<unsigned>(diagnostic.event), diagnostic.text.c_str());
}
