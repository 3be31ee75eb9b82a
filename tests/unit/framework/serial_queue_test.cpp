/*
 * Pushes 500 numbered jobs into a serial queue on a runtime with several workers, destroys the
 * queue at once, and checks that the jobs still ran in order and without overlap.
 */
#include "framework/serial_queue.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

using namespace tovi::framework;

TEST(SerialQueue, RunsItsJobsOneAtATimeInTheirOrderAfterTheQueueIsGoneToo)
{
    // Four workers, so jobs could overlap if the queue did not hold them back.
    Runtime runtime(4);
    constexpr int COUNT = 500;
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running { 0 };
    std::atomic<bool> overlapped { false };
    std::promise<void> finished;
    {
        SerialQueue queue(runtime);
        for (int index = 0; index < COUNT; ++index) {
            queue.push([&, index] {
                // fetch_add gives the count before this job, so anything but 0 means another job
                // is inside.
                if (running.fetch_add(1) != 0)
                    overlapped = true;
                // Long enough that other workers would pick up the next job meanwhile.
                if (index % 50 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                {
                    std::lock_guard lock(mutex);
                    order.push_back(index);
                }
                running.fetch_sub(1);
                // Signals after the last index; a job that was still outstanding then would leave
                // a gap in the order compared below.
                if (index == COUNT - 1)
                    finished.set_value();
            });
        }
    }
    ASSERT_EQ(finished.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    std::vector<int> expected(COUNT);
    std::iota(expected.begin(), expected.end(), 0);
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(overlapped);
}
