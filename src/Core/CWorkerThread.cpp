/*
 * Holds only the destructor, which passes result, whether set or null, to CError::destroy.
 */
#include "Core/CWorkerThread.h"

#include "Core/CError.h"

CWorkerThread::~CWorkerThread() {
    CError::destroy(result);
}
