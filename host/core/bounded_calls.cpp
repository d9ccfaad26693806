/*
 * Runs blocking work on a pool and answers each call once, with the work's outcome or its time-out
 * text, whichever reaches the main loop first. The timer, the queued job and the outcome each
 * share ownership of the Call, so it lives until the last of them is gone. Workers never touch the
 * reply: they post an Outcome to the main loop, where the answered flag needs no lock.
 */
#include "bounded_calls.h"

#include <memory>

namespace kestrune {
namespace {

using json = nlohmann::json;

// One call; touched on the main loop only, but for the cancellable.
struct Call {
  Reply reply;
  std::string timeout_text;
  GCancellable* cancellable = g_cancellable_new();
  guint timer = 0;
  bool answered = false;
  Call(Reply r, std::string text) : reply(std::move(r)), timeout_text(std::move(text)) {}
  ~Call() { g_object_unref(cancellable); }
};

struct Outcome {
  std::shared_ptr<Call> call;
  bool ok;
  json result;
  std::string error;
};

gboolean answer_outcome(gpointer data) {
  std::unique_ptr<Outcome> o(static_cast<Outcome*>(data));
  Call& call = *o->call;
  if (call.answered) return G_SOURCE_REMOVE;  // the time-out answered already
  call.answered = true;
  // Removing the source also frees the timer's share of the Call, and the time-out can no longer
  // fire after this answer.
  if (call.timer) g_source_remove(call.timer);
  call.timer = 0;
  if (o->ok) call.reply.ok(o->result);
  else call.reply.fail(o->error);
  return G_SOURCE_REMOVE;
}

gboolean time_out(gpointer data) {
  Call& call = **static_cast<std::shared_ptr<Call>*>(data);
  // This source ends by returning G_SOURCE_REMOVE, so its id must not be kept for a later
  // g_source_remove.
  call.timer = 0;
  call.answered = true;
  call.reply.fail(call.timeout_text);
  g_cancellable_cancel(call.cancellable);
  return G_SOURCE_REMOVE;
}

}  // namespace

BoundedCalls::BoundedCalls(int threads, guint limit_ms) : pool_(threads), limit_ms_(limit_ms) {}

void BoundedCalls::run(Work work, std::string timeout_text, Reply reply) {
  auto call = std::make_shared<Call>(std::move(reply), std::move(timeout_text));
  // The clock starts here, before the job is queued, so time spent waiting for a free thread
  // counts against the limit.
  call->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, limit_ms_, time_out, new std::shared_ptr<Call>(call),
                                   [](gpointer p) { delete static_cast<std::shared_ptr<Call>*>(p); });
  pool_.push([call, work = std::move(work)] {
    if (g_cancellable_is_cancelled(call->cancellable)) return;  // its time ran out while it waited
    auto* outcome = new Outcome{call, true, nullptr, {}};
    try {
      outcome->result = work(call->cancellable);
    } catch (const std::exception& e) {
      outcome->ok = false;
      outcome->error = e.what();
    }
    g_idle_add(answer_outcome, outcome);
  });
}

}  // namespace kestrune
