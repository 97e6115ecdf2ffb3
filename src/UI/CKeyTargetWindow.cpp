#include "UI/CKeyTargetWindow.h"

#include <new>

#include "Core/CMemPool.h"

CKeyTargetWindow* CKeyTargetWindow::sRecord = nullptr;

void CKeyTargetWindow::initRecord() {
    if (!sRecord) sRecord = ::new (memAlloc(sizeof(CKeyTargetWindow))) CKeyTargetWindow();
}

void CKeyTargetWindow::releaseRecord() {
    if (!sRecord) return;
    sRecord->~CKeyTargetWindow();
    memFree(sRecord);
    sRecord = nullptr;
}
