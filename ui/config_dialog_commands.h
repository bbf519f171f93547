// The configuration dialog as text commands, for a console on systems
// without dialog windows. The commands edit the same ConfigDialogModel with
// the same rules and answer the connection test with the dialog's texts:
//
//   list                        the lines; '*' marks the selected one, a line
//                               whose value could not be read says so, and a
//                               line with a problem or an unusual setting says
//                               what it is and what to type
//   select <index>              select a line (indexes count from 0)
//   add                         add a line (named "Zervalis", "Zervalis2", ...)
//   remove                      remove the selected line
//   rename <name>               rename the selected line (spaces allowed)
//   set port <COMn>             any COM port, COM1 ... COM255
//   set baud|format <v>         one of the dialog's choices, e.g. "9600", "8N1"
//   set number|suffix <digits>  telephone number, conference suffix (may be empty)
//   test                        test the selected line's connection
//   save [anyway]               write all lines to the configuration key; a
//                               line that could not be read is written (as
//                               its stand-in) only with "anyway"
//   help                        this list
#pragma once

#include <functional>
#include <string>

#include "ui/config_dialog_model.h"
#include "ui/config_dialog_store.h"
#include "tapi/tapi_types.h"

class ConfigDialogCommands {
public:
    using ConnectionTester = std::function<LONG(
        const std::string& port, const std::string& baudRate, const std::string& format)>;

    // Opens the configuration key and loads its lines, as the dialog does.
    explicit ConfigDialogCommands(HINSTANCE moduleInstance, ConnectionTester tester = {});
    // Edits lines of no configuration key, beginning with none: the commands
    // check values as ever, and "save" refuses. For checking what a
    // deployment will save, before anything is written.
    ConfigDialogCommands();

    // False when the configuration key can be neither created nor read.
    bool isOpen() const { return store_.isOpen(); }
    const ConfigDialogModel& model() const { return model_; }

    // Runs one command line, typed in UTF-8; names cross to the configuration
    // in its ANSI code page (Windows-1252), and a name with a character that
    // has no form there is refused. Returns what to show, in UTF-8, each line
    // ended by '\n'.
    std::string run(const std::string& commandLine);

    static const char* help();

private:
    std::string list() const;
    std::string set(const std::string& field, const std::string& value);
    std::string test();
    std::string rename(const std::string& name);
    std::string save(const std::string& argument);

    ConfigDialogStore store_;
    ConfigDialogModel model_;
    ConnectionTester tester_;
};
