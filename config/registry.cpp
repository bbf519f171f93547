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

RegistryKey::RegistryKey(RegistryKey&& other) noexcept
    : open_(std::exchange(other.open_, false)),
      writable_(std::exchange(other.writable_, false)),
      path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, nullptr))
{
}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept
{
    if (this != &other) {
        close();
        open_ = std::exchange(other.open_, false);
        writable_ = std::exchange(other.writable_, false);
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}
