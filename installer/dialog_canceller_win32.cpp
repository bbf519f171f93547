#include "installer/dialog_canceller_win32.h"

#include <cstring>
#include <memory>

namespace {

// A top-level dialog box: the dialog window class, not a child window (a
// page inside another dialog).
bool isDialogBox(HWND window)
{
    char className[16] = {};
    if (GetClassNameA(window, className, sizeof className) == 0)
        return false;
    return std::strcmp(className, "#32770") == 0 &&
           (GetWindowLongPtrA(window, GWL_STYLE) & WS_CHILD) == 0;
}

// The canceller whose run() is waiting on this thread: the hooks'
// notifications carry no pointer of their own.
thread_local DialogCanceller* running = nullptr;

DWORD WINAPI runWork(LPVOID parameter)
{
    const std::unique_ptr<std::function<void()>> work(
        static_cast<std::function<void()>*>(parameter));
    (*work)();
    return 0;
}

}  // namespace

// The system reports the windows created and shown and the dialog boxes
// opened in this process (Windows all three, Wine only the creation); the
// notifications arrive on the thread that set the hooks while it handles
// messages, whichever thread owns the window. The posted Cancel waits in the
// dialog's queue until its modal loop runs, after WM_INITDIALOG. A dialog
// that has ended already gets no more messages, so a second report does no
// harm.
void CALLBACK DialogCanceller::onWindowEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object,
                                             LONG, DWORD, DWORD)
{
    const bool opened = event == EVENT_SYSTEM_DIALOGSTART || event == EVENT_OBJECT_CREATE ||
                        event == EVENT_OBJECT_SHOW;
    if (!opened || object != OBJID_WINDOW || window == nullptr || !isDialogBox(window))
        return;
    if (PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0) &&
        running != nullptr && event == EVENT_OBJECT_CREATE) {
        ++running->cancelled_;
    }
}

bool DialogCanceller::run(const std::function<void()>& work, DWORD timeoutMs)
{
    const DWORD process = GetCurrentProcessId();
    HWINEVENTHOOK dialogStart =
        SetWinEventHook(EVENT_SYSTEM_DIALOGSTART, EVENT_SYSTEM_DIALOGSTART, nullptr, onWindowEvent,
                        process, 0, WINEVENT_OUTOFCONTEXT);
    HWINEVENTHOOK shown = SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_SHOW, nullptr,
                                          onWindowEvent, process, 0, WINEVENT_OUTOFCONTEXT);
    const auto unhook = [&] {
        if (dialogStart != nullptr)
            UnhookWinEvent(dialogStart);
        if (shown != nullptr)
            UnhookWinEvent(shown);
    };
    if (dialogStart == nullptr && shown == nullptr)
        return false;
    auto* copy = new std::function<void()>(work);
    HANDLE thread = CreateThread(nullptr, 0, runWork, copy, 0, nullptr);
    if (thread == nullptr) {
        delete copy;
        unhook();
        return false;
    }
    // Wait for the work to end, handling the messages that carry the hooks'
    // notifications meanwhile.
    DialogCanceller* const outer = running;
    running = this;
    bool finished = false;
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            break;
        const DWORD woke = MsgWaitForMultipleObjects(
            1, &thread, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0) {
            finished = true;
            break;
        }
        if (woke != WAIT_OBJECT_0 + 1)
            break;
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    running = outer;
    CloseHandle(thread);
    unhook();
    return finished;
}
