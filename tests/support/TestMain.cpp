// The main of every GoogleTest program here. CTest counts a case whose output
// has a "[  SKIPPED ]" line as skipped, whatever the exit status, and
// GoogleTest reports every case of a suite whose SetUpTestSuite failed as
// skipped: such a failure would read as a pass. This main's printer reports
// those cases, and the run's summary, as failures; everything else is
// GoogleTest's own printer.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

bool SuiteSetUpFailed(const testing::TestSuite& suite) { return suite.ad_hoc_test_result().Failed(); }

bool AnySuiteSetUpFailed(const testing::UnitTest& unit) {
    for (int i = 0; i < unit.total_test_suite_count(); ++i)
        if (SuiteSetUpFailed(*unit.GetTestSuite(i))) return true;
    return false;
}

class Printer final : public testing::TestEventListener {
public:
    explicit Printer(testing::TestEventListener* inner) : inner(inner) {}

    void OnTestProgramStart(const testing::UnitTest& unit) override { inner->OnTestProgramStart(unit); }
    void OnTestIterationStart(const testing::UnitTest& unit, int iteration) override { inner->OnTestIterationStart(unit, iteration); }
    void OnEnvironmentsSetUpStart(const testing::UnitTest& unit) override { inner->OnEnvironmentsSetUpStart(unit); }
    void OnEnvironmentsSetUpEnd(const testing::UnitTest& unit) override { inner->OnEnvironmentsSetUpEnd(unit); }
    void OnTestSuiteStart(const testing::TestSuite& suite) override { inner->OnTestSuiteStart(suite); }
    void OnTestStart(const testing::TestInfo& test) override { inner->OnTestStart(test); }
    void OnTestPartResult(const testing::TestPartResult& result) override {
        // The skip GoogleTest records for each case of a failed suite set-up
        // is not printed: the case is reported failed at its end.
        if (result.skipped() && CurrentSuiteSetUpFailed()) return;
        inner->OnTestPartResult(result);
    }
    void OnTestEnd(const testing::TestInfo& test) override {
        if (test.result()->Skipped() && CurrentSuiteSetUpFailed()) {
            std::printf("[  FAILED  ] %s.%s (its suite's set-up failed)\n", test.test_suite_name(), test.name());
            std::fflush(stdout);
            return;
        }
        inner->OnTestEnd(test);
    }
    void OnTestSuiteEnd(const testing::TestSuite& suite) override { inner->OnTestSuiteEnd(suite); }
    void OnEnvironmentsTearDownStart(const testing::UnitTest& unit) override { inner->OnEnvironmentsTearDownStart(unit); }
    void OnEnvironmentsTearDownEnd(const testing::UnitTest& unit) override { inner->OnEnvironmentsTearDownEnd(unit); }
    void OnTestIterationEnd(const testing::UnitTest& unit, int iteration) override {
        if (!AnySuiteSetUpFailed(unit)) {
            inner->OnTestIterationEnd(unit, iteration);
            return;
        }
        std::printf("[==========] %d tests from %d test suites ran.\n", unit.test_to_run_count(), unit.test_suite_to_run_count());
        for (int i = 0; i < unit.total_test_suite_count(); ++i) {
            const testing::TestSuite& suite = *unit.GetTestSuite(i);
            if (SuiteSetUpFailed(suite)) std::printf("[  FAILED  ] %s: SetUpTestSuite or TearDownTestSuite\n", suite.name());
            for (int j = 0; j < suite.total_test_count(); ++j) {
                const testing::TestInfo& test = *suite.GetTestInfo(j);
                if (test.should_run() && test.result()->Failed()) std::printf("[  FAILED  ] %s.%s\n", suite.name(), test.name());
            }
        }
        std::fflush(stdout);
    }
    void OnTestProgramEnd(const testing::UnitTest& unit) override { inner->OnTestProgramEnd(unit); }

private:
    static bool CurrentSuiteSetUpFailed() {
        const testing::TestSuite* suite = testing::UnitTest::GetInstance()->current_test_suite();
        return suite != nullptr && SuiteSetUpFailed(*suite);
    }

    std::unique_ptr<testing::TestEventListener> inner;
};

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    if (testing::TestEventListener* printer = listeners.default_result_printer()) {
        listeners.Release(printer);
        listeners.Append(new Printer(printer));
    }
    return RUN_ALL_TESTS();
}
