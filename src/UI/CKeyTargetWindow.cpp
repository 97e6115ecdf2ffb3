/*
 * Keeps one process-wide record of which window renderer gets key events, placed in pool memory by
 * initRecord and destroyed by releaseRecord. setTarget and clearTarget change the record under its
 * recursive mutex and move the native keyboard focus with it. isTarget and getTarget read it under
 * the same lock.
 */
#include "UI/CKeyTargetWindow.h"

#include <new>

#include "Core/CMemPool.h"
#include "Core/CScopedLock.h"
#include "Platform/UI/CNativeSurface.h"
#include "UI/CWindowRenderer.h"

CKeyTargetWindow* CKeyTargetWindow::sRecord = nullptr;

void CKeyTargetWindow::initRecord() {
    if (!sRecord) sRecord = ::new (memAlloc(sizeof(CKeyTargetWindow))) CKeyTargetWindow();
}

void CKeyTargetWindow::releaseRecord() {
    if (!sRecord) return;
    // The record was built by placement new on pool memory, so it is destroyed by hand before that
    // memory is freed.
    sRecord->~CKeyTargetWindow();
    memFree(sRecord);
    sRecord = nullptr;
}

void CKeyTargetWindow::setTarget(CWindowRenderer* window) {
    CKeyTargetWindow* record = sRecord;
    if (!record) return;
    CScopedLock<CRecursiveMutex> lock(record->mutex);
    if (record->window == window) return;
    // clearTarget takes the same mutex again on this thread, which the recursive mutex allows, and
    // releases the old surface's keyboard focus.
    if (record->window) clearTarget(record->window);
    record->window = window;
    if (window)
        if (CNativeSurface* surface = window->getSurface()) surface->setKeyboardFocus();
}

void CKeyTargetWindow::clearTarget(CWindowRenderer* window) {
    CKeyTargetWindow* record = sRecord;
    if (!record) return;
    CScopedLock<CRecursiveMutex> lock(record->mutex);
    if (record->window != window) return;
    record->window = nullptr;
    if (CNativeSurface* surface = window ? window->getSurface() : nullptr) surface->releaseKeyboardFocus();
}

bool CKeyTargetWindow::isTarget(const CWindowRenderer* window) {
    CKeyTargetWindow* record = sRecord;
    if (!record || !window) return false;
    CScopedLock<CRecursiveMutex> lock(record->mutex);
    return record->window == window;
}

CWindowRenderer* CKeyTargetWindow::getTarget() {
    CKeyTargetWindow* record = sRecord;
    if (!record) return nullptr;
    CScopedLock<CRecursiveMutex> lock(record->mutex);
    return record->window;
}
