#include "ui/config_dialog_model.h"

#include <utility>

namespace {

constexpr const char* kNewLineName = "Zervalis";
constexpr const char* kNewLinePort = "COM1";

std::string cut(const std::string& text, std::size_t limit)
{
    return text.size() > limit ? text.substr(0, limit) : text;
}

// How a line reads an empty or short baud rate or format once saved.
std::string shownBaudRate(const LineSettings& line)
{
    return LineSettings::baudRateOrDefault(line.baudRate);
}
std::string shownFormat(const LineSettings& line)
{
    return LineSettings::formatOrDefault(line.format);
}

}  // namespace

ConfigDialogModel::ConfigDialogModel(std::vector<LineSettings> lines, bool readOnly,
                                     std::vector<std::string> unreadable,
                                     std::vector<std::string> presentPorts)
    : lines_(std::move(lines)),
      unreadable_(std::move(unreadable)),
      selection_(lines_.empty() ? -1 : 0),
      readOnly_(readOnly)
{
    // Fills missing reasons with empty texts, meaning a line that was read, and drops surplus
    // ones, so one index fits both vectors.
    unreadable_.resize(lines_.size());
    std::vector<std::string> configured;
    for (const LineSettings& line : lines_)
        configured.push_back(line.port);
    // The leading :: is needed: inside the class the plain name finds the member function instead.
    ports_ = ::portChoices(presentPorts, configured);
}

const std::string& ConfigDialogModel::unreadableReason(int index) const
{
    // at throws for an index out of range, also for -1, which becomes a huge unsigned value.
    // isStandIn and lineProblem inherit this.
    return unreadable_.at(static_cast<std::size_t>(index));
}

int ConfigDialogModel::firstStandIn() const
{
    for (int i = 0; i < count(); ++i) {
        if (isStandIn(i))
            return i;
    }
    return -1;
}

std::string ConfigDialogModel::nameProblem(const std::string& name)
{
    if (name.find(',') != std::string::npos)
        return "A line name cannot contain a comma: the comma separates the line's settings.";
    return {};
}

std::optional<ConfigDialogModel::LineProblem> ConfigDialogModel::firstProblem() const
{
    for (int i = 0; i < count(); ++i) {
        std::string problem = nameProblem(line(i).name);
        if (!problem.empty())
            return LineProblem{i, std::move(problem), LineProblem::Field::Name};
        // A stand-in has the default text's port; its own problem is that it
        // could not be read, which the store decides about.
        if (!isStandIn(i) && !line(i).hasBuildablePort()) {
            return LineProblem{i,
                               line(i).name + ": " + portProblem(line(i).port) +
                                   " (in the dialog: choose the telephone's port in the list)",
                               LineProblem::Field::Port};
        }
    }
    return std::nullopt;
}

std::string ConfigDialogModel::lineProblem(int index) const
{
    if (isStandIn(index))
        return "could not be read (" + unreadableReason(index) + "): edit or remove it";
    return portProblem(line(index).port);
}

std::string ConfigDialogModel::lineNote(int index) const
{
    // Works on a copy, so the defaults filled in for the check never reach the stored line.
    LineSettings shown = line(index);
    shown.baudRate = shownBaudRate(shown);
    shown.format = shownFormat(shown);
    std::string note;
    for (const std::string& unusual : unusualSettings(shown))
        note += (note.empty() ? "" : "; ") + unusual;
    return note;
}

const LineSettings* ConfigDialogModel::selectedLine() const
{
    if (selection_ < 0 || selection_ >= count())
        return nullptr;
    return &lines_[static_cast<std::size_t>(selection_)];
}

LineSettings* ConfigDialogModel::editableLine()
{
    if (readOnly_)
        return nullptr;
    // Casting const away is allowed because this method is not const and lines_ holds ordinary
    // objects. It saves a second copy of the range check.
    return const_cast<LineSettings*>(selectedLine());
}

bool ConfigDialogModel::select(int index)
{
    if (index < 0 || index >= count())
        return false;
    selection_ = index;
    return true;
}

