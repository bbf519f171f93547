// Runs a piece of work that may show dialog boxes in this process and
// cancels every dialog as soon as it appears, as if the user had pressed
// Cancel. A silent installation uses it: registering the provider with TAPI
// opens the provider's configuration dialog, and no one is there to close it.
#pragma once

#include <windows.h>

#include <functional>

class DialogCanceller {
public:
    // Runs work on a thread of its own while this thread cancels dialogs.
    // True when the work ended within timeoutMs; false when it did not (it is
    // left running, the process is expected to end) or could not be started.
    bool run(const std::function<void()>& work, DWORD timeoutMs);

    // The dialog boxes cancelled so far.
    int cancelled() const { return cancelled_; }

private:
    static void CALLBACK onWindowEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG,
                                       DWORD, DWORD);

    int cancelled_ = 0;
};
