/*
 * Runs a simulated telephone on a tty: one I/O thread feeds the bytes it reads to an assembler,
 * gives each command to the call model and queues the model's lines in a pacer, which decides when
 * they may be written. Callers on other threads change the same state under one mutex and then
 * write a byte to a pipe, so that the thread leaves poll() and looks at its queue and timers
 * again. Trace notes and received commands are gathered under the lock and handed to the observers
 * after it is released. start() must have succeeded before anything is queued, because output
 * without an open tty is dropped.
 */
#include "tools/simulator/phone_simulator.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <random>
#include <unistd.h>

#include "config/text_encoding.h"
#include "tools/simulator/call_model.h"
#include "tools/simulator/command_assembler.h"
#include "tools/simulator/output_pacer.h"
#include "tools/simulator/sim_tty.h"
#include "tools/simulator/tty_symlink.h"

namespace zk2::sim {
namespace {

// One trace entry, collected while the mutex is held and passed to the trace observer by deliver()
// once it is free.
struct Note {
    TraceDirection direction;
    std::string text;
};

}  // namespace

// The mutex is not recursive. send(), drive(), deliver() and run() take it themselves and must not
// be called with it held; the other methods rely on their caller holding it.
struct PhoneSimulator::Impl {
    explicit Impl(SimulatorOptions o)
        : options(std::move(o)),
          model(options)
    {
        applyPacing();
    }

    // --- under `mutex` ---------------------------------------------------
    void applyPacing()
    {
        pacer.setCharacterTime(options.pacing
                                   ? OutputPacer::characterTime(options.baudRate, options.format)
                                   : OutputPacer::Clock::duration{0});
    }

    // Only the last piece carries the label, so a split line is recorded as sent once, when it is
    // complete. The first piece has no gap and each later one waits `gap`. Example: "SPE0\r\n"
    // with pieceSize 4 becomes "SPE0" and then "\r\n", and the second piece has the label.
    void queueBytes(const std::string& bytes, Clock::time_point notBefore, const std::string& label,
                    std::size_t pieceSize, std::chrono::milliseconds gap)
    {
        // Without a tty the bytes are dropped instead of kept, so nothing stale comes out after
        // the next plug-in and nothing is recorded as sent.
        if (!tty.isOpen())
            return;
        // A pieceSize of 0 means whole; a size that covers all the bytes needs no split either.
        if (pieceSize == 0 || pieceSize >= bytes.size()) {
            pacer.push({bytes, notBefore, Clock::duration{0}, label});
            return;
        }
        for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
            const bool last = at + pieceSize >= bytes.size();
            pacer.push({bytes.substr(at, pieceSize), notBefore,
                        at == 0 ? Clock::duration{0} : Clock::duration{gap},
                        last ? label : std::string()});
        }
    }

    // Output of the telephone's own accord (raw bytes, garbage ...), queued
    // now and written as soon as the line is free.
    void send(const std::string& bytes, const std::string& label, std::size_t pieceSize = 0,
              std::chrono::milliseconds gap = {})
    {
        std::lock_guard<std::mutex> lock(mutex);
        queueBytes(bytes, Clock::now(), label, pieceSize, gap);
        wake();
    }

    // The label is the bare line, so the record shows it without CR LF. Whatever comes through
    // here follows the split setting: answers, call reports and chatter alike.
    void queueLine(const std::string& line, Clock::time_point notBefore)
    {
        queueBytes(line + "\r\n", notBefore, line, splitPiece, splitGap);
    }

    // The lines share one notBefore and keep their order through the queue. Delays of the later
    // actions count from this call, not from notBefore, so an answer delay does not postpone them.
    void apply(const ModelOutput& out, Clock::time_point notBefore)
    {
        for (const auto& line : out.lines)
            queueLine(line, notBefore);
        for (const auto& action : out.later)
            timers.emplace(Clock::now() + action.delay, action);
    }

