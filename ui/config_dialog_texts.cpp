/*
 * Keeps the dialog's texts as constants and finds the connection test's message by a linear search
 * of a small table keyed by result code, so a new outcome needs a row there and no change to the
 * search.
 */
#include "ui/config_dialog_texts.h"

const char* const kHelpCaption = "Help Configuration";

const char* const kHelpText = "Connection to Tarvo PC-Interface:\n"
                              "\tBaudrate:\t9600\n"
                              "\tFormat:\t8N1\n"
                              "\n"
                              "Connection to V.24 Interface:\n"
                              "\t Compare adjustments of TSP with\n"
                              "\t ZervalisK2i/K5.";

const char* const kConnectionTestCaption = "COM-Port";

const char* const kConfigurationCaption = "Configuration";

namespace {

struct ResultText {
    LONG result;
    const char* text;
};

// Source and execution character sets are UTF-8.
const ResultText kResultTexts[] = {
    {0, "Überprüfung der Verbindung erfolgreich!"},
    {1, "Der COM-Port konnte nicht geöffnet werden!\n"
        "Bitte überprüfen Sie die Einstellungen und das Verbindungskabel."},
    {2, "Die Verbindung zum Telefon konnte nicht hergestellt werden!\n"
        "Bitte überprüfen Sie die Einstellungen."},
    {static_cast<LONG>(LINEERR_NOMEM), "Es steht nicht genügend Speicherplatz zur Verfügung!"},
};

}  // namespace

const char* connectionTestMessage(LONG result)
{
    for (const ResultText& entry : kResultTexts) {
        if (entry.result == result)
            return entry.text;
    }
    // A code without a row falls back to row 0: 1 gives the port message, while 7 would give the
    // success text. The success row must therefore stay first.
    return kResultTexts[0].text;
}
