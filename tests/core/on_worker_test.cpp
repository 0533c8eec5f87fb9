#include "core/base/on_worker.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

using namespace orvik;

// A worker that ends at about the moment its caller begins to wait must still wake
// it: a caller that looked at the thread before it ended and listened for its end
// after would wait for good. Many short works make that moment come up.
TEST(OnWorker, EveryShortWorkWakesItsCallerWithItsResultOrItsFailure)
{
    auto many = []() -> QCoro::Task<qint64> {
        qint64 sum = 0;
        for (int i = 0; i < 4000; ++i) {
            auto working = onWorker<int>(QStringLiteral("short-work"), [i] {
                if (i % 1000 == 999)
                    throw std::runtime_error("falhou");
                return i;
            });
            try {
                sum += co_await std::move(working);
            } catch (const std::runtime_error&) {
                sum -= 1;
            }
        }
        co_return sum;
    };
    qint64 expected = 0;
    for (int i = 0; i < 4000; ++i)
        expected += i % 1000 == 999 ? -1 : i;
    EXPECT_EQ(orvik::testing::runTask(many()), expected);
}

// What the work owns is freed on its own thread, and before its caller goes on: a
// large capture never costs the caller's thread its freeing.
TEST(OnWorker, TheWorksCapturesAreFreedOnItsThreadBeforeItsCallerGoesOn)
{
    auto freedOn = std::make_shared<std::atomic<QThread*>>(nullptr);
    auto run = [freedOn]() -> QCoro::Task<bool> {
        std::shared_ptr<int> held(new int(7), [freedOn](int* value) {
            freedOn->store(QThread::currentThread());
            delete value;
        });
        auto working = onWorker<int>(QStringLiteral("owning-work"), [held = std::move(held)] { return *held; });
        const int value = co_await std::move(working);
        co_return value == 7 && freedOn->load() != nullptr;
    };
    EXPECT_TRUE(orvik::testing::runTask(run()));
    EXPECT_NE(freedOn->load(), QThread::currentThread());
}