    // Runs one action of the telephone's user or a remote party and queues
    // what the telephone says about it; the reference concerned or -1.
    template <typename Action>
    int drive(Action action)
    {
        // The model's change and the queueing of its lines happen under one lock, so no command
        // from the PC can be handled between them.
        std::lock_guard<std::mutex> lock(mutex);
        const ModelOutput out = action(model);
        apply(out, Clock::now());
        wake();
        return out.accepted ? out.reference : -1;
    }

    // Makes poll() in run() return so that the timeout and descriptor are worked out again. Before
    // start() there is no pipe and this does nothing. The write's result can be ignored: if the
    // pipe is full, a wake-up is already pending.
    void wake()
    {
        const char byte = 1;
        if (wakeWrite >= 0)
            (void)!::write(wakeWrite, &byte, 1);
    }

    // The chatter's lines of this moment: a state report for each call, or
    // the fixed line.
    std::vector<std::string> chatterLines() const
    {
        // A fixed line wins over the state reports and is sent even with no calls; without it and
        // without calls the result is empty.
        if (!chatter.line.empty())
            return {chatter.line};
        std::vector<std::string> lines;
        for (const PhoneCall& call : model.calls())
            lines.push_back("SPE" + std::to_string(call.reference));
        return lines;
    }

    // Near-quiet chatter: due a random instant near `interval` after the
    // telephone's last byte, drawn again whenever that byte moves.
    void nearQuietChatterDue(Clock::time_point now)
    {
        // Silence is measured from the last byte sent, but not from before the chatter was set, so
        // old silence does not make a line due at once.
        const Clock::time_point base =
            lastSentByte ? std::max(*lastSentByte, chatterStart) : chatterStart;
        // The instant is drawn once per base. Drawing on each pass would keep moving it while the
        // loop merely wakes for other reasons. With an interval of 50 ms and a spread of 1000 us
        // it lies 49 to 51 ms after the base.
        if (base != nearQuietBase) {
            nearQuietBase = base;
            const auto spread = chatter.spread.count();
            std::uniform_int_distribution<long long> offset(-spread, spread);
            nextChatter = base + chatter.interval + std::chrono::microseconds(offset(random));
        }
        if (now < nextChatter)
            return;
        // Due. A command that has already arrived is read first (the loop
        // reads it next, then looks again): the telephone heard it before it
        // began to talk, and its record must say so. While an answer is
        // still queued the telephone waits for it; otherwise it talks.
        // Either way the mark is drawn anew from the next last byte, looked
        // at again shortly; with nothing to say it looks again after another
        // interval.
        pollfd input{tty.isOpen() ? tty.fd() : -1, POLLIN, 0};
        // nextChatter stays in the past here, so pollTimeout() gives 0 and the loop goes straight
        // on to read the waiting input.
        if (input.fd >= 0 && ::poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0)
            return;
        const std::vector<std::string> lines =
            pacer.empty() ? chatterLines() : std::vector<std::string>{};
        for (const std::string& line : lines)
            queueLine(line, now);
        // With output queued, by an answer or by the lines just added, look again after 1 ms; once
        // its bytes are written, lastSentByte moves the base and a new instant is drawn.
        nextChatter = now + (!pacer.empty() ? Clock::duration(std::chrono::milliseconds{1})
                                            : Clock::duration(chatter.interval));
    }

    void chatterDue(Clock::time_point now)
    {
        if (chatter.interval > std::chrono::milliseconds{0} && chatter.nearQuiet)
            return nearQuietChatterDue(now);
        if (chatter.interval <= std::chrono::milliseconds{0} || now < nextChatter)
            return;
        for (const std::string& line : chatterLines())
            queueLine(line, now);
        // Counted from now and not from the missed time, so a late pass does not cause a run of
        // lines to catch up.
        nextChatter = now + chatter.interval;
        if (chatter.burst > std::chrono::milliseconds{0}) {
            // A time in the pause moves to the start of the next burst.
            const Clock::duration period = chatter.burst + chatter.pause;
            // Position of the next line within its burst and pause cycle. With burst 300 ms, pause
            // 700 ms and interval 100 ms, a line due 300 ms into the cycle falls in the pause and
            // moves 700 ms on, to the start of the next burst.
            const Clock::duration into = (nextChatter - chatterStart) % period;
            if (into >= chatter.burst)
                nextChatter += period - into;
        }
    }

