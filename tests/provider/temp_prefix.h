// A throw-away prefix directory (the Linux stand-in for Windows) named by
// ZK2_PREFIX for as long as the object lives.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

class TempPrefix {
public:
    TempPrefix()
    {
        char dir[] = "/tmp/zk2-prefix-XXXXXX";
        if (mkdtemp(dir) != nullptr)
            path_ = dir;
        setenv("ZK2_PREFIX", path_.c_str(), 1);
    }
    ~TempPrefix()
    {
        unsetenv("ZK2_PREFIX");
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempPrefix(const TempPrefix&) = delete;
    TempPrefix& operator=(const TempPrefix&) = delete;

    bool valid() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    void writeRegistry(const std::string& text) const
    {
        std::ofstream(path_ + "/system.reg") << text;
    }

private:
    std::string path_;
};
