/*
 * Wraps a GLib thread pool: push() moves each job to the heap, and the worker that runs it deletes
 * it, even after a throw.
 */
#include "worker_pool.h"

#include <stdexcept>
#include <string>

namespace kestrune {

WorkerPool::WorkerPool(int max_threads) {
  GError* error = nullptr;
  pool_ = g_thread_pool_new(
      [](gpointer data, gpointer) {
        auto* job = static_cast<std::function<void()>*>(data);
        try {
          (*job)();
        } catch (...) {
          // Jobs answer their own failures; nothing may escape into GLib's thread.
        }
        delete job;
      },
      nullptr, max_threads, FALSE, &error);
  if (!pool_) {
    std::string msg = std::string("Не удалось запустить рабочие потоки: ") + (error ? error->message : "");
    if (error) g_error_free(error);
    throw std::runtime_error(msg);
  }
}

// FALSE lets queued jobs still run and TRUE waits for them, so whatever the jobs use must outlive
// the pool.
WorkerPool::~WorkerPool() { g_thread_pool_free(pool_, FALSE, TRUE); }

void WorkerPool::push(std::function<void()> job) {
  g_thread_pool_push(pool_, new std::function<void()>(std::move(job)), nullptr);
}

}  // namespace kestrune
