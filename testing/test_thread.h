// A thread of a test. A std::thread that the system cannot make throws, and
// an exception that leaves a test's thread ends the whole test program
// (std::terminate), so that neither the failed test nor any later one says
// what happened. Start turns it into a failure of the test, with the
// system's reason, and the program goes on.
//
//   TestThread worker;
//   ASSERT_TRUE(worker.Start([&] { ... }));  // the test stops here when it could not be made
//   ...
//   worker.Join();
//
// A TestThread still running when it goes out of scope is joined: a test
// that stops early must first let its threads end (set what they wait for).
// Header-only; link gtest.
#pragma once
#include <gtest/gtest.h>

#include <system_error>
#include <thread>
#include <utility>

class TestThread {
 public:
  TestThread() = default;
  ~TestThread() { Join(); }
  TestThread(const TestThread&) = delete;
  TestThread& operator=(const TestThread&) = delete;

  template <typename Function>
  bool Start(Function&& function) {
    try {
      thread_ = std::thread(std::forward<Function>(function));
      return true;
    } catch (const std::system_error& e) {
      ADD_FAILURE() << "a thread could not be made: " << e.what() << " (" << e.code() << ")";
      return false;
    }
  }

  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  bool started() const { return thread_.joinable(); }

 private:
  std::thread thread_;
};
