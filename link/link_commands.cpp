/*
 * Turns command formats into steps and puts them in the writer's queue. Requests get a LONG
 * result: 0 once queued, otherwise an error the caller can return. Follow-ups have no caller to
 * tell, so they are dropped silently when they cannot be sent.
 */
#include "link/link_commands.h"

#include <utility>

#include "link/command_set.h"

LinkCommands::LinkCommands(const TspDevice& device, CommandQueue& queue, AwaitedAnswers& answers)
    : device_(device),
      queue_(queue),
      answers_(answers)
{
}

bool LinkCommands::commandStep(Step& step, const char* format, int number, const char* text,
                               RequestFailure failure)
{
    step.text = commandLine(format, number, text);
    if (step.text.empty())
        return false;
    // The callback holds `this`, so this object must outlive the queued step. Without a slot no
    // request waits, and onFailed stays unset.
    if (failure.slot != AwaitedAnswer::None)
        step.onFailed = [this, failure] { answers_.fail(failure); };
    return true;
}

LONG LinkCommands::sendCommand(const char* format, int number, const char* text,
                               RequestFailure failure)
{
    // Checked before formatting, so a missing connection is reported as such even for text that
    // would not format.
    if (device_.connection() == nullptr)
        return TspDevice::kLinkNotConnected;
    Step step;
    if (!commandStep(step, format, number, text, failure))
        return PHONEERR_OPERATIONFAILED;
    return queueStep(std::move(step));
}

LONG LinkCommands::queueStep(Step step)
{
    if (device_.connection() == nullptr)
        return TspDevice::kLinkNotConnected;
    return queuedResult(queue_.enqueue(std::move(step)));
}

LONG LinkCommands::queueChain(std::vector<Step> steps)
{
    return queuedResult(queue_.enqueueChain(std::move(steps)));
}

void LinkCommands::sendFollowUp(const char* format, int number)
{
    Step step;
    if (device_.connection() == nullptr || !commandStep(step, format, number, nullptr, kNoFailure))
        return;
    queue_.enqueueFollowUp(std::move(step));
}

LONG LinkCommands::queuedResult(CommandQueue::Queued queued)
{
    switch (queued) {
    case CommandQueue::Queued::Yes:
        return 0;
    case CommandQueue::Queued::Full:
        return TspDevice::kQueueFull;
    // Shares the general failure below; only a full queue has its own code.
    case CommandQueue::Queued::Refused:
        break;
    }
    return PHONEERR_OPERATIONFAILED;
}
