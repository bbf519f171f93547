// The configuration dialog on Windows: dialog 101 bound to a
// ConfigDialogModel. The model holds the lines; the lines list shows their
// names and the other controls show the selected line.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/config_dialog.h"
#include "ui/config_dialog_ids.h"
#include "ui/config_dialog_store.h"
#include "ui/config_dialog_texts.h"
#include "ui/connection_test.h"
#include "ui/provider_install.h"

namespace {

// What one open dialog keeps, attached to its window.
struct DialogState {
    explicit DialogState(HINSTANCE module)
        : store(module)
    {
    }

    // Constructed with the state, so the key is already open, or known not to be, when initDialog
    // checks it.
    ConfigDialogStore store;
    ConfigDialogModel model;
    // Set while the dialog fills its own edits, whose change notifications
    // must not be taken for the user's typing.
    bool showing = false;
};

const int kLineControls[] = {kLinesList,    kNameEdit,   kPortList,     kNumberEdit,
                             kRemoveButton, kSuffixEdit, kBaudRateList, kFormatList};
// kLinesList is absent here, so a read-only dialog can still be used to look through the lines.
// The cancel button is in neither set and is never disabled.
const int kEditingControls[] = {kNameEdit,     kPortList,     kNumberEdit, kAddButton,
                                kRemoveButton, kBaudRateList, kSuffixEdit, kFormatList,
                                kHelpButton,   kTestButton,   kOkButton};

// Null until initDialog has attached the state and again after WM_DESTROY, so callers must check
// before using it.
DialogState* stateOf(HWND dialog)
{
    return reinterpret_cast<DialogState*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

LRESULT sendItem(HWND dialog, int id, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0)
{
    return SendDlgItemMessageA(dialog, id, msg, wParam, lParam);
}

bool contains(const int* first, const int* last, int id)
{
    for (; first != last; ++first) {
        if (*first == id)
            return true;
    }
    return false;
}

// A control in both sets is usable only with a line and write access. The
// connection test needs a line as well.
void updateEnabled(HWND dialog, const ConfigDialogModel& model)
{
    const int all[] = {kLinesList,  kNameEdit,     kPortList,   kNumberEdit,
                       kAddButton,  kRemoveButton, kSuffixEdit, kBaudRateList,
                       kFormatList, kHelpButton,   kTestButton, kOkButton};
    for (int id : all) {
        bool enabled = true;
        // With no lines but write access, the name edit and the test button are off while the add
        // button stays on. With a line but a read-only key, the lines list stays on and the name
        // edit goes off.
        if (contains(std::begin(kLineControls), std::end(kLineControls), id) || id == kTestButton) {
            enabled = model.lineControlsEnabled();
        }
        if (contains(std::begin(kEditingControls), std::end(kEditingControls), id) &&
            model.readOnly()) {
            enabled = false;
        }
        EnableWindow(GetDlgItem(dialog, id), enabled ? TRUE : FALSE);
    }
}

std::string itemText(HWND dialog, int id, std::size_t limit)
{
    // One extra char for the terminator: a limit of 10 needs a buffer of 11, because
    // GetDlgItemTextA counts the terminator in the size it is given. Longer text is cut at the
    // limit, and an empty control or a failed call both give an empty string.
    std::vector<char> buffer(limit + 1, '\0');
    const int length = GetDlgItemTextA(dialog, id, buffer.data(), static_cast<int>(buffer.size()));
    return std::string(buffer.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
}

// The text of the selected entry of a list; empty when none is selected.
std::string selectedListText(HWND dialog, int id)
{
    const LRESULT index = sendItem(dialog, id, LB_GETCURSEL);
    if (index == LB_ERR)
        return {};
    const LRESULT length = sendItem(dialog, id, LB_GETTEXTLEN, static_cast<WPARAM>(index));
    if (length == LB_ERR)
        return {};
    // LB_GETTEXTLEN leaves out the terminator that LB_GETTEXT writes, hence the extra char.
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    sendItem(dialog, id, LB_GETTEXT, static_cast<WPARAM>(index),
             reinterpret_cast<LPARAM>(buffer.data()));
    return std::string(buffer.data());
}

void fillChoices(HWND dialog, int id, ConfigChoiceList list)
{
    for (const std::string& entry : configChoices(list)) {
        sendItem(dialog, id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
    }
}

// The port list: the machine's ports, COM1-COM3 and the lines' own.
void fillPortChoices(HWND dialog, const ConfigDialogModel& model)
{
    // onCommand takes the position of the selected entry as an index into portChoices, so the
    // entries must stand in the same order. LB_ADDSTRING appends only while the list box is
    // unsorted.
    for (const PortChoice& choice : model.portChoices()) {
        sendItem(dialog, kPortList, LB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(choice.shown.c_str()));
    }
}

void setEditText(HWND dialog, DialogState& state, int id, const std::string& text)
{
    // SetDlgItemTextA sends EN_CHANGE before it returns, so the flag has to cover just this call.
    // Without it onCommand would write the shown text back into the model.
    state.showing = true;
    SetDlgItemTextA(dialog, id, text.c_str());
    state.showing = false;
}

void selectChoice(HWND dialog, const ConfigDialogModel& model, int id, ConfigChoiceList list)
{
    sendItem(dialog, id, LB_SETCURSEL, static_cast<WPARAM>(model.choiceIndex(list)));
}

// Shows the selected line in the edits and lists, or empties them.
void showSelectedLine(HWND dialog, DialogState& state)
{
    const ConfigDialogModel& model = state.model;
    const LineSettings* line = model.selectedLine();
    // Setting the selection by message sends no LBN_SELCHANGE, so unlike the edits the lists need
    // no guard against feeding back into onCommand.
    sendItem(dialog, kLinesList, LB_SETCURSEL, static_cast<WPARAM>(model.selection()));
    setEditText(dialog, state, kNameEdit, line ? line->name : std::string());
    setEditText(dialog, state, kNumberEdit, line ? line->phoneNumber : std::string());
    setEditText(dialog, state, kSuffixEdit, line ? line->conferenceSuffix : std::string());
    selectChoice(dialog, model, kPortList, ConfigChoiceList::Port);
    selectChoice(dialog, model, kBaudRateList, ConfigChoiceList::BaudRate);
    selectChoice(dialog, model, kFormatList, ConfigChoiceList::Format);
}

// Replaces the selected entry's text with the line's new name, keeping it
// selected.
void renameSelectedEntry(HWND dialog, const ConfigDialogModel& model)
{
    // A list box has no message to change an entry's text, so the entry is deleted and inserted
    // again at the same index. Deleting drops the selection, which is why it is set again. The
    // name edit is left alone, so the caret stays where the user is typing.
    const int index = model.selection();
    sendItem(dialog, kLinesList, LB_DELETESTRING, static_cast<WPARAM>(index));
    sendItem(dialog, kLinesList, LB_INSERTSTRING, static_cast<WPARAM>(index),
             reinterpret_cast<LPARAM>(model.line(index).name.c_str()));
    sendItem(dialog, kLinesList, LB_SETCURSEL, static_cast<WPARAM>(index));
}

std::wstring wide(const char* utf8)
{
    // With -1 as the input length the count includes the terminator, which the final resize
    // removes. "Ü" is two bytes in UTF-8 and gives a length of 2, so the result holds one
    // character; an empty text gives 1 and ends up empty.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &text[0], length);
    text.resize(static_cast<std::size_t>(length - 1));
    return text;
}

// The German texts are shown through the wide-character message box so
// that they read correctly whatever the system's ANSI code page. The dialog
// owns the box: it stays in front and the dialog waits for it.
void showMessage(HWND owner, const char* caption, const char* text)
{
    MessageBoxW(owner, wide(text).c_str(), wide(caption).c_str(), MB_OK);
}

void runConnectionTest(HWND dialog, const ConfigDialogModel& model)
{
    const std::optional<LineSettings> line = model.connectionTestLine();
    if (!line)
        return;
    // The test blocks this thread, so no message is handled that would replace the wait cursor.
    // The old cursor comes back before the message box opens.
    HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    const LONG result = testConnection(line->port, line->baudRate, line->format);
    SetCursor(previous);
    showMessage(dialog, kConnectionTestCaption, connectionTestMessage(result));
}

void initDialog(HWND dialog)
{
    // The unique_ptr owns the state until it is attached to the window, so the early return and an
    // exception while loading or filling both free it, and with it the store.
    auto state = std::make_unique<DialogState>(providerModuleInstance());
    if (!state->store.isOpen()) {
        EndDialog(dialog, 0);
        return;
    }
    state->model = state->store.load();
    // These are the limits itemText reads with, so typed text is not cut on its way to the model.
    // EM_LIMITTEXT restricts typing only, not text set by the program.
    sendItem(dialog, kNameEdit, EM_LIMITTEXT, ConfigDialogModel::kNameLimit);
    sendItem(dialog, kNumberEdit, EM_LIMITTEXT, ConfigDialogModel::kNumberLimit);
    sendItem(dialog, kSuffixEdit, EM_LIMITTEXT, ConfigDialogModel::kSuffixLimit);
    for (const LineSettings& line : state->model.lines()) {
        sendItem(dialog, kLinesList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.name.c_str()));
    }
    fillPortChoices(dialog, state->model);
    fillChoices(dialog, kBaudRateList, ConfigChoiceList::BaudRate);
    fillChoices(dialog, kFormatList, ConfigChoiceList::Format);
    updateEnabled(dialog, state->model);
    // From here the window owns the state and WM_DESTROY deletes it. It is attached after the
    // lists are filled, so notifications up to this point find no state and are dropped. Those
    // caused by showSelectedLine do reach onCommand, where the showing flag stops them.
    DialogState* kept = state.release();
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(kept));
    showSelectedLine(dialog, *kept);
}

// Saving comes before closing because it writes through the open key. EndDialog only marks the
// dialog as finished; the window is destroyed after the current message has been handled, so the
// state is still valid when this returns to onCommand.
void endDialog(HWND dialog, DialogState& state, bool save)
{
    if (save)
        state.store.save(state.model);
    state.store.close();
    EndDialog(dialog, 0);
}

void onCommand(HWND dialog, DialogState& state, int id, int notification)
{
    ConfigDialogModel& model = state.model;
    switch (id) {
    case kLinesList:
        if (notification == LBN_SELCHANGE) {
            model.select(static_cast<int>(sendItem(dialog, kLinesList, LB_GETCURSEL)));
            showSelectedLine(dialog, state);
        }
        break;
    case kNameEdit:
        // The flag is tested first, so a name the dialog itself fills in never reaches rename. The
        // list entry is replaced only when rename returns true.
        if (notification == EN_CHANGE && !state.showing &&
            model.rename(itemText(dialog, kNameEdit, ConfigDialogModel::kNameLimit))) {
            renameSelectedEntry(dialog, model);
        }
        break;
    case kNumberEdit:
        if (notification == EN_CHANGE && !state.showing) {
            model.setPhoneNumber(itemText(dialog, kNumberEdit, ConfigDialogModel::kNumberLimit));
        }
        break;
    case kSuffixEdit:
        if (notification == EN_CHANGE && !state.showing) {
            model.setConferenceSuffix(
                itemText(dialog, kSuffixEdit, ConfigDialogModel::kSuffixLimit));
        }
        break;
    case kPortList:
        if (notification == LBN_SELCHANGE) {
            // The entry's port, without the mark of a port that is not present.
            const LRESULT index = sendItem(dialog, kPortList, LB_GETCURSEL);
            const std::vector<PortChoice>& ports = model.portChoices();
            // LB_GETCURSEL gives -1 when nothing is selected. The sign test rejects that before
            // the cast would turn it into a huge index.
            if (index >= 0 && static_cast<std::size_t>(index) < ports.size())
                model.setPort(ports[static_cast<std::size_t>(index)].port);
        }
        break;
    case kBaudRateList:
        if (notification == LBN_SELCHANGE)
            model.setBaudRate(selectedListText(dialog, kBaudRateList));
        break;
    case kFormatList:
        if (notification == LBN_SELCHANGE)
            model.setFormat(selectedListText(dialog, kFormatList));
        break;
    case kAddButton: {
        const int index = model.add();
        if (index < 0)
            break;
        // The entry goes to the end of the list, so list positions match the model's indexes only
        // as long as add puts the new line last.
        sendItem(dialog, kLinesList, LB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(model.line(index).name.c_str()));
        // Must come before the focus moves: with the first line added the name edit is still
        // disabled, and a disabled control cannot take the focus. Selecting its whole text
        // afterwards lets typing replace the new line's name.
        updateEnabled(dialog, model);
        showSelectedLine(dialog, state);
        HWND name = GetDlgItem(dialog, kNameEdit);
        SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(name), TRUE);
        sendItem(dialog, kNameEdit, EM_SETSEL, 0, -1);
        break;
    }
    case kRemoveButton: {
        // Read before remove, which may change the selection; the list entry to delete is the one
        // at the old index.
        const int index = model.selection();
        if (!model.remove())
            break;
        sendItem(dialog, kLinesList, LB_DELETESTRING, static_cast<WPARAM>(index));
        updateEnabled(dialog, model);
        showSelectedLine(dialog, state);
        break;
    }
    case kTestButton:
        runConnectionTest(dialog, model);
        break;
    case kHelpButton:
        showMessage(dialog, kHelpCaption, kHelpText);
        break;
    case kOkButton:
        // Checked before endDialog because that closes the key and ends the dialog whatever save
        // returns. Here the user can still correct the line.
        if (const std::optional<ConfigDialogModel::LineProblem> problem = model.firstProblem()) {
            // The dialog stays open on the line, with the field to mend.
            showMessage(dialog, kConfigurationCaption, problem->message.c_str());
            model.select(problem->index);
            showSelectedLine(dialog, state);
            const bool port = problem->field == ConfigDialogModel::LineProblem::Field::Port;
            SendMessageA(dialog, WM_NEXTDLGCTL,
                         reinterpret_cast<WPARAM>(GetDlgItem(dialog, port ? kPortList : kNameEdit)),
                         TRUE);
            // Only the name edit has text to select; the port field is a list box.
            if (!port)
                sendItem(dialog, kNameEdit, EM_SETSEL, 0, -1);
            break;
        }
        endDialog(dialog, state, true);
        break;
    case kCancelButton:
        endDialog(dialog, state, false);
        break;
    default:
        break;
    }
}

// DialogBoxParamA needs a function with the CALLBACK calling convention, which configDlgProc is
// not declared with, so this one forwards to it.
INT_PTR CALLBACK dialogProcedure(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return configDlgProc(dialog, msg, wParam, lParam);
}

}  // namespace

