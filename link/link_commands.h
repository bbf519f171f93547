#pragma once

#include <vector>

#include "link/awaited_answers.h"
#include "link/command_queue.h"
#include "link/tsp_device.h"

// Forms the link's commands from the command set and queues them for the
// writer: request steps in the request lane, the telephone's own follow-ups
// ("AT$RET") in the lane that goes first. A step formed for a request that
// waits for an answer fails that request when its command is not written.
//
// Threads: TAPI's threads and the parser and writer threads form and queue
// commands; it has no state of its own beyond CommandQueue's lock, and it
// reads the connection from the link at each call.
class LinkCommands {
public:
    using Step = CommandQueue::Step;

    LinkCommands(const TspDevice& device, CommandQueue& queue, AwaitedAnswers& answers);

    // Formats one command into a step; false when it does not fit or holds a
    // control character.
    bool commandStep(Step& step, const char* format, int number, const char* text,
                     RequestFailure failure);
    // Formats one command and queues it for the writer.
    LONG sendCommand(const char* format, int number, const char* text, RequestFailure failure);
    LONG queueStep(Step step);
    LONG queueChain(std::vector<Step> steps);
    // A follow-up of the telephone's own messages: written before any
    // request step. Beyond its lane's capacity it is not sent.
    void sendFollowUp(const char* format, int number = 0);

private:
    static LONG queuedResult(CommandQueue::Queued queued);

    const TspDevice& device_;
    CommandQueue& queue_;
    AwaitedAnswers& answers_;
};
