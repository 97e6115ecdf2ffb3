/*
 * Keeps each thread's wait count in a thread-local counter starting at zero.
 */
#include "Core/CLockWaits.h"

namespace {

thread_local std::uint64_t tWaits = 0;

}  // namespace

void CLockWaits::note() { ++tWaits; }

std::uint64_t CLockWaits::count() { return tWaits; }