    void runTimers(Clock::time_point now)
    {
        // Due actions run in order of time, and those with equal times in the order they were
        // added.
        while (!timers.empty() && timers.begin()->first <= now) {
            // Copied and erased before it is applied: apply() may add timers, and the erased entry
            // could no longer be referred to.
            const RemoteAction action = timers.begin()->second;
            timers.erase(timers.begin());
            apply(model.onRemoteAction(action), now);
        }
    }

    // Writes until the pacer allows nothing more, the tty takes no more or the write fails. Chunks
    // that become complete are logged in `sent` and noted for the trace.
    void writeDue(Clock::time_point now, std::vector<Note>& notes)
    {
        while (tty.isOpen() && !writeBlocked) {
            const std::size_t n = pacer.writable(now);
            if (n == 0)
                break;
            // Taken just before the write, so the recorded time is never later than the moment the
            // PC could see the bytes.
            const Clock::time_point at = Clock::now();
            const ssize_t written = tty.writeSome(pacer.data(), n);
            if (written < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    writeBlocked = true;  // nobody reads; wait until the tty takes more
                } else {
                    notes.push_back({TraceDirection::Note, "write failed, output dropped"});
                    pacer.clear();
                }
                break;
            }
            // Also set for part of a chunk, because the gap before a command is measured from the
            // last byte, not the last whole line.
            if (written > 0)
                lastSentByte = at;
            for (auto& label : pacer.consumed(static_cast<std::size_t>(written), now)) {
                sent.push_back({label, at});
                // Shown in UTF-8; the wire holds the telephone's Windows-1252.
                notes.push_back({TraceDirection::Sent, ansiToUtf8(label)});
            }
            // The pacer has to judge the next bytes by the present time, since writing has used
            // some up.
            now = Clock::now();
        }
        // Checked on each pass, so waiters also learn of a queue that was emptied by a failed
        // write.
        if (pacer.empty())
            drained.notify_all();
    }

    // A silent telephone skips the model altogether, so its calls do not change, but the command
    // is still logged. The answer's earliest time counts from the arrival of the command, not from
    // the end of its handling.
    void onCommand(const std::string& text, Clock::time_point when, std::vector<Note>& notes,
                   std::vector<ReceivedCommand>& received)
    {
        // The telephone reacts first and the command is recorded after, so
        // whoever waits for a command finds the telephone's state already
        // changed and its answer queued (waitForOutputDrained then covers it).
        if (!silent)
            apply(model.onCommand(text), when + answerDelay);
        ReceivedCommand command;
        command.text = text;
        command.time = when;
        // Nothing to measure from until a byte has been sent on this tty; closeTty() resets the
        // mark.
        if (lastSentByte)
            command.gapSinceLastSentByte = when - *lastSentByte;
        // True when a chunk is partly written, which means the command arrived in the middle of a
        // line or piece.
        command.whileSending = pacer.midChunk();
        log.add(command);
        received.push_back(command);
        notes.push_back({TraceDirection::Received, escapedBytes(text)});
    }

    // Reads until the tty has nothing left. Commands completed by one read share one arrival time,
    // and the assembler keeps an unfinished one for the next read.
    void readAvailable(std::vector<Note>& notes, std::vector<ReceivedCommand>& received)
    {
        char buffer[4096];
        for (;;) {
            if (!tty.isOpen())
                return;
            const ssize_t n = tty.readSome(buffer, sizeof buffer);
            if (n > 0) {
                const Clock::time_point now = Clock::now();
                for (const auto& line : assembler.feed(buffer, static_cast<std::size_t>(n)))
                    onCommand(line, now, notes, received);
                continue;
            }
            // These errors only mean there is nothing to read for now. Any other error, or a
            // result of 0, counts as the end of the tty.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return;
            // The far side is gone for good (a device that was pulled out).
            notes.push_back({TraceDirection::Note, "tty hung up"});
            closeTty();
            return;
        }
    }

    // Drops all that belongs to this connection: queued output, a half-received command and the
    // time of the last byte. The model's calls and the timers stay, so calls live on through an
    // unplug. Waiters are woken because the queue is now empty.
    void closeTty()
    {
        ++ttyGeneration;
        tty.close();
        pacer.clear();
        lastSentByte.reset();
        assembler.clear();
        writeBlocked = false;
        drained.notify_all();
    }

    // A failed symbolic link closes the tty again, so on false there is never an open tty left
    // behind. `error` may be null.
    bool openTty(std::string* error)
    {
        // run() compares this number after poll() to tell a new tty from an old one that had the
        // same descriptor number.
        ++ttyGeneration;
        std::string reason;
        if (!tty.open(options.device, options.baudRate, options.format, &reason)) {
            if (error)
                *error = reason;
            return false;
        }
        if (symlink && !symlink->pointTo(tty.path(), &reason)) {
            if (error)
                *error = reason;
            tty.close();
            return false;
        }
        return true;
    }

    // Milliseconds until the earliest of pending output, timer or chatter; 0 if one is already due
    // and -1, wait without limit, if there is none.
    int pollTimeout(Clock::time_point now) const
    {
        std::optional<Clock::time_point> next;
        // While the tty is blocked, the pacer's time would already have passed and make the loop
        // spin; POLLOUT ends that wait instead.
        if (!writeBlocked && tty.isOpen())
            next = pacer.nextTime(now);
        if (!timers.empty() && (!next || timers.begin()->first < *next))
            next = timers.begin()->first;
        if (chatter.interval > std::chrono::milliseconds{0} && (!next || nextChatter < *next))
            next = nextChatter;
        if (!next)
            return -1;
        if (*next <= now)
            return 0;
        // Rounded up: 0.4 ms cut down to 0 would make poll() return at once, over and over, until
        // the time came. The cap of 60000 ms only causes an early pass that finds nothing due.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
        return static_cast<int>(std::min<long long>(wait.count(), 60000));
    }

    // Copies the observers under the lock and calls them without it, so they may call back into
    // the simulator. An observer replaced meanwhile may still get this batch.
    void deliver(const std::vector<Note>& notes, const std::vector<ReceivedCommand>& received)
    {
        if (notes.empty() && received.empty())
            return;
        TraceObserver trace;
        CommandObserver commandObserver;
        {
            std::lock_guard<std::mutex> lock(mutex);
            trace = traceObserver;
            commandObserver = this->commandObserver;
        }
        if (trace)
            for (const auto& note : notes)
                trace(note.direction, note.text);
        if (commandObserver)
            for (const auto& command : received)
                commandObserver(command);
    }

    // Each round does what is due under the lock, polls without it, then reads under it again.
    // Holding the lock during poll() would block every caller until something happened.
    void run()
    {
        for (;;) {
            std::vector<Note> notes;
            std::vector<ReceivedCommand> received;
            int fd = -1;
            std::uint64_t generation = 0;
            // POLLOUT is added only while a write is blocked; a tty with room reports it
            // constantly and the loop would never sleep.
            short events = POLLIN;
            int timeout = -1;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stopping)
                    break;
                const Clock::time_point now = Clock::now();
                runTimers(now);
                chatterDue(now);
                writeDue(now, notes);
                fd = tty.isOpen() ? tty.fd() : -1;
                generation = ttyGeneration;
                if (writeBlocked)
                    events |= POLLOUT;
                // Uses a fresh time, since timers and writes may have taken a while since `now`.
                timeout = pollTimeout(Clock::now());
            }
            deliver(notes, received);
            // The vector is filled again after the poll and delivered a second time; without
            // clearing it, these notes would be reported twice.
            notes.clear();

            // A closed tty gives fd -1, which poll() ignores, so the loop then waits just for the
            // pipe and the timeout.
            pollfd fds[2] = {{wakeRead, POLLIN, 0}, {fd, events, 0}};
            if (::poll(fds, 2, timeout) < 0 && errno != EINTR)
                break;
            if (fds[0].revents & POLLIN) {
                char drain[64];
                // Empties the pipe, so many wake-ups cost one round. The loop ends because the
                // read end is non-blocking.
                while (::read(wakeRead, drain, sizeof drain) > 0) {
                }
            }
            if (fd >= 0 && fds[1].revents) {
                std::lock_guard<std::mutex> lock(mutex);
                // The descriptor number may have been closed and reused by
                // a new tty since the poll began; act only on the same one.
                if (tty.isOpen() && generation == ttyGeneration) {
                    if (fds[1].revents & POLLOUT)
                        writeBlocked = false;
                    // A hang-up or error goes through the read as well, which first takes what is
                    // still readable and then closes the tty.
                    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
                        readAvailable(notes, received);
                }
            }
            deliver(notes, received);
        }
    }

    // Must stay declared before `model`, which is constructed from it.
    SimulatorOptions options;
    mutable std::mutex mutex;
    std::condition_variable drained;
    CallModel model;
    OutputPacer pacer;
    SimTty tty;
    std::unique_ptr<TtySymlink> symlink;
    CommandAssembler assembler;
    // Read by the public methods without `mutex`, unlike the other members.
    CommandLog log;
    std::vector<SentLine> sent;
    // When the telephone's last byte on this tty was handed to it.
    std::optional<Clock::time_point> lastSentByte;
    Chatter chatter;
    Clock::time_point chatterStart;
    Clock::time_point nextChatter;
    Clock::time_point nearQuietBase;
    std::mt19937 random{std::random_device{}()};
    std::multimap<Clock::time_point, RemoteAction> timers;
    CommandObserver commandObserver;
    TraceObserver traceObserver;
    std::chrono::milliseconds answerDelay{0};
    std::size_t splitPiece = 0;
    std::chrono::milliseconds splitGap{0};
    bool silent = false;
    // Set when the tty takes no more; cleared by POLLOUT or when the tty is closed.
    bool writeBlocked = false;
    std::uint64_t ttyGeneration = 0;
    bool stopping = false;
    // Stays true after stop() was called from an observer, until another stop() has joined the
    // thread.
    bool started = false;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::thread thread;
};

