// Calls that may never end on their own: answered at their time-out, cancelled, and a call
// whose time ran out while it waited for a thread is never made.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "bounded_calls.h"

using namespace kestrune;
using json = nlohmann::json;

namespace {

struct Answer {
  std::optional<bool> ok;
  std::string text;
  Reply reply() {
    return Reply([this](bool good, const std::string& t) {
      ok = good;
      text = t;
    });
  }
};

void iterate_until(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

// Blocks until its call is cancelled, as a D-Bus call held by an unanswered prompt does.
json hang(GCancellable* c, std::atomic<int>& released) {
  struct Wait {
    std::mutex m;
    std::condition_variable cv;
    bool cancelled = false;
  } wait;
  gulong id = g_cancellable_connect(c, G_CALLBACK(+[](GCancellable*, Wait* w) {
                                      std::lock_guard<std::mutex> lock(w->m);
                                      w->cancelled = true;
                                      w->cv.notify_all();
                                    }),
                                    &wait, nullptr);  // runs at once when already cancelled
  {
    std::unique_lock<std::mutex> lock(wait.m);
    wait.cv.wait(lock, [&] { return wait.cancelled; });
  }
  g_cancellable_disconnect(c, id);
  ++released;
  throw std::runtime_error("cancelled");
}

}  // namespace

TEST(BoundedCalls, AHangingCallIsAnsweredAtItsTimeOutAndCancelledAQueuedOneNeverRuns) {
  BoundedCalls calls(1, 50);
  std::atomic<int> released{0}, queued_ran{0};
  Answer hanging, queued, later;
  calls.run([&](GCancellable* c) { return hang(c, released); }, "не ответила", hanging.reply());
  calls.run(
      [&](GCancellable*) {
        ++queued_ran;
        return json(true);
      },
      "не ответила", queued.reply());
  iterate_until([&] { return hanging.ok && queued.ok; });
  EXPECT_EQ(*hanging.ok, false);
  EXPECT_EQ(hanging.text, "не ответила");
  EXPECT_EQ(*queued.ok, false);
  EXPECT_EQ(queued.text, "не ответила");

  // The one thread is free again: a call that ends in time gets its own answer.
  calls.run([](GCancellable*) { return json("ключ"); }, "не ответила", later.reply());
  iterate_until([&] { return later.ok.has_value(); });
  EXPECT_EQ(*later.ok, true);
  EXPECT_EQ(later.text, "\"ключ\"");
  EXPECT_EQ(released, 1) << "the hanging call was cancelled";
  EXPECT_EQ(queued_ran, 0) << "a call whose time ran out before it started is never made";
}

TEST(BoundedCalls, AFailureInTimeIsAnsweredWithItsOwnText) {
  BoundedCalls calls(1, 60000);
  Answer answer;
  calls.run([](GCancellable*) -> json { throw std::runtime_error("Ключ не сохранён: нет доступа"); }, "не ответила",
            answer.reply());
  iterate_until([&] { return answer.ok.has_value(); });
  EXPECT_EQ(*answer.ok, false);
  EXPECT_EQ(answer.text, "Ключ не сохранён: нет доступа");
}
