// FuzzInput: reads the fuzzer's bytes front to back. Reading past the end
// gives zeros, so every target decodes any input without length checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : data_(data),
          size_(size)
    {
    }

    bool empty() const { return pos_ >= size_; }
    std::size_t remaining() const { return empty() ? 0 : size_ - pos_; }

    std::uint8_t byte() { return empty() ? 0 : data_[pos_++]; }
    std::uint16_t word()
    {
        const std::uint16_t low = byte();
        return static_cast<std::uint16_t>(low | (byte() << 8));
    }
    std::uint32_t dword()
    {
        const std::uint32_t low = word();
        return low | (static_cast<std::uint32_t>(word()) << 16);
    }

    // A text whose length is the next byte, then that many bytes.
    std::string text()
    {
        std::string out;
        for (std::size_t n = byte(); n > 0 && !empty(); --n)
            out.push_back(static_cast<char>(byte()));
        return out;
    }

    // Everything not read yet.
    std::string rest()
    {
        std::string out;
        if (!empty())
            out.assign(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
        pos_ = size_;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};
