// Linux: libedit at a terminal, plain reads elsewhere; both end when the
// wake descriptor becomes readable (Ctrl-C, SIGTERM).
#include "tools/host_console/line_reader.h"

#include <fcntl.h>
#include <histedit.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <deque>
#include <mutex>

namespace {

// The history file in the user's state directory; "" when there is no home.
std::string historyPath()
{
    // A relative XDG_STATE_HOME is passed over in favour of HOME; with neither, the empty result
    // makes the constructor and destructor skip loading and saving.
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    std::string base = state != nullptr && *state == '/'  ? state
                       : home != nullptr && *home != '\0' ? std::string(home) + "/.local/state"
                                                          : std::string();
    if (base.empty()) {
        return {};
    }
    std::string folder = base + "/zervalisk2";
    // Makes the parents from the top down: /home, /home/u and so on, and at npos the whole folder,
    // which ends the loop. For folders that exist mkdir just fails, and its result is ignored.
    for (std::size_t slash = 1; slash != std::string::npos;) {
        slash = folder.find('/', slash + 1);
        mkdir(folder.substr(0, slash).c_str(), 0700);
    }
    return folder + "/zk2-host_history";
}

}  // namespace

// libedit calls back through plain function pointers, so the callbacks here are static and get
// this object from EL_CLIENTDATA. The unique_ptr in LineReader keeps its address fixed for that.
struct LineReader::Impl {
    int wakeFd = -1;
    Completer completer;
    std::string pending;  // plain reading: what was read past the last line

    EditLine* editor = nullptr;
    History* history = nullptr;
    std::string historyFile;
    std::string prompt;
    int notify[2] = {-1, -1};  // printing from another thread wakes the editor

    std::mutex mutex;  // editing, queued
    bool editing = false;
    std::deque<std::string> queued;

    static char* promptOf(EditLine* el)
    {
        Impl* impl = nullptr;
        el_get(el, EL_CLIENTDATA, &impl);
        return const_cast<char*>(impl->prompt.c_str());
    }

    // Prints what other threads queued above the line being edited, and
    // draws the line again below it.
    void printQueued()
    {
        // Drain the wake bytes before taking the queue: print queues its text before it writes the
        // byte, so a drained byte has its text in queued already. The other way round, a line
        // queued in between would lose its wake-up. The read end must not block, or exactly 64
        // waiting bytes would hang the second read.
        char drain[64];
        while (::read(notify[0], drain, sizeof drain) == static_cast<ssize_t>(sizeof drain)) {
        }
        std::deque<std::string> lines;
        {
            std::lock_guard<std::mutex> guard(mutex);
            lines.swap(queued);
        }
        if (lines.empty()) {
            return;
        }
        // Goes to the first column and erases the prompt and the typed text; EL_REFRESH draws them
        // again under the output.
        std::fputs("\r\033[K", stdout);
        for (const std::string& line : lines) {
            std::fprintf(stdout, "%s\n", line.c_str());
        }
        std::fflush(stdout);
        el_set(editor, EL_REFRESH);
    }

    // One character for the editor: waits for the keyboard, a stop, or
    // output to print.
    static int readCharacter(EditLine* el, wchar_t* out)
    {
        Impl* impl = nullptr;
        el_get(el, EL_CLIENTDATA, &impl);
        for (;;) {
            // poll ignores a negative descriptor, so a wakeFd of -1 means no stop. A stop is
            // looked at first, ahead of waiting keys.
            pollfd fds[3] = {
                {STDIN_FILENO, POLLIN, 0}, {impl->wakeFd, POLLIN, 0}, {impl->notify[0], POLLIN, 0}};
            if (poll(fds, 3, -1) < 0) {
                continue;
            }
            if ((fds[1].revents & POLLIN) != 0) {
                // To libedit -1 is a read error and 0, below, the end of input; either ends
                // el_gets and makes read return false.
                return -1;
            }
            if ((fds[2].revents & POLLIN) != 0) {
                impl->printQueued();
                continue;
            }
            unsigned char lead = 0;
            if (::read(STDIN_FILENO, &lead, 1) != 1) {
                return 0;
            }
            // A UTF-8 character is one to four bytes.
            const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
            // The mask keeps the lead byte's own bits: 0x1F, 0x0F or 0x07 for one, two or three
            // bytes to follow. For C3 A9, 0xC3 & 0x1F is 3, and 3 << 6 | 0x29 gives 0xE9.
            wchar_t c = more == 0 ? lead : lead & (0x3F >> more);
            for (int i = 0; i < more; ++i) {
                unsigned char next = 0;
                if (::read(STDIN_FILENO, &next, 1) != 1) {
                    return 0;
                }
                c = static_cast<wchar_t>((c << 6) | (next & 0x3F));
            }
            *out = c;
            return 1;
        }
    }

