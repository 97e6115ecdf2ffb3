/*
 * Keeps a process-wide registry of live notifiers, split into 64 stripes picked by hashing each
 * address, and, per notifier, a map from update id to the set of listeners filed under it.
 * Construction files the address in its stripe. Destruction erases the address before clearing the
 * listeners, so a CUpdateListener holding the stripe mutex can tell whether a notifier it
 * remembers still exists. notify walks one id's set in address order and looks up each next
 * listener afresh after the previous call returns.
 */
#include "Core/CUpdateNotifier.h"

#include <new>

#include "Core/CMemPool.h"
#include "Core/CScopedLock.h"
#include "Core/CUpdateListener.h"

namespace {

// Must stay a power of two, because stripeOf masks its hash with kStripeCount - 1.
constexpr int kStripeCount = 64;

struct Stripe {
    CRecursiveMutex mutex;
    CMap<const CUpdateNotifier*, std::uint32_t> live;  // address -> 0
};

struct Registry {
    Stripe stripes[kStripeCount];
};

// A pool block made by initRegistry (or at first use) and freed by
// releaseRegistry.
Registry* gRegistry = nullptr;

Registry& notifierRegistry() {
    if (!gRegistry) CUpdateNotifier::initRegistry();
    return *gRegistry;
}

Stripe& stripeFor(const CUpdateNotifier* notifier) {
    return notifierRegistry().stripes[CUpdateNotifier::stripeOf(notifier)];
}

// The first listener of set whose address is above after, or null.
CUpdateListener* firstListenerAbove(const CUpdateNotifier::ListenerSet& set, CUpdateListener* after) {
    using Node = CMapNode<CUpdateListener*, std::uint32_t>;
    // Descends the tree as a search would: a key above the limit becomes the candidate and the
    // walk goes left for a smaller one, otherwise it goes right. With keys 10, 20 and 30 and after
    // at 20 it ends at 30; with after at 30 it returns null, which ends notify.
    CUpdateListener* best = nullptr;
    const auto limit = reinterpret_cast<std::uintptr_t>(after);
    for (Node* node = set.root(); node;) {
        if (reinterpret_cast<std::uintptr_t>(node->key) > limit) {
            best = node->key;
            node = static_cast<Node*>(node->left);
        } else {
            node = static_cast<Node*>(node->right);
        }
    }
    return best;
}

}  // namespace

// ---------------------------------------------------------------------------
// Live registry
// ---------------------------------------------------------------------------

void CUpdateNotifier::initRegistry() {
    if (gRegistry) return;
    // Placement new on a pool block; releaseRegistry runs the destructor by hand and then frees
    // the block, to match.
    gRegistry = ::new (memAlloc(sizeof(Registry))) Registry();
}

void CUpdateNotifier::releaseRegistry() {
    if (!gRegistry) return;
    gRegistry->~Registry();
    memFree(gRegistry);
    gRegistry = nullptr;
}

int CUpdateNotifier::stripeOf(const void* notifier) {
    using U128 = unsigned __int128;
    const std::uint64_t p = reinterpret_cast<std::uintptr_t>(notifier);
    // Mixes the address through two 128-bit multiplies so that nearby addresses spread over the
    // stripes; the final mask keeps the low six bits, giving 0..63.
    const U128 m = U128(p ^ 0x01D2EE0AE40A48DCull) * 0x4EF2E8526FEA8BC8ull;
    const std::uint64_t a = std::uint64_t(m >> 64) + 0x4EF2E8526FEA8BC9ull;
    const std::uint64_t b = std::uint64_t(m) ^ a;
    const U128 n = U128(b) * a;
    return int((std::uint64_t(n) ^ (a + std::uint64_t(n >> 64))) & (kStripeCount - 1));
}

CRecursiveMutex& CUpdateNotifier::stripeMutex(const CUpdateNotifier* notifier) { return stripeFor(notifier).mutex; }

