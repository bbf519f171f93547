// Linux: syslog, facility LOG_USER, ident "ZervalisK2"; on a terminal the
// same line goes to standard error (the host console shows it as it happens).
#include "config/diagnostics.h"

#include <mutex>
#include <syslog.h>
#include <unistd.h>

void writeSystemLog(const Diagnostic& diagnostic)
{
    static std::once_flag opened;
    std::call_once(opened, [] {
        const int options = LOG_PID | (::isatty(STDERR_FILENO) ? LOG_PERROR : 0);
        ::openlog("ZervalisK2", options, LOG_USER);
    });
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