PhoneSimulator::PhoneSimulator(SimulatorOptions options)
    : impl_(std::make_unique<Impl>(std::move(options)))
{
    // A working copy: setAnswerDelay() changes this one and leaves the options alone.
    impl_->answerDelay = impl_->options.answerDelay;
}

PhoneSimulator::~PhoneSimulator()
{
    stop();
}

// Does nothing and returns true when already started. The new thread first waits for the mutex
// held here, so it sees the finished state.
bool PhoneSimulator::start(std::string* error)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->started)
        return true;
    if (!impl_->options.linkPath.empty())
        impl_->symlink = std::make_unique<TtySymlink>(impl_->options.linkPath);
    if (!impl_->openTty(error))
        return false;
    int fds[2];
    if (::pipe(fds) != 0) {
        if (error)
            *error = "cannot create a pipe";
        impl_->tty.close();
        return false;
    }
    for (int fd : fds) {
        // Non-blocking, so that run() can empty the pipe and wake(), called under the mutex, never
        // hangs on a full one. Close-on-exec keeps the pipe out of programs started by this
        // process.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    impl_->wakeRead = fds[0];
    impl_->wakeWrite = fds[1];
    impl_->stopping = false;
    impl_->started = true;
    impl_->thread = std::thread([this] { impl_->run(); });
    return true;
}

