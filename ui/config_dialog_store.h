// The configuration key as the configuration dialog uses it: opened (or
// created) when the dialog starts and kept until it ends, read into a
// ConfigDialogModel and written back from it on OK.
#pragma once

#include <cstdint>
#include <string>

#include "ui/config_dialog_model.h"
#include "config/registry.h"
#include "tapi/tapi_types.h"

class ConfigDialogStore {
public:
    // At most this many lines are listed, whatever "NumLines" says.
    static constexpr std::uint32_t kMaxListedLines = 255;

    // Creates or opens the key with full access; failing that, opens it for
    // reading only. isOpen() is false when neither works, and when the
    // module holds no key path.
    explicit ConfigDialogStore(HINSTANCE moduleInstance);
    // A store of no key: it loads no lines and saves none (isOpen() false).
    ConfigDialogStore() = default;

    bool isOpen() const { return key_.isOpen(); }
    bool readOnly() const { return !key_.isWritable(); }

    // The configured lines. A line whose value is missing or unreadable is
    // shown as the default line text ("Zervalis,COM1,0"), and the model
    // knows it for a stand-in and why.
    ConfigDialogModel load() const;

    enum class StandIns {
        Write,  // as the dialog does: the stand-in text becomes the line's value
        Refuse  // a model that holds a stand-in is not saved
    };

    // Writes every line, then the line count, then deletes the values of
    // lines beyond the count. False when a write failed, the key is
    // read-only, a line cannot be saved as it stands (firstProblem) or, with
    // StandIns::Refuse, a line holds a stand-in.
    bool save(const ConfigDialogModel& model, StandIns standIns = StandIns::Write);

    void close() { key_.close(); }

private:
    std::string countValueName_;
    std::string defaultLineText_;
    RegistryKey key_;
};
