#include "Core/CUpdateListener.h"

#include <sched.h>

#include "Core/CScopedLock.h"
#include "Core/CUpdateNotifier.h"

// A live notifier unfiles the listener at once. A notifier that has left the
// registry but still has the listener filed is being destroyed on another
// thread and will clear the listener's pointer under the listener's mutex:
// wait for that, so that the listener is never freed, or filed elsewhere,
// while the dying notifier still holds its address.
void CUpdateListener::leaveLocked() {
    for (;;) {
        CUpdateNotifier* old = mNotifier;
        if (!old) return;
        {
            CScopedLock<CRecursiveMutex> stripeLock(CUpdateNotifier::stripeMutex(old));
            if (CUpdateNotifier::isAliveLocked(old)) {
                old->removeListener(this, mUpdateId);
                mFiled.store(false, std::memory_order_release);
                return;
            }
        }
        if (!mFiled.load(std::memory_order_acquire)) return;  // remembered, never filed
        mMutex.unlock();
        sched_yield();
        mMutex.lock();
    }
}

CUpdateListener::~CUpdateListener() {
    CScopedLock<CRecursiveMutex> lock(mMutex);
    leaveLocked();
}

void CUpdateListener::attach(CUpdateNotifier* notifier, std::uint64_t key) {
    CScopedLock<CRecursiveMutex> lock(mMutex);
    leaveLocked();
    mNotifier = notifier;
    if (!notifier) return;  // the update id keeps its value
    CScopedLock<CRecursiveMutex> stripeLock(CUpdateNotifier::stripeMutex(notifier));
    if (!CUpdateNotifier::isAliveLocked(notifier)) return;
    const std::int64_t id = notifier->getUpdateId(key);
    mUpdateId = id;
    notifier->addListener(this, id);
    mFiled.store(true, std::memory_order_release);
}

CUpdateNotifier* CUpdateListener::getNotifier() {
    CScopedLock<CRecursiveMutex> lock(mMutex);
    return mNotifier;
}

std::int64_t CUpdateListener::getUpdateId() {
    CScopedLock<CRecursiveMutex> lock(mMutex);
    return mUpdateId;
}