void PhoneSimulator::stop()
{
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (!impl_->started)
            return;
        impl_->stopping = true;
        impl_->wake();
        // From an observer (the I/O thread itself) only ask; the
        // destructor or a later stop() from another thread joins.
        if (impl_->thread.get_id() == std::this_thread::get_id())
            return;
    }
    // The lock has been released by now: run() needs it to see `stopping`, so joining while
    // holding it would never end.
    if (impl_->thread.joinable())
        impl_->thread.join();
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->closeTty();
    impl_->symlink.reset();
    ::close(impl_->wakeRead);
    ::close(impl_->wakeWrite);
    // With -1, a later wake() does not write to a closed descriptor number that something else may
    // have taken.
    impl_->wakeRead = impl_->wakeWrite = -1;
    impl_->started = false;
}

bool PhoneSimulator::running() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // False as soon as a stop is asked for, even if the thread has not ended yet.
    return impl_->started && !impl_->stopping;
}

std::string PhoneSimulator::slavePath() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->tty.path();
}

// Like the five actions after it, this runs on the caller's thread through drive(); the lines are
// only queued on return, and waitForOutputDrained() tells when they are out.
int PhoneSimulator::ring(const std::string& number, const std::string& name, int reference)
{
    return impl_->drive([&](CallModel& m) { return m.ring(number, name, reference); });
}

