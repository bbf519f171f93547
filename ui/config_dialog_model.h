// What the configuration dialog edits, without any window: the list of
// configured lines with one LineSettings record per entry, the selected
// entry, and the editing rules of the dialog's controls. The Windows dialog
// mirrors this model in its controls; the host console drives it directly.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ui/config_dialog_lists.h"
#include "config/line_settings.h"

class ConfigDialogModel {
public:
    // Widths the editor allows (the dialog's edit limits).
    static constexpr std::size_t kNameLimit = 63;
    static constexpr std::size_t kNumberLimit = 63;
    static constexpr std::size_t kSuffixLimit = 1;

    ConfigDialogModel()
        : ConfigDialogModel({}, false)
    {
    }
    // unreadable: for each line, why its value could not be read (empty for
    // a line read from its value); such a line holds a stand-in (the default
    // line text) until it is edited. Missing entries are read lines.
    // presentPorts: the COM ports of the machine (presentComPorts), offered
    // in the port list with COM1-COM3 and the lines' own.
    ConfigDialogModel(std::vector<LineSettings> lines, bool readOnly,
                      std::vector<std::string> unreadable = {},
                      std::vector<std::string> presentPorts = {});

    int count() const { return static_cast<int>(lines_.size()); }
    const LineSettings& line(int index) const { return lines_.at(static_cast<std::size_t>(index)); }
    const std::vector<LineSettings>& lines() const { return lines_; }

    // Why line index could not be read ("Line1 is missing but NumLines is
    // 2"); empty for a line read from its value or edited since.
    const std::string& unreadableReason(int index) const;
    bool isStandIn(int index) const { return !unreadableReason(index).empty(); }
    // The first line that holds a stand-in; -1 when none does.
    int firstStandIn() const;

    // Why a line name cannot be saved, for the user; empty when it can. A
    // comma would end the name inside the settings text and shift every
    // field after it.
    static std::string nameProblem(const std::string& name);

    struct LineProblem {
        enum class Field {
            Name,
            Port
        };
        int index;
        std::string message;
        Field field = Field::Name;
    };
    // The first line that cannot be saved as it stands (a name with a comma,
    // a port the provider cannot use), why, and what to type instead.
    std::optional<LineProblem> firstProblem() const;

    // What keeps line index from working as the provider builds it, with
    // what to type: its value could not be read, or its port is no COM port.
    // Then what the dialog does not offer in its baud rate or format. Empty
    // texts when there is nothing to say.
    std::string lineProblem(int index) const;
    std::string lineNote(int index) const;

    // The port list (portChoices): fixed when the model is made, so that a
    // port the user leaves stays offered.
    const std::vector<PortChoice>& portChoices() const { return ports_; }

    // -1 while no line is selected.
    int selection() const { return selection_; }
    const LineSettings* selectedLine() const;
    bool select(int index);

    // The line controls (list, name, port, number, Remove, suffix, baud rate,
    // format) are usable only while there is a line.
    bool lineControlsEnabled() const { return !lines_.empty(); }
    // Everything but the lines list and Cancel is usable only when the
    // configuration can be written.
    bool readOnly() const { return readOnly_; }

    // Edits of the selected line; each returns false (and changes nothing)
    // while no line is selected or the configuration is read-only. Texts
    // longer than the editor's limit are cut to it. A name is taken as
    // typed, as the dialog's edit shows it; firstProblem tells whether it
    // can be saved. An edit makes a stand-in line the user's own.
    bool rename(const std::string& name);
    bool setPort(const std::string& port);
    bool setPhoneNumber(const std::string& number);
    bool setBaudRate(const std::string& baudRate);
    bool setFormat(const std::string& format);
    bool setConferenceSuffix(const std::string& suffix);

    // Appends a line on COM1 with empty number, baud rate, format and suffix,
    // named "Zervalis", or "Zervalis2", "Zervalis3", ... when an entry already
    // begins with that name (letters compared without regard to case), and
    // selects it. Returns its index, or -1 when read-only.
    int add();

    // Removes the selected line; selects line 0 when lines remain. False when
    // nothing is selected or read-only.
    bool remove();

    // The entry of a list that shows the selected line's setting: the port
    // list's entry of that port; in the other lists the first entry beginning
    // with it. An empty baud rate or format is shown as
    // the value the line is read with ("9600", "8N1"). -1 when nothing matches
    // or no line is selected.
    int choiceIndex(ConfigChoiceList list) const;

    // The line the connection test checks: the selected one, with the baud
    // rate and format it is shown and read with. None while the list is empty.
    std::optional<LineSettings> connectionTestLine() const;

private:
    LineSettings* editableLine();
    bool edit(std::string LineSettings::*field, const std::string& text, std::size_t limit);
    bool nameTaken(const std::string& candidate) const;

    std::vector<LineSettings> lines_;
    std::vector<std::string> unreadable_;  // one per line
    std::vector<PortChoice> ports_;
    int selection_ = -1;
    bool readOnly_ = false;
};
