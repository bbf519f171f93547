// Linux: the string table is compiled into the library.
#include "config/string_resources.h"

namespace {

struct StringEntry {
    unsigned id;
    const char* text;
};

// The macro must be defined before the include, which then expands each list entry to one {id,
// text} initializer.
constexpr StringEntry kStringTable[] = {
#define ZK2_STRING(id, text) {id, text},
#include "config/string_resources_table.inc"
#undef ZK2_STRING
};

}  // namespace

std::string loadStringResource(HINSTANCE, unsigned id, std::size_t maxChars)
{
    for (const StringEntry& entry : kStringTable) {
        if (entry.id == id) {
            std::string text(entry.text);
            // maxChars leaves out the terminating zero: with 8, "Zervalis,COM1,0" is cut to
            // "Zervalis"; with 0 the result is empty.
            if (text.size() > maxChars) {
                text.resize(maxChars);
            }
            return text;
        }
    }
    return std::string();
}