bool ConfigDialogModel::edit(std::string LineSettings::*field, const std::string& text,
                             std::size_t limit)
{
    LineSettings* line = editableLine();
    if (!line)
        return false;
    line->*field = cut(text, limit);
    // One edit of any field is enough: after a change of baud rate alone, the rest of the default
    // text also counts as the user's and is saved without "anyway".
    unreadable_[static_cast<std::size_t>(selection_)].clear();
    return true;
}

bool ConfigDialogModel::rename(const std::string& name)
{
    return edit(&LineSettings::name, name, kNameLimit);
}

bool ConfigDialogModel::setPort(const std::string& port)
{
    return edit(&LineSettings::port, port, LineSettings::kPortWidth);
}

bool ConfigDialogModel::setPhoneNumber(const std::string& number)
{
    return edit(&LineSettings::phoneNumber, number, kNumberLimit);
}

bool ConfigDialogModel::setBaudRate(const std::string& baudRate)
{
    return edit(&LineSettings::baudRate, baudRate, LineSettings::kBaudRateWidth);
}

bool ConfigDialogModel::setFormat(const std::string& format)
{
    return edit(&LineSettings::format, format, LineSettings::kFormatWidth);
}

bool ConfigDialogModel::setConferenceSuffix(const std::string& suffix)
{
    return edit(&LineSettings::conferenceSuffix, suffix, kSuffixLimit);
}

bool ConfigDialogModel::nameTaken(const std::string& candidate) const
{
    for (const LineSettings& line : lines_) {
        // A longer name also takes a shorter one: with only "Zervalis2" left, both "Zervalis" and
        // "Zervalis2" are taken and add picks "Zervalis3".
        if (startsWithNoCase(line.name, candidate))
            return true;
    }
    return false;
}

int ConfigDialogModel::add()
{
    if (readOnly_)
        return -1;
    std::string candidate = kNewLineName;
    for (int number = 2; nameTaken(candidate); ++number) {
        // Built from the base name each time, so digits do not pile up. The loop ends because a
        // finite list of names can begin with only so many candidates.
        candidate = kNewLineName + std::to_string(number);
    }
    LineSettings line;
    line.name = candidate;
    line.port = kNewLinePort;
    lines_.push_back(std::move(line));
    unreadable_.emplace_back();
    selection_ = count() - 1;
    return selection_;
}

bool ConfigDialogModel::remove()
{
    if (readOnly_ || !selectedLine())
        return false;
    // Both erasures use the old selection_, so it may be reset only after them.
    lines_.erase(lines_.begin() + selection_);
    unreadable_.erase(unreadable_.begin() + selection_);
    selection_ = lines_.empty() ? -1 : 0;
    return true;
}

int ConfigDialogModel::choiceIndex(ConfigChoiceList list) const
{
    const LineSettings* line = selectedLine();
    if (!line)
        return -1;
    const std::vector<std::string>& entries = configChoices(list);
    switch (list) {
    case ConfigChoiceList::Port:
        for (std::size_t i = 0; i < ports_.size(); ++i) {
            // Compared in full, because a prefix search for "COM1" could also stop at an entry
            // such as "COM10".
            if (equalNoCase(ports_[i].port, line->port))
                return static_cast<int>(i);
        }
        return -1;
    case ConfigChoiceList::BaudRate:
        // The default is filled in before the search, since an empty prefix would match the first
        // entry whatever it is.
        return findEntryByPrefix(entries, shownBaudRate(*line));
    case ConfigChoiceList::Format:
        break;
    }
    return findEntryByPrefix(entries, shownFormat(*line));
}

std::optional<LineSettings> ConfigDialogModel::connectionTestLine() const
{
    const LineSettings* selected = selectedLine();
    if (!selected)
        return std::nullopt;
    // A copy again: the selected line keeps its empty baud rate or format when it is saved later.
    LineSettings line = *selected;
    line.baudRate = shownBaudRate(line);
    line.format = shownFormat(line);
    return line;
}
