// Work of one analysis spread over several threads without changing a single result: every
// piece writes only its own slot and the caller combines the slots in their serial order, so the
// numbers are those of the serial code, whatever thread ran which piece and when.
//
// The helpers live as long as the Workers object (one analysis) and sleep when idle. A build
// without threads (WebAssembly) and a count of 1 run everything on the calling thread, in order.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>

// WebAssembly (wasm32-wasi) has no threads: there everything runs on the calling thread, and
// nothing of exceptions is linked in (the module is built without them).
#if defined(__wasi__) || defined(__wasm__)
#define TOVANEL_THREADS 0
#else
#define TOVANEL_THREADS 1
#endif

namespace tovanel {

class Workers {
 public:
  // `threads` counts the calling thread: below 2, no helper is started.
  explicit Workers(int threads);
  ~Workers();  // waits for what the helpers are running
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Threads that may work at once, the calling one included.
  int threads() const;

  // Runs f(i) once for every i in [0, n), on the calling thread and on every helper free to join,
  // and returns when all have run. Called from inside f (or a background job on a helper), it
  // runs the loop on that thread alone. The first exception thrown by f is thrown here once every
  // piece has stopped; pieces not yet started then do not run.
  void forEach(std::size_t n, const std::function<void(std::size_t)>& f);

  // CPU time the helpers have spent so far, in seconds (0 without helpers).
  double helperCpuSeconds() const;

  // One job beside the caller's own work: a free helper starts it; wait() runs it on the caller
  // if none has yet (always so without helpers: the job then runs where wait() is called, as a
  // serial program would run it). Destroyed unwaited, a job not started is dropped and a job
  // running is waited for.
  class Background {
   public:
    Background(Workers& workers, std::function<void()> job);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    // Returns when the job has run; throws what it threw.
    void wait();

   private:
    friend class Workers;
    enum class Stage { Queued, Running, Done };
    [[maybe_unused]] Workers& workers_;  // unused in a build without threads
    std::function<void()> job_;
    Stage stage_ = Stage::Queued;
#if TOVANEL_THREADS
    std::exception_ptr error_;
#endif
  };

  // The Workers of a caller that runs everything on its own thread.
  static Workers& serial();

 private:
  struct State;
  std::unique_ptr<State> state_;  // null without helpers
};

}  // namespace tovanel
