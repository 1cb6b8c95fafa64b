#include <QRXSharing/Platform/QRXWorkerGroup.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace qrx;

namespace {

// Work that runs until it is told to stop.
struct StoppableWork
{
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> running{false};
    std::atomic<bool> finished{false};

    void run()
    {
        running = true;
        while (!stopRequested)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));   // winding down takes a moment
        finished = true;
    }
};

bool waitFor(const std::atomic<bool> &flag)
{
    for (int i = 0; i < 5000 && !flag; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag;
}

// A group that goes stops its running work and waits for it: nothing of the work runs afterwards.
TEST(QRXWorkerGroupTest, GoingStopsAndJoinsRunningWork)
{
    auto work = std::make_shared<StoppableWork>();
    {
        QRXWorkerGroup group;
        group.start([work] { work->run(); }, [work] { work->stopRequested = true; });
        ASSERT_TRUE(waitFor(work->running));
    }
    EXPECT_TRUE(work->stopRequested);
    EXPECT_TRUE(work->finished) << "the group returned before its worker ended";
}

// Work that ended by itself is not asked to stop; a stopped group starts new work again.
TEST(QRXWorkerGroupTest, FinishedWorkIsNotStoppedAndTheGroupCanStartAgain)
{
    QRXWorkerGroup group;
    std::atomic<int> stops{0};
    std::atomic<bool> done{false};
    group.start([&done] { done = true; }, [&stops] { ++stops; });
    ASSERT_TRUE(waitFor(done));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    group.stopAndJoin();
    EXPECT_EQ(stops, 0);

    std::atomic<bool> again{false};
    group.start([&again] { again = true; }, [] {});
    group.stopAndJoin();
    EXPECT_TRUE(again);
}

// The last owner of a group may let go of it on one of the group's own workers: that worker cannot
// be waited for there, and nothing deadlocks or aborts.
TEST(QRXWorkerGroupTest, AGroupDestroyedOnItsOwnWorkerLetsThatWorkerFinish)
{
    auto group = std::make_shared<QRXWorkerGroup>();
    std::atomic<bool> released{false};
    std::weak_ptr<QRXWorkerGroup> watch = group;
    group->start([owner = group, &released]() mutable {
        owner.reset();   // may be the last reference: the group goes on this thread
        released = true;
    }, [] {});
    group.reset();
    ASSERT_TRUE(waitFor(released));
    for (int i = 0; i < 1000 && !watch.expired(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(watch.expired());
}

} // namespace
