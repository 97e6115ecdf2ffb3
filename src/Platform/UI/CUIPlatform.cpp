/*
 * Keeps the back-end in use in one atomic pointer, stored with release and read with acquire.
 */
#include "Platform/UI/CUIPlatform.h"

#include <atomic>

namespace {
std::atomic<CUIPlatform*> gCurrent{nullptr};
}

CUIPlatform* CUIPlatform::getCurrent() { return gCurrent.load(std::memory_order_acquire); }

void CUIPlatform::setCurrent(CUIPlatform* platform) { gCurrent.store(platform, std::memory_order_release); }
