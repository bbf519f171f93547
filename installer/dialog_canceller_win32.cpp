#include "installer/dialog_canceller_win32.h"

#include <memory>

namespace {

// The system reports every dialog box that opens in this process; the
// notifications arrive on the thread that set the hook while it handles
// messages, whichever thread owns the dialog.
void CALLBACK cancelDialog(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG, DWORD, DWORD) {
  if (event == EVENT_SYSTEM_DIALOGSTART && object == OBJID_WINDOW && window != nullptr) {
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  }
}

DWORD WINAPI runWork(LPVOID parameter) {
  const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(parameter));
  (*work)();
  return 0;
}

}  // namespace

bool DialogCanceller::run(const std::function<void()>& work, DWORD timeoutMs) {
  HWINEVENTHOOK hook = SetWinEventHook(EVENT_SYSTEM_DIALOGSTART, EVENT_SYSTEM_DIALOGSTART, nullptr,
                                       cancelDialog, GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
  if (hook == nullptr) return false;
  auto* copy = new std::function<void()>(work);
  HANDLE thread = CreateThread(nullptr, 0, runWork, copy, 0, nullptr);
  if (thread == nullptr) {
    delete copy;
    UnhookWinEvent(hook);
    return false;
  }
  // Wait for the work to end, handling the messages that carry the hook's
  // notifications meanwhile.
  bool finished = false;
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) break;
    const DWORD woke =
        MsgWaitForMultipleObjects(1, &thread, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) {
      finished = true;
      break;
    }
    if (woke != WAIT_OBJECT_0 + 1) break;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  CloseHandle(thread);
  UnhookWinEvent(hook);
  return finished;
}
