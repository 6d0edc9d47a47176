/*
 * Replaces the global operator new and delete so that each request for memory adds one to a
 * counter of the calling thread before malloc runs. Failed requests count too, and frees never
 * lower the number.
 */
#include "thread_allocations.h"

#include <cstdlib>
#include <new>

namespace {
thread_local std::uint64_t t_allocations = 0;

void* allocate(std::size_t size) {
  ++t_allocations;
  // malloc(0) may return null, which the throwing forms would report as bad_alloc, so a request
  // for 0 bytes asks for 1.
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

namespace testing_support {
std::uint64_t thread_allocations() {
  return t_allocations;
}
}  // namespace testing_support

void* operator new(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
