/*
 * Holds the parts of the registry key that do not depend on the platform: ownership of the open
 * handle, and the recording and replay of value changes. RegistryChanges only collects steps in
 * call order; nothing is written until they are applied, here by applyStepByStep through the key's
 * single-value operations.
 */
#include "config/registry.h"

#include <utility>

RegistryKey::RegistryKey(std::string path, bool writable, Handle handle)
    : open_(true),
      writable_(writable),
      path_(std::move(path)),
      handle_(handle)
{
}

RegistryKey::~RegistryKey()
{
    close();
}

// Leaves other closed and with a null handle, so that the handle has one owner.
RegistryKey::RegistryKey(RegistryKey&& other) noexcept
    : open_(std::exchange(other.open_, false)),
      writable_(std::exchange(other.writable_, false)),
      path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, nullptr))
{
}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept
{
    // Without this check a self-assignment would close the key it is meant to keep.
    if (this != &other) {
        close();
        open_ = std::exchange(other.open_, false);
        writable_ = std::exchange(other.writable_, false);
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void RegistryChanges::setDword(const std::string& name, std::uint32_t value)
{
    steps_.push_back({Step::Kind::SetDword, name, value, {}});
}

void RegistryChanges::setString(const std::string& name, const std::string& text)
{
    steps_.push_back({Step::Kind::SetString, name, 0, text});
}

void RegistryChanges::deleteValue(const std::string& name)
{
    steps_.push_back({Step::Kind::DeleteValue, name, 0, {}});
}

void RegistryChanges::deleteNumberedFrom(const std::string& prefix, std::uint32_t first)
{
    steps_.push_back({Step::Kind::DeleteNumberedFrom, prefix, first, {}});
}

bool applyStepByStep(RegistryKey& key, const RegistryChanges& changes, std::size_t maxSteps)
{
    using Kind = RegistryChanges::Step::Kind;
    if (!key.isWritable())
        return false;
    std::size_t done = 0;
    for (const RegistryChanges::Step& step : changes.steps()) {
        // Reaching the limit is no failure: with maxSteps 0 nothing is changed and the result is
        // still true.
        if (done++ == maxSteps)
            break;
        bool ok = true;
        switch (step.kind) {
        case Kind::SetDword:
            ok = key.writeDword(step.name, step.number);
            break;
        case Kind::SetString:
            ok = key.writeString(step.name, step.text);
            break;
        case Kind::DeleteValue:
            ok = key.deleteValue(step.name);
            break;
        case Kind::DeleteNumberedFrom:
            // A failed deletion is the normal end here, so ok stays true. Deleting before testing
            // for UINT32_MAX tries that number too and keeps n from wrapping to 0.
            for (std::uint32_t n = step.number;
                 key.deleteValue(step.name + std::to_string(n)) && n != UINT32_MAX; ++n) {
            }
            break;
        }
        if (!ok)
            return false;
    }
    return true;
}