    // Keeps the candidates that begin with the word left of the cursor and inserts what they
    // share: for co with config and conference the common part is conf, so nf goes in. A single
    // match also gets a space; several are listed.
    static unsigned char complete(EditLine* el, int)
    {
        Impl* impl = nullptr;
        el_get(el, EL_CLIENTDATA, &impl);
        const LineInfo* info = el_line(el);
        const std::string before(info->buffer, info->cursor);
        // Without a space find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is
        // the word.
        const std::string word = before.substr(before.find_last_of(' ') + 1);
        std::vector<std::string> matches;
        for (const std::string& candidate : impl->completer(before)) {
            if (candidate.compare(0, word.size(), word) == 0) {
                matches.push_back(candidate);
            }
        }
        if (matches.empty()) {
            return CC_ERROR;
        }
        std::string common = matches[0];
        for (const std::string& match : matches) {
            std::size_t n = 0;
            while (n < common.size() && n < match.size() && common[n] == match[n]) {
                ++n;
            }
            common.resize(n);
        }
        // Each match begins with word, so common is at least that long and substr stays in range.
        std::string insert = common.substr(word.size()) + (matches.size() == 1 ? " " : "");
        if (!insert.empty()) {
            el_insertstr(el, insert.c_str());
        }
        if (matches.size() > 1) {
            std::string list = "\n";
            for (const std::string& match : matches) {
                list += match + "  ";
            }
            std::fprintf(stdout, "%s\n", list.c_str());
            return CC_REDISPLAY;
        }
        return CC_REFRESH;
    }
};

LineReader::LineReader(bool editing, int wakeFd, Completer completer)
    : impl_(std::make_unique<Impl>())
{
    impl_->wakeFd = wakeFd;
    impl_->completer = std::move(completer);
    // Returning early here or below leaves editor or history null, which is how read knows to take
    // the plain path.
    if (!editing || pipe(impl_->notify) != 0) {
        return;
    }
    fcntl(impl_->notify[0], F_SETFL, O_NONBLOCK);
    impl_->editor = el_init("zk2-host", stdin, stdout, stderr);
    impl_->history = history_init();
    if (impl_->editor == nullptr || impl_->history == nullptr) {
        return;
    }
    HistEvent event;
    history(impl_->history, &event, H_SETSIZE, 1000);
    history(impl_->history, &event, H_SETUNIQUE, 1);
    impl_->historyFile = historyPath();
    if (!impl_->historyFile.empty()) {
        history(impl_->history, &event, H_LOAD, impl_->historyFile.c_str());
    }
    EditLine* el = impl_->editor;
    // The callbacks set below fetch this pointer, and zk2-complete has to exist before Tab is
    // bound to it.
    el_set(el, EL_CLIENTDATA, impl_.get());
    el_set(el, EL_EDITOR, "emacs");
    el_set(el, EL_HIST, history, impl_->history);
    el_set(el, EL_PROMPT, &Impl::promptOf);
    el_set(el, EL_GETCFN, &Impl::readCharacter);
    el_set(el, EL_ADDFN, "zk2-complete", "complete a command or a call number", &Impl::complete);
    el_set(el, EL_BIND, "^I", "zk2-complete", nullptr);
}

// No other thread may still be in print here; main clears g_reader first. The history is saved
// before history_end frees it.
LineReader::~LineReader()
{
    if (impl_->history != nullptr) {
        HistEvent event;
        if (!impl_->historyFile.empty()) {
            history(impl_->history, &event, H_SAVE, impl_->historyFile.c_str());
        }
        history_end(impl_->history);
    }
    if (impl_->editor != nullptr) {
        el_end(impl_->editor);
    }
    for (int fd : impl_->notify) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

bool LineReader::read(const std::string& prompt, std::string& line)
{
    if (impl_->editor != nullptr && impl_->history != nullptr) {
        impl_->prompt = prompt;
        {
            std::lock_guard<std::mutex> guard(impl_->mutex);
            // From here until editing is cleared, print queues its lines instead of writing into
            // the edited one.
            impl_->editing = true;
        }
        int count = 0;
        const char* text = el_gets(impl_->editor, &count);
        {
            std::lock_guard<std::mutex> guard(impl_->mutex);
            impl_->editing = false;
        }
        // Shows lines queued after the last readCharacter, which would otherwise wait for the next
        // read.
        impl_->printQueued();
        if (text == nullptr || count <= 0) {
            return false;
        }
        line.assign(text, static_cast<std::size_t>(count));
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        if (line.find_first_not_of(' ') != std::string::npos) {
            HistEvent event;
            history(impl_->history, &event, H_ENTER, line.c_str());
        }
        return true;
    }
    if (!prompt.empty()) {
        // Without editing the prompt goes where a person sees it even when
        // the output goes to a file.
        std::fputs(prompt.c_str(), isatty(STDOUT_FILENO) ? stdout : stderr);
        std::fflush(isatty(STDOUT_FILENO) ? stdout : stderr);
    }
    std::string& pending = impl_->pending;
    for (;;) {
        // One read can bring several lines; the rest waits in pending. Input of a, newline, b
        // gives a, then b at the end of input although it has no newline, then false.
        const std::size_t end = pending.find('\n');
        if (end != std::string::npos) {
            line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return true;
        }
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {impl_->wakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) {
            return false;
        }
        char buffer[1024];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            if (pending.empty()) {
                return false;
            }
            line.swap(pending);
            // The swap left the caller's old text in pending.
            pending.clear();
            return true;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
    }
}

void LineReader::print(const std::string& text)
{
    {
        std::lock_guard<std::mutex> guard(impl_->mutex);
        if (impl_->editing) {
            // Queued and signalled under the lock that guards editing, so read cannot clear the
            // flag in between and miss the line in its last printQueued.
            impl_->queued.push_back(text);
            const char byte = 1;
            (void)!write(impl_->notify[1], &byte, 1);
            return;
        }
    }
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
}
