/*
 * Exercises the pieces that move work and values between threads: the worker runtime, a main
 * thread with a job queue, channels and join handles, and then the error texts for JSON values and
 * command arguments. Blocking is arranged with a promise that the test releases, so it can look at
 * the state while tasks are surely stuck. Many waits carry a time limit, which turns a lost task
 * into a failure rather than a hang. Tasks capture the test's locals by reference, so a test has
 * to see them finish before it returns.
 */
#include "framework/channel.h"
#include "framework/command.h"
#include "framework/join_handle.h"
#include "framework/json_reader.h"
#include "framework/main_thread.h"
#include "framework/runtime.h"
#include "test_support/fake_app.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

using namespace tovi::framework;

TEST(Runtime, SpawnRunsOnAWorkerThread)
{
    std::promise<std::thread::id> ran;
    Runtime::instance().spawn([&] { ran.set_value(std::this_thread::get_id()); });
    auto future = ran.get_future();
    // A plain get() would block for good if the job never ran.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(future.get(), std::this_thread::get_id());
}

TEST(Runtime, BlockingJobGivesItsValueOrItsFailureText)
{
    auto value = Runtime::instance().spawn_blocking([] { return 41 + 1; }).get();
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 42);

    // The exception does not reach the caller of get(); it comes back as an error text that
    // includes its what().
    auto failed = Runtime::instance().spawn_blocking([]() -> int { throw std::runtime_error("boom"); }).get();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "task panicked with message \"boom\"");

    // An int has no what(), so the text ends without a message.
    auto odd = Runtime::instance().spawn_blocking([] { throw 5; }).get();
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error(), "task panicked");
}

