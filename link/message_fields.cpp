#include "link/message_fields.h"

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "call/phone_message.h"

namespace {

// Lines this long carry no field values.
constexpr std::size_t kMaxFieldLineLength = 255;

struct FieldRow {
    const char* token;
    CallTextItem item;
};

// Read in this order; a later field of the same item overrides an earlier one.
constexpr FieldRow kPartyFields[] = {
    {"DAD", CallTextItem::CalledID},          {"CIF", CallTextItem::ChargingInfo},
    {"CPN", CallTextItem::ConnectedIDName},   {"OAD", CallTextItem::CallerID},
    {"OPN", CallTextItem::CallerIDName},      {"RAD", CallTextItem::RedirectingID},
    {"RPN", CallTextItem::RedirectingIDName},
};

constexpr FieldRow kConnectedFields[] = {
    {"DAD", CallTextItem::ConnectedID},
    {"CPN", CallTextItem::ConnectedIDName},
    {"OAD", CallTextItem::ConnectedID},
    {"OPN", CallTextItem::ConnectedIDName},
};

// The value of the first occurrence of the field anywhere in the line: it
// runs to the next "$" or to the end of the line. Values too long for a
// record's text are left out.
template <std::size_t N>
void readFields(std::string_view line, const FieldRow (&rows)[N], PhoneMessage& record)
{
    if (line.size() > kMaxFieldLineLength)
        return;
    for (const FieldRow& row : rows) {
        const std::size_t at = line.find(row.token);
        if (at == std::string_view::npos)
            continue;
        std::string_view value = line.substr(at + 3);
        value = value.substr(0, value.find('$'));
        if (value.size() > AnsiText::kMaxLength)
            continue;
        char text[AnsiText::kCapacity];
        std::memcpy(text, value.data(), value.size());
        text[value.size()] = '\0';
        record.texts().setText(row.item, text);
    }
}

}  // namespace

bool tokenAt(const char* line, std::size_t offset, const char* token)
{
    const std::size_t length = std::strlen(token);
    return std::strlen(line) >= offset + length && std::strncmp(line + offset, token, length) == 0;
}

int messageReference(const char* line)
{
    if (std::strlen(line) < 3)
        return 0;
    const char* p = line + 3;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > 1000000)
            return -1;
    }
    return static_cast<int>(negative ? -value : value);
}

bool partyFieldAfterReference(const char* line)
{
    for (const char* token : {"OAD", "OPN", "RAD", "RPN"}) {
        if (tokenAt(line, 4, token))
            return true;
    }
    return false;
}

void readPartyFields(const char* line, PhoneMessage& record)
{
    record.reset();
    readFields(std::string_view(line), kPartyFields, record);
}

void readConnectedFields(const char* line, PhoneMessage& record)
{
    readFields(std::string_view(line), kConnectedFields, record);
}
