// A folder of the running test's own under the test folder, made afresh.
#ifndef BRELT_TESTS_TEST_FOLDER_H
#define BRELT_TESTS_TEST_FOLDER_H

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

inline std::filesystem::path freshTestFolder(const std::string& prefix) {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');  // a parameterized case's name
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / (prefix + "_" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

#endif
