// How many threads and chunks a writer takes for the CPUs it may use: never
// more threads than CPUs, and never more memory than the packing memory,
// however large the machine.

#include "zip/chunk_budget.h"

#include <gtest/gtest.h>

namespace tolvane::zip {
namespace {

TEST(ChunkBudget, ThreadsFollowTheCpusAndMemoryStaysBounded) {
  constexpr size_t kChunk = 1 << 20;
  for (unsigned cpus : {1u, 2u, 3u, 6u, 15u, 64u, 1024u}) {
    SCOPED_TRACE(cpus);
    const BudgetPlan plan = planBudget(cpus, kChunk);
    EXPECT_GE(plan.threads, 1u);
    EXPECT_LE(plan.threads, cpus);
    // Every thread can have a chunk, with one more being read.
    EXPECT_GE(plan.chunks, plan.threads + 2);
    EXPECT_LE(plan.threads * kThreadMemory + plan.chunks * chunkMemory(kChunk), kPackingMemory);
  }
  // A small machine gets a thread per CPU and the slack to read ahead.
  EXPECT_EQ(planBudget(2, kChunk).threads, 2u);
  EXPECT_EQ(planBudget(2, kChunk).chunks, 12u);
  EXPECT_EQ(planBudget(6, kChunk).threads, 6u);
  // A large one stops where the memory does, whatever its count.
  EXPECT_EQ(planBudget(1024, kChunk).threads, planBudget(64, kChunk).threads);
  // Smaller chunks leave room for more threads.
  EXPECT_GT(planBudget(64, 256 << 10).threads, planBudget(64, kChunk).threads);
}

}  // namespace
}  // namespace tolvane::zip
