#include "installer/desk_values.h"

#include <vector>

namespace {

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = text.find(separator, begin);
        parts.push_back(text.substr(begin, end == std::string::npos ? end : end - begin));
        if (end == std::string::npos)
            return parts;
        begin = end + 1;
    }
}

// A command's answer without its line end.
std::string sentence(std::string answer)
{
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
        answer.pop_back();
    return answer;
}

}  // namespace

std::string takeDeskLines(ConfigDialogCommands& commands, const std::string& lines)
{
    while (commands.model().count() > 0) {
        // One after the other: the line is selected before it is removed.
        std::string refused = commands.run("select 0");
        if (refused.empty())
            refused = commands.run("remove");
        if (!refused.empty())
            return sentence(refused);
    }
    const std::vector<std::string> values = split(lines, ';');
    for (std::size_t index = 0; index < values.size(); ++index) {
        const std::string& value = values[index];
        const std::string where = "line " + std::to_string(index) + " (" + value + "): ";
        const std::vector<std::string> fields = split(value, ',');
        if (fields.size() < 3 || fields.size() > 6)
            return where + "a line is name,port,number[,baud rate,format,suffix]";
        if (fields[0].empty())
            return where + "the line has no name";
        // "add" says which line it added; every other command says nothing
        // unless it refuses. A field left out keeps the new line's default
        // (9600, 8N1, no suffix).
        const std::string added = commands.run("add");
        if (added.rfind("added ", 0) != 0)
            return where + sentence(added);
        std::string refused = commands.run("rename " + fields[0]);
        const char* const setters[] = {"port", "number", "baud", "format", "suffix"};
        for (std::size_t i = 1; i < fields.size() && refused.empty(); ++i)
            refused = commands.run(std::string("set ") + setters[i - 1] + " " + fields[i]);
        if (!refused.empty())
            return where + sentence(refused);
    }
    // What the save would refuse beside a single value (the dialog's rules
    // over all lines).
    if (const auto problem = commands.model().firstProblem())
        return "line " + std::to_string(problem->index) + " (" + values[problem->index] +
               "): " + problem->message;
    return {};
}

std::optional<std::uint32_t> deskTraceLevel(const std::string& trace)
{
    if (trace.empty() || trace.size() > 9 ||
        trace.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(trace));
}

std::string deskValuesProblem(const std::string& lines, const std::string& trace)
{
    if (!trace.empty() && !deskTraceLevel(trace))
        return "TRACE=" + trace + " is no trace level (a number, 0 to 999999999)";
    if (lines.empty())
        return {};
    ConfigDialogCommands commands;
    const std::string problem = takeDeskLines(commands, lines);
    return problem.empty() ? std::string() : "LINES: " + problem;
}