bool CUpdateNotifier::isAliveLocked(const CUpdateNotifier* notifier) {
    // Callers hold stripeMutex(notifier), so the destructor cannot erase the address before they
    // release it and the answer stays true until then.
    return stripeFor(notifier).live.contains(notifier);
}

bool CUpdateNotifier::isAlive(const CUpdateNotifier* notifier) {
    if (!notifier) return false;
    Stripe& stripe = stripeFor(notifier);
    CScopedLock<CRecursiveMutex> lock(stripe.mutex);
    return stripe.live.contains(notifier);
}

// ---------------------------------------------------------------------------
// Notifier
// ---------------------------------------------------------------------------

CUpdateNotifier::CUpdateNotifier() {
    // Files this address before any listener can attach, so isAliveLocked holds from the start.
    Stripe& stripe = stripeFor(this);
    CScopedLock<CRecursiveMutex> lock(stripe.mutex);
    stripe.live.findOrInsert(this)->value = 0;
}

CUpdateNotifier::~CUpdateNotifier() {
    // Leave the registry first: from now on no listener touches this
    // notifier, and one that holds its own mutex never waits for ours.
    {
        Stripe& stripe = stripeFor(this);
        CScopedLock<CRecursiveMutex> lock(stripe.mutex);
        stripe.live.erase(this);
    }
    // A filed listener now finds the notifier gone and waits in leaveLocked; taking each
    // listener's mutex below pairs the pointer reset with that wait.
    CScopedLock<CRecursiveMutex> lock(mMutex);
    for (auto& entry : mListeners) {
        for (auto& filed : entry.value) {
            CUpdateListener* listener = filed.key;
            CScopedLock<CRecursiveMutex> listenerLock(listener->mMutex);
            // A listener that moved on to another notifier meanwhile keeps
            // its new attachment.
            if (listener->mNotifier == this) {
                listener->mNotifier = nullptr;
                // Clearing mFiled ends the yield loop of a listener that is waiting in
                // leaveLocked.
                listener->mFiled.store(false, std::memory_order_release);
            }
        }
    }
    mListeners.clear();
}

std::int64_t CUpdateNotifier::getUpdateId(std::uint64_t key) { return static_cast<std::int64_t>(key); }

void CUpdateNotifier::notify(const CUpdateInfo* info) {
    // A null record notifies the listeners of id 0.
    const std::int64_t id = info ? info->updateId : 0;
    CScopedLock<CRecursiveMutex> lock(mMutex);
    ListenerSet* set = mListeners.findValue(id);
    if (!set || set->isEmpty()) return;
    // Starts at the lowest address; first() exists because an empty set returned above.
    CUpdateListener* listener = set->first()->key;
    while (listener) {
        listener->onUpdate(info);
        // The call may have changed the set: look the next one up afresh.
        set = mListeners.findValue(id);
        // The set is gone when its last listener detached during onUpdate.
        if (!set) break;
        listener = firstListenerAbove(*set, listener);
    }
}

void CUpdateNotifier::addListener(CUpdateListener* listener, std::int64_t updateId) {
    CScopedLock<CRecursiveMutex> lock(mMutex);
    // The set for a new id is made on demand; a listener already filed stays in it once.
    mListeners.findOrInsert(updateId)->value.findOrInsert(listener)->value = 0;
}

void CUpdateNotifier::removeListener(CUpdateListener* listener, std::int64_t updateId) {
    CScopedLock<CRecursiveMutex> lock(mMutex);
    auto* entry = mListeners.find(updateId);
    if (!entry) return;
    // Drops the id's entry when its last listener leaves, so getUpdateIdCount counts only ids that
    // have listeners.
    if (entry->value.erase(listener) && entry->value.isEmpty()) mListeners.eraseNode(entry);
}

int CUpdateNotifier::getListenerCount(std::int64_t updateId) {
    CScopedLock<CRecursiveMutex> lock(mMutex);
    ListenerSet* set = mListeners.findValue(updateId);
    return set ? set->count() : 0;
}

int CUpdateNotifier::getUpdateIdCount() {
    CScopedLock<CRecursiveMutex> lock(mMutex);
    return mListeners.count();
}
