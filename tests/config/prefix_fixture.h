// A fresh prefix directory for every test: ZK2_PREFIX points at it while
// the test runs, so the registry file and drive C: are the test's own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/provider/temp_prefix.h"

class PrefixTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(prefix_.valid());
        dir_ = prefix_.path();
    }

    std::string path(const std::string& relative) const { return dir_ + "/" + relative; }

    void writeFile(const std::string& relative, const std::string& bytes) const
    {
        std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
        std::ofstream(path(relative), std::ios::binary) << bytes;
    }

    std::string readFile(const std::string& relative) const
    {
        std::ifstream in(path(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool exists(const std::string& relative) const
    {
        return std::filesystem::exists(path(relative));
    }

    TempPrefix prefix_;
    std::string dir_;
};

inline const char kConfigKey[] = "Software\\Microsoft\\TSPINTERFACE\\ZervalisK2";
