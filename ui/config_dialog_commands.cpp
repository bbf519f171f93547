/*
 * Carries out the provider configuration's text commands: each command line becomes an operation
 * on model_, and the reply comes back as a string to print. run() splits off the command word and
 * hands the rest to the method for it. Edits act on the model's selected line, so a select or add
 * usually comes before set, rename, test or remove. Nothing here goes to the configuration until
 * save() passes the whole model to store_. An edit that succeeds without anything to report
 * replies with an empty string, while refusals are returned as text ending in a newline.
 */
#include "ui/config_dialog_commands.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "ui/config_dialog_lists.h"
#include "ui/config_dialog_texts.h"
#include "ui/connection_test.h"
#include "config/com_port_name.h"
#include "config/text_compare.h"
#include "config/text_encoding.h"

namespace {

const char kHelp[] =
    "list                        the lines; '*' marks the selected one\n"
    "select <index>              select a line (indexes count from 0)\n"
    "add                         add a line\n"
    "remove                      remove the selected line\n"
    "rename <name>               rename the selected line\n"
    "set port <COMn>             a COM port, COM1 ... COM255\n"
    "set baud|format <v>         one of the offered choices, e.g. 9600, 8N1\n"
    "set number|suffix <digits>  telephone number, conference suffix (may be empty)\n"
    "test                        test the selected line's connection\n"
    "save [anyway]               write all lines to the configuration (anyway: also\n"
    "                            lines that could not be read, as listed)\n"
    "help                        this list\n";

const char kNoLine[] = "no line selected\n";
const char kReadOnly[] = "the configuration can only be read\n";

// Splits off the first word; rest gets what follows it, trimmed.
std::string firstWord(const std::string& text, std::string& rest)
{
    // Trimming first means a blank can't stand at position 0, so the word is empty only for blank
    // input. Because t is a copy, writing rest can't disturb the word returned after it. For "set
    // baud 9600" the word is "set" and rest is "baud 9600".
    const std::string t = trimmed(text);
    const std::size_t space = t.find_first_of(" \t");
    if (space == std::string::npos) {
        rest.clear();
        return t;
    }
    rest = trimmed(t.substr(space));
    return t.substr(0, space);
}

// True for an empty text as well; set() relies on this so that a number or suffix can be emptied.
// The cast is needed because std::isdigit is undefined for negative char values, which non-ASCII
// bytes can have.
bool allDigits(const std::string& text)
{
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// The choice of a fixed list that equals value, letters compared without
// regard to case; empty when the list does not offer it.
std::string offeredChoice(ConfigChoiceList list, const std::string& value)
{
    // Returns the list's own spelling rather than the typed one, so "8n1" reaches the model as
    // "8N1".
    for (const std::string& entry : configChoices(list)) {
        if (equalNoCase(entry, value))
            return entry;
    }
    return {};
}

// A COM port name in the form the port list shows ("com5" gives "COM5");
// empty for a name that is no COM port.
std::string comPortChoice(const std::string& value)
{
    // The name is rebuilt from the parsed number, with 0 meaning that value names no port.
    const std::uint32_t number = comPortNumber(value.c_str());
    return number != 0 ? "COM" + std::to_string(number) : std::string();
}

std::string choicesText(ConfigChoiceList list)
{
    std::string text;
    for (const std::string& entry : configChoices(list))
        text += (text.empty() ? "" : " ") + entry;
    return text;
}

}  // namespace

ConfigDialogCommands::ConfigDialogCommands(HINSTANCE moduleInstance, ConnectionTester tester)
    : store_(moduleInstance),
      tester_(std::move(tester))
{
    // Without an open store the model keeps its default-constructed state.
    if (store_.isOpen())
        model_ = store_.load();
    // Calling an empty std::function throws, so an empty tester is replaced here and test() can
    // call tester_ unchecked.
    if (!tester_)
        tester_ = testConnection;
}

ConfigDialogCommands::ConfigDialogCommands()
    : tester_(testConnection)
{
}

const char* ConfigDialogCommands::help()
{
    return kHelp;
}

std::string ConfigDialogCommands::list() const
{
    if (model_.count() == 0)
        return "no lines\n";
    std::ostringstream out;
    for (int i = 0; i < model_.count(); ++i) {
        const LineSettings& line = model_.line(i);
        out << (i == model_.selection() ? "* " : "  ") << i << "  ";
        if (model_.isStandIn(i)) {
            out << "not read (" << model_.unreadableReason(i) << "); stands in as ";
        }
        // The model holds these texts in the ANSI code page while the console output is UTF-8;
        // rename() converts the other way.
        out << ansiToUtf8(line.name) << "  port " << ansiToUtf8(line.port) << "  number "
            << line.phoneNumber << "  baud " << ansiToUtf8(line.baudRate) << "  format "
            << ansiToUtf8(line.format) << "  suffix " << line.conferenceSuffix << '\n';
        // What keeps the line from working, and what to type, on the line itself.
        if (!model_.isStandIn(i) && !line.hasBuildablePort()) {
            out << "     problem: " << portProblem(line.port) << " (select " << i
                << ", then set port COM1)\n";
        }
        const std::string note = model_.lineNote(i);
        if (!note.empty()) {
            out << "     note: " << note << " (select " << i
                << ", then set baud 9600 or set format 8N1)\n";
        }
    }
    return out.str();
}

std::string ConfigDialogCommands::set(const std::string& field, const std::string& value)
{
    // run() makes the same check before it dispatches here, so this one matters for calls that
    // don't come through run().
    if (model_.readOnly())
        return kReadOnly;
    if (!model_.selectedLine())
        return kNoLine;
    struct ChoiceField {
        const char* name;
        ConfigChoiceList list;
        bool (ConfigDialogModel::*setter)(const std::string&);
    };
    // Member pointers let one loop serve the three fields that take a choice; number and suffix
    // fall through to the digit checks below.
    const ChoiceField choices[] = {
        {"port", ConfigChoiceList::Port, &ConfigDialogModel::setPort},
        {"baud", ConfigChoiceList::BaudRate, &ConfigDialogModel::setBaudRate},
        {"format", ConfigChoiceList::Format, &ConfigDialogModel::setFormat},
    };
    for (const ChoiceField& choice : choices) {
        if (field != choice.name)
            continue;
        // Any COM port a machine may have, written as Windows names it.
        const bool isPort = choice.list == ConfigChoiceList::Port;
        // A port is judged by its name alone, so one that the port list doesn't show is still
        // accepted. Baud rate and format must match an entry of their list.
        const std::string offered =
            isPort ? comPortChoice(value) : offeredChoice(choice.list, value);
        if (offered.empty() && isPort)
            return portProblem(value) + "\n";
        if (offered.empty())
            return std::string(choice.name) + " must be one of: " + choicesText(choice.list) + "\n";
        (model_.*choice.setter)(offered);
        return {};
    }
    if (field != "number" && field != "suffix")
        return "set port, baud, format, number or suffix\n";
    // "set number" without a value arrives here as an empty string, passes both this check and the
    // length check, and clears the field.
    if (!allDigits(value))
        return field + " takes digits only\n";
    const bool isNumber = field == "number";
    const std::size_t limit =
        isNumber ? ConfigDialogModel::kNumberLimit : ConfigDialogModel::kSuffixLimit;
    if (value.size() > limit) {
        return field + " takes at most " + std::to_string(limit) +
               (limit == 1 ? " digit\n" : " digits\n");
    }
    if (isNumber) {
        model_.setPhoneNumber(value);
    } else {
        model_.setConferenceSuffix(value);
    }
    return {};
}

std::string ConfigDialogCommands::test()
{
    // The settings come from model_ and not from store_, so edits can be tried before they are
    // saved.
    const std::optional<LineSettings> line = model_.connectionTestLine();
    if (!line)
        return kNoLine;
    return std::string(connectionTestMessage(tester_(line->port, line->baudRate, line->format))) +
           "\n";
}

std::string ConfigDialogCommands::rename(const std::string& name)
{
    if (name.empty())
        return "rename takes a name\n";
    // Conversion comes before the length check because the limit counts bytes in the code page:
    // "Müller" is 7 bytes in UTF-8 but 6 once converted.
    const std::optional<std::string> ansi = utf8ToAnsiExactly(name);
    if (!ansi) {
        return "a name can hold only characters of the configuration's code page "
               "(Windows-1252)\n";
    }
    if (ansi->size() > ConfigDialogModel::kNameLimit) {
        return "a name takes at most " + std::to_string(ConfigDialogModel::kNameLimit) +
               " characters\n";
    }
    const std::string problem = ConfigDialogModel::nameProblem(*ansi);
    if (!problem.empty())
        return problem + "\n";
    return model_.rename(*ansi) ? std::string() : kNoLine;
}

std::string ConfigDialogCommands::save(const std::string& argument)
{
    if (!argument.empty() && argument != "anyway")
        return "save takes nothing or \"anyway\"\n";
    if (const std::optional<ConfigDialogModel::LineProblem> problem = model_.firstProblem())
        return "line " + std::to_string(problem->index) + ": " + problem->message + "\n";
    const int standIn = model_.firstStandIn();
    const bool anyway = argument == "anyway";
    if (standIn >= 0 && !anyway) {
        return "line " + std::to_string(standIn) + " could not be read (" +
               model_.unreadableReason(standIn) +
               "): edit or remove it, or \"save anyway\" to write it as listed\n";
    }
    if (!store_.save(model_, anyway ? ConfigDialogStore::StandIns::Write
                                    : ConfigDialogStore::StandIns::Refuse))
        return "the configuration could not be written\n";
    return "saved " + std::to_string(model_.count()) + " lines\n";
}

std::string ConfigDialogCommands::run(const std::string& commandLine)
{
    std::string rest;
    const std::string command = firstWord(commandLine, rest);
    if (command.empty())
        return {};
    if (command == "help")
        return kHelp;
    if (command == "list")
        return list();
    if (command == "test")
        return test();
    if (command == "select") {
        char* end = nullptr;
        const long index = std::strtol(rest.c_str(), &end, 10);
        if (rest.empty() || *end != '\0' || index < 0 || index >= model_.count() ||
            !model_.select(static_cast<int>(index))) {
            return "no line " + rest + "\n";
        }
        return {};
    }
    // Covers the commands that edit or write; help, list, test and select are handled above and
    // keep working on a read-only configuration.
    if (model_.readOnly() && (command == "add" || command == "remove" || command == "rename" ||
                              command == "set" || command == "save")) {
        return kReadOnly;
    }
    if (command == "add") {
        const int index = model_.add();
        return "added line " + std::to_string(index) + ": " + model_.line(index).name + "\n";
    }
    if (command == "remove")
        return model_.remove() ? std::string() : kNoLine;
    if (command == "rename")
        return rename(rest);
    if (command == "set") {
        std::string value;
        // The second split takes the field name; everything after it is the value, inner blanks
        // included.
        const std::string field = firstWord(rest, value);
        return set(field, value);
    }
    if (command == "save")
        return save(rest);
    // Command words are compared exactly, so "List" ends up here too.
    return "unknown command: " + command + " (try help)\n";
}
