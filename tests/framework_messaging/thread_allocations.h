#pragma once
// Counts the allocations made through operator new on the calling thread, for tests that show
// a path allocates nothing (or no more than another). Linking thread_allocations.cpp into a
// test program replaces the global operator new and delete of that program.
#include <cstdint>

namespace testing_support {

// Allocations made so far by the calling thread.
std::uint64_t thread_allocations();

// The allocations the calling thread makes while fn runs.
template <typename Fn>
std::uint64_t allocations_during(Fn&& fn) {
  const std::uint64_t before = thread_allocations();
  fn();
  return thread_allocations() - before;
}

}  // namespace testing_support
