// A fresh prefix directory for every test: ZK2_PREFIX points at it while
// the test runs, so the registry file and drive C: are the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class PrefixTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zk2-config-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        setenv("ZK2_PREFIX", dir_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("ZK2_PREFIX");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string path(const std::string& relative) const { return dir_ + "/" + relative; }

    void writeFile(const std::string& relative, const std::string& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
        std::ofstream(path(relative), std::ios::binary) << bytes;
    }

    std::string readFile(const std::string& relative) const {
        std::ifstream in(path(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool exists(const std::string& relative) const {
        return std::filesystem::exists(path(relative));
    }

    std::string dir_;
};

inline const char kConfigKey[] = "Software\\Microsoft\\TSPINTERFACE\\ZervalisK2";
