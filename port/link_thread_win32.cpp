// Link threads on Windows: native threads that each hold a reference to the
// module and leave with FreeLibraryAndExitThread, so a host that unloads the
// library while a line is open unmaps nothing under a running thread.
//
// The thread and its LinkThread share one State: whichever lets go last
// frees it, so a LinkThread may be destroyed while its thread still runs.
// The handle belongs to the LinkThread alone; the thread never touches it.
#include "port/link_thread.h"

#include <windows.h>

#include <atomic>
#include <new>

struct LinkThread::State {
    std::function<void()> body;
    HMODULE module = nullptr;
    HANDLE handle = nullptr;   // the LinkThread's; closed by its destructor
    std::atomic<DWORD> id{0};  // set by the thread itself before the body runs
    std::atomic<bool> ended{false};
};

namespace {

std::atomic<bool> waitingForbidden{false};

DWORD WINAPI linkThreadMain(LPVOID argument)
{
    auto* held = static_cast<std::shared_ptr<LinkThread::State>*>(argument);
    std::shared_ptr<LinkThread::State> state = std::move(*held);
    delete held;
    state->id.store(GetCurrentThreadId());
    state->body();
    // What the body captured goes before the end is told: an owner that
    // sees `ended` may free what those captures pointed to.
    state->body = nullptr;
    const HMODULE module = state->module;
    state->ended.store(true);
    // FreeLibraryAndExitThread does not return: nothing of this frame may
    // be left to a destructor.
    state.reset();
    FreeLibraryAndExitThread(module, 0);
}

}  // namespace

void LinkThread::forbidWaiting()
{
    waitingForbidden.store(true);
}

LinkThread::LinkThread() = default;

LinkThread::~LinkThread()
{
    // Never waits: a thread still running keeps its module reference and
    // its share of the state, and ends by itself.
    if (state_ && state_->handle != nullptr)
        CloseHandle(state_->handle);
}

bool LinkThread::start(std::function<void()> body)
{
    if (state_)
        return false;
    auto state = std::make_shared<State>();
    state->body = std::move(body);
    // The module this code lives in, counted once more for the thread. A
    // thread without it could lose its code under it: none is started then.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&linkThreadMain), &state->module))
        return false;
    auto* handed = new (std::nothrow) std::shared_ptr<State>(state);
    if (handed == nullptr) {
        FreeLibrary(state->module);
        return false;
    }
    // Published before the thread exists, so that the body finds itself
    // (isCurrent) from its first instruction on.
    state_ = state;
    DWORD id = 0;
    const HANDLE handle = CreateThread(nullptr, 0, &linkThreadMain, handed, 0, &id);
    if (handle == nullptr) {
        state_.reset();
        delete handed;
        FreeLibrary(state->module);
        return false;
    }
    state->handle = handle;
    state->id.store(id);
    return true;
}

bool LinkThread::started() const
{
    return state_ != nullptr;
}

bool LinkThread::isCurrent() const
{
    return state_ && state_->id.load() == GetCurrentThreadId();
}

bool LinkThread::ended() const
{
    return !state_ || state_->ended.load();
}

// With waiting forbidden the answer is `ended`: the body has returned and
// the thread touches nothing of its owner's any more, though it may not
// have left yet (its handle is signalled only once it has).
bool LinkThread::wait(std::chrono::milliseconds limit)
{
    if (!state_)
        return true;
    if (isCurrent())
        return false;
    if (waitingForbidden.load())
        return ended();
    const auto ms = static_cast<DWORD>(
        limit.count() < 0 ? 0 : (limit.count() >= INFINITE ? INFINITE - 1 : limit.count()));
    return WaitForSingleObject(state_->handle, ms) == WAIT_OBJECT_0;
}