int PhoneSimulator::answer(int reference)
{
    return impl_->drive([&](CallModel& m) { return m.answer(reference); });
}

int PhoneSimulator::dial(const std::string& digits)
{
    return impl_->drive([&](CallModel& m) { return m.dial(digits); });
}

int PhoneSimulator::hangup(int reference, const std::string& cause)
{
    return impl_->drive([&](CallModel& m) { return m.hangup(reference, cause); });
}

int PhoneSimulator::disconnect(int reference, const std::string& cause)
{
    return impl_->drive([&](CallModel& m) { return m.disconnect(reference, cause); });
}

int PhoneSimulator::remote(int reference, RemoteBehaviour behaviour)
{
    return impl_->drive([&](CallModel& m) { return m.remote(reference, behaviour); });
}

// Queues no output and sets no timer, so it needs neither drive() nor a wake-up.
void PhoneSimulator::setRemoteParty(const std::string& number, RemoteBehaviour behaviour,
                                    const std::string& name)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->model.setRemoteParty(number, behaviour, name);
}

std::vector<PhoneCall> PhoneSimulator::calls() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->model.calls();
}

PhoneConference PhoneSimulator::conference() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->model.conference();
}

bool PhoneSimulator::statusOn() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->model.statusOn();
}

void PhoneSimulator::sendRaw(const std::string& bytes)
{
    impl_->send(bytes, "raw " + escapedBytes(bytes));
}

void PhoneSimulator::sendLine(const std::string& line)
{
    impl_->send(line + "\r\n", escapedBytes(line));
}

void PhoneSimulator::sendSplit(const std::string& line, std::size_t pieceSize,
                               std::chrono::milliseconds gap)
{
    // At least 1, because queueBytes() takes 0 to mean unsplit; a pieceSize of 0 thus sends single
    // bytes.
    impl_->send(line + "\r\n", escapedBytes(line), std::max<std::size_t>(pieceSize, 1), gap);
}

// The same seed gives the same bytes, so a run can be repeated. CR and LF are skipped before
// counting, so exactly `count` bytes go out and none of them ends a line.
void PhoneSimulator::sendGarbage(std::size_t count, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes;
    while (bytes.size() < count) {
        const char c = static_cast<char>(random() & 0xff);
        if (c != '\r' && c != '\n')
            bytes.push_back(c);
    }
    impl_->send(bytes, "garbage of " + std::to_string(count) + " bytes");
}

void PhoneSimulator::sendOverlong(std::size_t length)
{
    std::string line;
    // The letters repeat from A to Z, so a length of 28 ends in "ZAB" and a lost or doubled piece
    // shows.
    for (std::size_t i = 0; i < length; ++i)
        line.push_back(static_cast<char>('A' + i % 26));
    impl_->send(line + "\r\n", "line of " + std::to_string(length) + " characters");
}