INT_PTR configDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM)
{
    try {
        switch (msg) {
        case WM_INITDIALOG:
            initDialog(dialog);
            // The focus is set here, so the dialog procedure returns FALSE
            // and the system leaves it where it is.
            SetFocus(GetDlgItem(dialog, kLinesList));
            break;
        case WM_COMMAND:
            if (DialogState* state = stateOf(dialog)) {
                onCommand(dialog, *state, LOWORD(wParam), HIWORD(wParam));
            }
            break;
        case WM_DESTROY:
            // The state is null when initDialog ended early, and deleting null does nothing.
            // Clearing the slot keeps later messages from finding the freed state.
            delete stateOf(dialog);
            SetWindowLongPtrA(dialog, DWLP_USER, 0);
            break;
        default:
            break;
        }
    } catch (...) {
        // Out of memory: nothing may escape into the system's dialog code. The
        // dialog ends without saving.
        EndDialog(dialog, 0);
    }
    return FALSE;
}

// Runs the dialog modally and returns once it has ended. The result is 0 whether the user saved or
// cancelled, so the caller cannot tell the two apart.
LONG showConfigDialogBox(HINSTANCE moduleInstance, HWND hwndOwner)
{
    DialogBoxParamA(moduleInstance, MAKEINTRESOURCEA(kDialogId), hwndOwner, dialogProcedure, 0);
    return 0;
}
