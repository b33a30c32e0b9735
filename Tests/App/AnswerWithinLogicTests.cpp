// Questions to a file system that may never answer: asked on a thread of their own, remembered
// while they hang, and never more than a few threads left behind.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "Sorvik/Support/AnswerWithin.hpp"

using namespace sorvik::app;
using namespace std::chrono_literals;

namespace {

/// A question that hangs until the test lets it go, as a call stuck in a dead mount does.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> asked{0};

    std::function<int()> question(int answer) {
        return [this, answer] {
            ++asked;
            std::unique_lock lock(mutex);
            opened.wait(lock, [this] { return open; });
            return answer;
        };
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
    ~Gate() { release(); }
};

}  // namespace

TEST(AnswerWithin, AFolderThatDidNotAnswerIsNotAskedAgainUntilItsThreadComesBack) {
    // The gate outlives every thread it holds: they are waited for before it goes.
    auto gate = std::make_shared<Gate>();
    const auto memory = std::make_shared<AnswerMemory>(4);
    auto hanging = [gate] { return gate->question(7)(); };
    EXPECT_EQ(answerWithin<int>(hanging, 20ms, memory, "/mnt/nas/renders"), std::nullopt);
    EXPECT_TRUE(memory->isSilent("/mnt/nas/renders"));
    EXPECT_EQ(memory->leftBehind(), 1u);
    // Asked again: nothing at once, and no second thread (the first may not have begun asking).
    EXPECT_EQ(answerWithin<int>(hanging, 10s, memory, "/mnt/nas/renders"), std::nullopt);
    EXPECT_LE(gate->asked.load(), 1);
    // Another folder is asked and answers.
    EXPECT_EQ(answerWithin<int>([] { return 3; }, 10s, memory, "/home/me/renders"), 3);
    // Once the mount answers, the thread comes back and the folder is asked again.
    gate->release();
    ASSERT_TRUE(memory->waitForAnswers(10s));
    EXPECT_FALSE(memory->isSilent("/mnt/nas/renders"));
    EXPECT_EQ(answerWithin<int>(hanging, 10s, memory, "/mnt/nas/renders"), 7);
    EXPECT_EQ(gate->asked.load(), 2);
}

TEST(AnswerWithin, NoMoreThanTheLimitOfThreadsIsLeftBehind) {
    auto gate = std::make_shared<Gate>();
    const auto memory = std::make_shared<AnswerMemory>(2);
    auto hanging = [gate] { return gate->question(1)(); };
    EXPECT_FALSE(answerWithin<int>(hanging, 10ms, memory, "/a"));
    EXPECT_FALSE(answerWithin<int>(hanging, 10ms, memory, "/b"));
    EXPECT_EQ(memory->leftBehind(), 2u);
    // Full: even a question that would answer is not asked.
    std::atomic<bool> asked = false;
    EXPECT_FALSE(answerWithin<int>(
        [&asked] {
            asked = true;
            return 2;
        },
        10s, memory, "/c"));
    EXPECT_FALSE(asked.load());
    gate->release();
    ASSERT_TRUE(memory->waitForAnswers(10s));
    EXPECT_EQ(answerWithin<int>([] { return 2; }, 10s, memory, "/c"), 2);
}

TEST(AnswerWithin, AnswersAndFailuresInTimeArriveAndLeaveNothingBehind) {
    const auto memory = std::make_shared<AnswerMemory>(1);
    EXPECT_EQ(answerWithin<std::string>([] { return std::string("yes"); }, 10s, memory, "/x"), "yes");
    EXPECT_THROW(answerWithin<int>([]() -> int { throw std::runtime_error("refused"); }, 10s, memory, "/x"),
                 std::runtime_error);
    EXPECT_EQ(memory->leftBehind(), 0u);
    EXPECT_TRUE(memory->admits("/x"));
}
