#include "core/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace marivent {
namespace {

TEST(WorkPoolTest, RunTasksRunsEveryIndexOnce) {
  for (unsigned workers : {0u, 1u, 4u}) {
    SCOPED_TRACE(workers);
    WorkPool pool(workers);
    PoolScope scope(&pool);
    std::vector<std::atomic<int>> runs(1000);
    RunTasks(runs.size(), [&](std::size_t i) { runs[i].fetch_add(1); });
    for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << i;
  }
  // Without a pool: in order, on the calling thread.
  std::vector<std::size_t> order;
  RunTasks(5, [&](std::size_t i) { order.push_back(i); });
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

// Every worker busy in a task that itself waits in RunTasks: the waiting
// threads do the pieces themselves instead of waiting for a free worker.
TEST(WorkPoolTest, TasksOfThePoolMayWaitForTheirOwnPieces) {
  auto pool = std::make_unique<WorkPool>(2);
  std::atomic<int> pieces{0};
  std::atomic<int> finished{0};
  for (int t = 0; t < 6; ++t) {
    pool->Submit([&] {
      RunTasks(50, [&](std::size_t) { pieces.fetch_add(1); });
      finished.fetch_add(1);
    });
  }
  // The destructor runs what was submitted before it joins.
  pool.reset();
  EXPECT_EQ(finished.load(), 6);
  EXPECT_EQ(pieces.load(), 300);
}

TEST(WorkPoolTest, WithoutWorkersSubmitRunsTheTaskAtOnce) {
  WorkPool pool(0);
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id ran;
  pool.Submit([&] { ran = std::this_thread::get_id(); });
  EXPECT_EQ(ran, caller);
}

}  // namespace
}  // namespace marivent
