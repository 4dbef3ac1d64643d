#pragma once
// The archive runs' tests run each case on the one-thread path and with
// chunks made ahead on workers; both must meet the same expectations.
//   class SomeRunTest : public ::testing::TestWithParam<int> { ... SetThreads(GetParam()) ... };
//   QUIMBAR_ONE_AND_MORE_THREADS(SomeRunTest);
#include <gtest/gtest.h>

#include <string>

namespace testsupport {

inline constexpr int kWorkerThreads = 4;

inline std::string ThreadsName(const ::testing::TestParamInfo<int>& info) {
    return info.param == 1 ? "OneThread" : std::to_string(info.param) + "Threads";
}

}  // namespace testsupport

#define QUIMBAR_ONE_AND_MORE_THREADS(fixture)                                          \
    INSTANTIATE_TEST_SUITE_P(Threads, fixture,                                         \
                             ::testing::Values(1, testsupport::kWorkerThreads),        \
                             testsupport::ThreadsName)