namespace {

// A main thread of the test's own: a queue drained by one thread.
class QueueMainThread final : public MainThread {
public:
    QueueMainThread()
        : m_thread([this] { loop(); })
    {
    }
    ~QueueMainThread() override
    {
        // An empty function is the stop mark. It queues behind the jobs already posted, so those
        // still run before the join returns.
        dispatch({});
        m_thread.join();
    }
    void dispatch(std::function<void()> job) override
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        m_ready.notify_one();
    }
    bool is_current() const override { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    void loop()
    {
        while (true) {
            std::unique_lock lock(m_mutex);
            // The condition is checked before sleeping, so a job posted before the loop got here
            // is not missed.
            m_ready.wait(lock, [this] { return !m_jobs.empty(); });
            auto job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // The job runs without the lock because it may call dispatch itself, and locking a
            // std::mutex twice on one thread is not allowed.
            lock.unlock();
            if (!job)
                return;
            job();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_jobs;
    // Declared last: members are built in this order, and the loop uses the mutex, the condition
    // and the queue as soon as the thread starts.
    std::thread m_thread;
};

}

TEST(MainThread, RunWaitsForTheResultElsewhereAndRunsAtOnceThere)
{
    QueueMainThread main_thread;
    EXPECT_TRUE(main_thread.run([&] { return main_thread.is_current(); }));
    // Posting from a worker while the caller waits on that worker: no deadlock.
    auto from_worker = Runtime::instance().spawn_blocking([&] { return main_thread.run([] { return 7; }); }).get();
    ASSERT_TRUE(from_worker);
    EXPECT_EQ(*from_worker, 7);

    // On the main thread a run is carried out in place, while a dispatch waits its turn.
    std::vector<std::string> steps;
    main_thread.run([&] {
        // The main thread is busy with the outer job, so this one stays in the queue until that
        // job has returned.
        main_thread.dispatch([&] { steps.push_back("queued"); });
        steps.push_back(main_thread.run([] { return std::string("at once"); }));
        steps.push_back("returned");
    });
    // Queues behind the dispatched job, so once it returns "queued" has been added and steps can
    // be read without a lock.
    main_thread.run([] {});
    EXPECT_EQ(steps, (std::vector<std::string> { "at once", "returned", "queued" }));
}

// A worker that waits on the main thread counts as waiting: with both workers of the runtime
// waiting on a busy main thread, a further task still runs.
TEST(MainThread, WorkersWaitingOnItAreStoodInFor)
{
    Runtime runtime(2);
    QueueMainThread main_thread;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Keeps the main thread busy until the promise is released, so the runs posted below cannot be
    // answered.
    main_thread.dispatch([released] { released.wait(); });
    std::atomic<int> answered { 0 };
    for (int task = 0; task < 2; ++task)
        runtime.spawn([&] { answered += main_thread.run([] { return 1; }); });

    std::promise<void> short_task;
    auto ran = short_task.get_future();
    runtime.spawn([&] { short_task.set_value(); });
    EXPECT_EQ(ran.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Shows that the short task ran while both workers were still waiting, not after them.
    EXPECT_EQ(answered.load(), 0);

    release.set_value();
    // At most 3000 rounds of 10 ms, about 30 seconds; the test leaves as soon as both answers are
    // in.
    for (int attempt = 0; attempt < 3000 && answered.load() < 2; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(answered.load(), 2);
}

// Two workers, both tasks waiting on blocking jobs and two more waiting as a dialog's task
// does: a short task still runs, while all four are waiting.
TEST(Runtime, WaitingTasksDoNotHoldUpTheOthers)
{
    Runtime runtime(2);
    std::promise<void> release;
    // A shared future can be copied into each job, so one set_value lets all of them go.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> finished { 0 };
    for (int job = 0; job < 2; ++job) {
        runtime.spawn([&] {
            // The worker blocks in get() until the blocking job ends, which takes the release
            // below.
            auto done = runtime.spawn_blocking([released] { released.wait(); }).get();
            EXPECT_TRUE(done.has_value());
            ++finished;
        });
    }
    for (int dialog = 0; dialog < 2; ++dialog) {
        runtime.spawn([&] {
            // Marks this worker as waiting for as long as the object lives; the plain future wait
            // after it would not tell the runtime anything.
            Runtime::Waiting answer_pending;
            released.wait();
            ++finished;
        });
    }
    std::promise<void> short_task;
    auto answered = short_task.get_future();
    // Queued behind the four, on a runtime whose two workers are both taken by the first two.
    runtime.spawn([&] { short_task.set_value(); });
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(finished.load(), 0) << "the short task ran while the others still waited";
    // Each of the four waiting tasks holds a thread of its own, so two workers cannot be enough.
    EXPECT_GE(runtime.worker_thread_count(), 4u);

    release.set_value();
    for (int attempt = 0; attempt < 3000 && (finished.load() < 4 || runtime.worker_thread_count() > 2); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(finished.load(), 4);
    EXPECT_EQ(runtime.worker_thread_count(), 2u) << "the stand-ins go once the waits are over";
}

TEST(Runtime, WaitingOutsideAWorkerChangesNothing)
{
    Runtime runtime(2);
    {
        Runtime::Waiting on_the_test_thread;
        EXPECT_EQ(runtime.worker_thread_count(), 2u);
    }
    EXPECT_EQ(runtime.worker_thread_count(), 2u);
    EXPECT_GE(Runtime::default_worker_count(), 2u);
}

TEST(Channel, DeliversInOrderThenReportsClosedOnceEverySenderIsGone)
{
    auto [sender, receiver] = Channel<int>::create();
    {
        // The copy goes at the end of the block, yet the channel stays open because the first
        // sender is still there.
        auto second = sender;
        EXPECT_TRUE(sender.send(1));
        EXPECT_TRUE(second.send(2));
    }
    // The last sender moves into the thread's function and is destroyed with it, so none is left
    // after the join.
    std::thread producer([sender = std::move(sender)]() mutable { sender.send(3); });
    producer.join();
    // Values sent before the senders went can still be received; the end is reported after them.
    EXPECT_EQ(receiver.recv(), 1);
    EXPECT_EQ(receiver.recv(), 2);
    EXPECT_EQ(receiver.recv(), 3);
    EXPECT_EQ(receiver.recv(), std::nullopt);
}

TEST(Channel, SendFailsOnceTheReceiverIsDropped)
{
    auto [sender, receiver] = Channel<std::string>::create();
    { auto gone = std::move(receiver); }
    // The answer is false rather than a value queued for nobody.
    EXPECT_FALSE(sender.send("late"));
}

TEST(JoinHandle, ItsEndWaitsForTheThreadUnlessTheThreadItselfLetsGo)
{
    std::atomic<bool> finished { false };
    {
        auto handle = JoinHandle<void>::spawn([&] {
            // Long enough that a handle which did not wait would leave the flag false at the check
            // below.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            finished = true;
        });
    }
    EXPECT_TRUE(finished) << "the handle went before its thread had ended";

    // A thread that drops the last handle to itself cannot wait for itself.
    std::mutex mutex;
    std::optional<JoinHandle<void>> self;
    // Shared with the thread, which may still be inside set_value when the test returns and its
    // own pointer goes.
    auto let_go = std::make_shared<std::promise<void>>();
    auto gone = let_go->get_future();
    {
        // Held until self is assigned; the new thread needs the same lock, so it cannot reset a
        // handle that is not there yet.
        std::lock_guard lock(mutex);
        self = JoinHandle<void>::spawn([&mutex, &self, let_go] {
            {
                std::lock_guard lock(mutex);
                self.reset();
            }
            let_go->set_value();
        });
    }
    // The thread uses mutex and self by reference and signals after its last use of them, so they
    // must live until here.
    gone.wait();
}

TEST(JsonReader, MessagesOfTheBridge)
{
    using Json = nlohmann::ordered_json;
    EXPECT_EQ(json_reader::read_i32(Json("x")).error(), "invalid type: string \"x\", expected i32");
    // This is 2 to the power 32; cut down to 32 bits it would pass as 0, so the range has to be
    // checked first.
    EXPECT_EQ(json_reader::read_i32(Json(4294967296LL)).error(), "invalid value: integer `4294967296`, expected i32");
    EXPECT_EQ(json_reader::read_string(Json(5)).error(), "invalid type: integer `5`, expected a string");
    EXPECT_EQ(json_reader::read_bool(Json()).error(), "invalid type: null, expected a boolean");
    EXPECT_EQ(json_reader::missing_field("id"), "missing field `id`");
    // A whole number keeps its ".0" and so still reads as a float.
    EXPECT_EQ(json_reader::format_float(1.0), "1.0");
}

TEST(CommandArgs, ArgumentErrorsNameKeyCommandAndReason)
{
    using Json = nlohmann::ordered_json;
    tovi::test::FakeApp app;
    Json empty = Json::object();
    CommandArgs discard("discard_recording", empty, "main", app);
    EXPECT_EQ(discard.required_string("id").error(),
              "invalid args `id` for command `discard_recording`: command discard_recording missing required key id");

    Json page { { "limit", "x" }, { "offset", nullptr } };
    CommandArgs list("get_transcriptions", page, "main", app);
    // Optional covers a value that is left out or null; one of the wrong type is still an error.
    EXPECT_EQ(list.optional("limit", json_reader::read_i32).error(),
              "invalid args `limit` for command `get_transcriptions`: invalid type: string \"x\", expected i32");
    auto offset = list.optional("offset", json_reader::read_i32);
    ASSERT_TRUE(offset);
    // Two layers: the read succeeded, and the null in the arguments gave no value.
    EXPECT_FALSE(offset->has_value());

    // A type local to this test, so the app cannot hold a state of it.
    struct Unmanaged {};
    EXPECT_EQ(list.state<Unmanaged>("state").error(),
              "state not managed for field `state` on command `get_transcriptions`. You must call `.manage()` before "
              "using this command");
}
