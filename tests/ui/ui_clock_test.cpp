/*
 * Checks that timers on the harness's manual clock run only as advance() moves time on. The
 * callbacks record clock.now() or count their runs, and the tests compare these with the moments
 * each advance covers. They also pin down when isPending turns false: after a cancel from outside,
 * a cancel from within the callback, or the loss of the context object.
 */
#include "core/ui/ui_clock.h"
#include "ui_harness.h"

#include <gtest/gtest.h>

#include <QObject>

#include <memory>
#include <vector>

namespace orvik {
namespace {

using testing::UiHarness;

// Periodic timers and one-shot timers share one manual time line: each fires at its
// own moments, in order, however far one advance() goes.
TEST(UiClock, PeriodicTimerFiresOncePerPeriodInOrderWithOneShots)
{
    UiHarness ui;
    ui::UiClock& clock = ui.clock();
    std::vector<qint64> periodic;
    std::vector<qint64> oneShot;
    QObject context;
    const int id = clock.startPeriodic(100, &context, [&] { periodic.push_back(clock.now()); });
    clock.start(250, &context, [&] { oneShot.push_back(clock.now()); });

    clock.advance(99);
    EXPECT_TRUE(periodic.empty());
    // From 99 this lands exactly on 400, so a timer due at the very end of an advance fires too.
    clock.advance(301);
    EXPECT_EQ(periodic, (std::vector<qint64>{100, 200, 300, 400}));
    EXPECT_EQ(oneShot, (std::vector<qint64>{250}));
    EXPECT_TRUE(clock.isPending(id));

    clock.cancel(id);
    clock.advance(1000);
    EXPECT_EQ(periodic.size(), 4u);
    EXPECT_FALSE(clock.isPending(id));
}

TEST(UiClock, PeriodicTimerStopsFromItsOwnCallbackOrWhenItsContextGoes)
{
    UiHarness ui;
    ui::UiClock& clock = ui.clock();
    int selfStopping = 0;
    // Declared before the timer starts because the callback captures it by reference and reads it
    // only when it fires.
    int id = 0;
    id = clock.startPeriodic(50, nullptr, [&] {
        if (++selfStopping == 2)
            clock.cancel(id);
    });
    int contextFires = 0;
    auto context = std::make_unique<QObject>();
    const int withContext = clock.startPeriodic(50, context.get(), [&] { ++contextFires; });

    clock.advance(100);
    EXPECT_EQ(contextFires, 2);
    context.reset();
    clock.advance(500);
    EXPECT_EQ(selfStopping, 2);
    EXPECT_EQ(contextFires, 2);
    EXPECT_FALSE(clock.isPending(id));
    EXPECT_FALSE(clock.isPending(withContext)) << "a timer whose context went is dropped";
}

} // namespace
} // namespace orvik
