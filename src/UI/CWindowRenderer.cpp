#include "UI/CWindowRenderer.h"

#include <unistd.h>

#include <new>

#include "Core/CMemPool.h"

std::int32_t CWindowRenderer::sProcessorCount = 1;
CWindowRenderer::WindowList* CWindowRenderer::sWindowList = nullptr;

void CWindowRenderer::initProcessorCount() {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    sProcessorCount = online > 0 ? static_cast<std::int32_t>(online) : 1;
}

void CWindowRenderer::initWindowList() {
    if (!sWindowList) sWindowList = ::new (memAlloc(sizeof(WindowList))) WindowList();
}

void CWindowRenderer::releaseWindowList() {
    if (!sWindowList) return;
    sWindowList->~WindowList();
    memFree(sWindowList);
    sWindowList = nullptr;
}