void PhoneSimulator::setSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->silent = silent;
}

void PhoneSimulator::setChatter(const Chatter& chatter)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->chatter = chatter;
    // Being due now makes the first ordinary chatter line go out at once; it also starts the first
    // burst.
    impl_->chatterStart = impl_->nextChatter = Clock::now();
    // Differs from any real base, so near-quiet chatter draws a new instant from the new interval
    // and spread.
    impl_->nearQuietBase = {};
    impl_->wake();
}

void PhoneSimulator::setAnswerDelay(std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Affects commands that arrive from now on; answers already queued keep their time.
    impl_->answerDelay = delay;
}

void PhoneSimulator::setPacing(bool on)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->options.pacing = on;
    impl_->applyPacing();
    // The running poll() was timed with the old character time and could sleep too long.
    impl_->wake();
}

void PhoneSimulator::setSplitAnswers(std::size_t pieceSize, std::chrono::milliseconds gap)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Used when a line is queued, so lines already waiting stay as they are. sendLine() and
    // sendRaw() do not use it.
    impl_->splitPiece = pieceSize;
    impl_->splitGap = gap;
}

void PhoneSimulator::setFirmware(const std::string& firmware, const std::string& identification)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->model.setIdentification(firmware, identification);
}

void PhoneSimulator::setConferenceSuffix(const std::string& suffix)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->model.setConferenceSuffix(suffix);
}

// Timers keep running while unplugged and still change the calls, but the lines they produce are
// dropped. The wake-up makes the loop stop polling the closed descriptor.
bool PhoneSimulator::unplug()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!impl_->started || !impl_->tty.isOpen())
        return false;
    impl_->closeTty();
    impl_->wake();
    return true;
}

// True without doing anything when the tty is already open. The wake-up is needed because the loop
// may be waiting without a descriptor and would not notice the new one.
bool PhoneSimulator::plugIn(std::string* error)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!impl_->started)
        return false;
    if (impl_->tty.isOpen())
        return true;
    const bool opened = impl_->openTty(error);
    impl_->wake();
    return opened;
}

bool PhoneSimulator::pluggedIn() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->tty.isOpen();
}

std::vector<ReceivedCommand> PhoneSimulator::commands() const
{
    return impl_->log.all();
}

std::size_t PhoneSimulator::commandCount() const
{
    return impl_->log.size();
}

std::vector<std::string> PhoneSimulator::sentLines() const
{
    std::vector<std::string> lines;
    // sentLog() returns a copy, so its texts can be moved out without touching the record.
    for (SentLine& line : sentLog())
        lines.push_back(std::move(line.text));
    return lines;
}

std::vector<SentLine> PhoneSimulator::sentLog() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->sent;
}

bool PhoneSimulator::waitForCommand(const std::string& pattern, std::chrono::milliseconds timeout)
{
    // Waits without `mutex`: the I/O thread holds it when it logs a command, so waiting with it
    // held would keep the command from ever arriving.
    return impl_->log.waitNext(pattern, timeout);
}

std::optional<std::size_t> PhoneSimulator::waitForCommandFrom(std::size_t from,
                                                              const std::string& pattern,
                                                              std::chrono::milliseconds timeout)
{
    return impl_->log.waitFrom(from, pattern, timeout);
}

bool PhoneSimulator::waitForOutputDrained(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(impl_->mutex);
    // Returns at once if the queue is empty, and false on timeout. Output queued during the wait
    // must go out too. An unplug or a failed write empties the queue and so ends the wait with
    // true.
    return impl_->drained.wait_for(lock, timeout, [&] { return impl_->pacer.empty(); });
}

void PhoneSimulator::setCommandObserver(CommandObserver observer)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->commandObserver = std::move(observer);
}

void PhoneSimulator::setTraceObserver(TraceObserver observer)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->traceObserver = std::move(observer);
}

bool PhoneSimulator::matches(const std::string& pattern, const std::string& text)
{
    return CommandLog::matches(pattern, text);
}

}  // namespace zk2::sim
