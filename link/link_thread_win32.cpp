// Link threads on Windows: native threads that each hold a reference to the
// module and leave with FreeLibraryAndExitThread, so a host that unloads the
// library while a line is open unmaps nothing under a running thread.
#include "link/link_thread.h"

#include <windows.h>

#include <atomic>

struct LinkThread::State {
    std::function<void()> body;
    HMODULE module = nullptr;
    HANDLE handle = nullptr;
    DWORD id = 0;
    std::atomic<bool> ended{false};
};

namespace {

DWORD WINAPI linkThreadMain(LPVOID argument)
{
    auto* held = static_cast<std::shared_ptr<LinkThread::State>*>(argument);
    std::shared_ptr<LinkThread::State> state = std::move(*held);
    delete held;
    state->body();
    state->body = nullptr;
    const HMODULE module = state->module;
    state->ended.store(true);
    state.reset();
    if (module != nullptr)
        FreeLibraryAndExitThread(module, 0);
    return 0;
}

}  // namespace

namespace {
std::atomic<bool> waitingForbidden{false};
}  // namespace

void LinkThread::forbidWaiting()
{
    waitingForbidden.store(true);
}

LinkThread::LinkThread() = default;

LinkThread::~LinkThread()
{
    // Never waits: a thread still running keeps its module reference and
    // ends by itself.
    if (state_ && state_->handle != nullptr)
        CloseHandle(state_->handle);
}

bool LinkThread::start(std::function<void()> body)
{
    if (state_)
        return false;
    auto state = std::make_shared<State>();
    state->body = std::move(body);
    // The module this code lives in, counted once more for the thread.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&linkThreadMain), &state->module))
        state->module = nullptr;
    auto* handed = new std::shared_ptr<State>(state);
    DWORD id = 0;
    const HANDLE handle = CreateThread(nullptr, 0, &linkThreadMain, handed, CREATE_SUSPENDED, &id);
    if (handle == nullptr) {
        delete handed;
        if (state->module != nullptr)
            FreeLibrary(state->module);
        return false;
    }
    state->handle = handle;
    state->id = id;
    state_ = std::move(state);
    ResumeThread(handle);
    return true;
}

bool LinkThread::started() const
{
    return state_ != nullptr;
}

bool LinkThread::isCurrent() const
{
    return state_ && state_->id == GetCurrentThreadId();
}

bool LinkThread::ended() const
{
    return !state_ || state_->ended.load();
}

bool LinkThread::wait(std::chrono::milliseconds limit)
{
    if (!state_)
        return true;
    if (isCurrent())
        return false;
    if (waitingForbidden.load())
        return ended();
    const auto ms = static_cast<DWORD>(limit.count() < 0 ? 0 : limit.count());
    return WaitForSingleObject(state_->handle, ms) == WAIT_OBJECT_0;
}
