/*
 * Implements the in-process clipboard, whose items each hold two parallel arrays (flavour types
 * and their bytes) under one mutex, and the process-wide choice of back end. An installed back end
 * is read with an atomic load and takes precedence. Otherwise a CMemoryClipboard is created lazily
 * under a mutex built in static storage that is never destroyed, so releaseClipboardBackend can
 * still lock it late in unload.
 */
#include "Platform/CClipboardBackend.h"

#include <atomic>
#include <new>

#include "Core/CScopedLock.h"

int CMemoryClipboard::getItemCount() {
    CScopedLock<CMutex> lock(mMutex);
    return mItems.count();
}

int CMemoryClipboard::getFlavourCount(int item) {
    CScopedLock<CMutex> lock(mMutex);
    // -1 marks an index out of range, the negative count that the interface gives for failure.
    if (item < 0 || item >= mItems.count()) return -1;
    return mItems[item].types.count();
}

bool CMemoryClipboard::getFlavourType(int item, int flavour, CString& type) {
    CScopedLock<CMutex> lock(mMutex);
    if (item < 0 || item >= mItems.count()) return false;
    const Item& entry = mItems[item];
    if (flavour < 0 || flavour >= entry.types.count()) return false;
    type = entry.types[flavour];
    return true;
}

bool CMemoryClipboard::copyFlavourData(int item, int flavour, CByteBuffer& data) {
    CScopedLock<CMutex> lock(mMutex);
    if (item < 0 || item >= mItems.count()) return false;
    const Item& entry = mItems[item];
    if (flavour < 0 || flavour >= entry.data.count()) return false;
    data = entry.data[flavour];
    return true;
}

bool CMemoryClipboard::clear() {
    CScopedLock<CMutex> lock(mMutex);
    mItems.clear();
    return true;
}

bool CMemoryClipboard::putItemFlavour(int item, const CString& type, const void* bytes,
                                      std::uint32_t count) {
    CScopedLock<CMutex> lock(mMutex);
    // item may equal the count, which appends a new item; any larger index fails, so items stay
    // contiguous. With 2 items, item 2 adds a third and item 3 returns false.
    if (item < 0 || item > mItems.count()) return false;
    Item* entry = item == mItems.count() ? mItems.addNew() : mItems.at(item);
    if (!entry) return false;
    // A type already present is overwritten in place and keeps its place in the preference order;
    // types and data are indexed in step.
    for (int i = 0; i < entry->types.count(); ++i) {
        if (entry->types[i] == type) {
            entry->data[i].assign(bytes, count);
            return true;
        }
    }
    // A new type goes last, so it is the least preferred.
    entry->types.addCopy(type);
    entry->data.addNew()->assign(bytes, count);
    return true;
}

namespace {

std::atomic<CClipboardBackend*> gInstalledBackend{nullptr};
CMemoryClipboard* gDefaultBackend = nullptr;  // guarded by defaultMutex()

// Never destroyed: releaseClipboardBackend runs among the unload steps,
// after the static objects of default priority are gone.
CMutex& defaultMutex() {
    alignas(CMutex) static unsigned char storage[sizeof(CMutex)];
    // Placement new in aligned static storage means the destructor never runs.
    static CMutex* mutex = ::new (storage) CMutex;
    return *mutex;
}

}  // namespace

CClipboardBackend* getClipboardBackend() {
    // This is a fast path without the lock. The acquire pairs with the release store in
    // setClipboardBackend, so the installed back end's setup is visible.
    if (CClipboardBackend* installed = gInstalledBackend.load(std::memory_order_acquire))
        return installed;
    CScopedLock<CMutex> lock(defaultMutex());
    if (!gDefaultBackend) gDefaultBackend = new CMemoryClipboard;
    return gDefaultBackend;
}

void setClipboardBackend(CClipboardBackend* backend) {
    gInstalledBackend.store(backend, std::memory_order_release);
}

void releaseClipboardBackend() {
    CScopedLock<CMutex> lock(defaultMutex());
    // Only the default is freed and an installed back end is left alone. A later
    // getClipboardBackend call would create a fresh default.
    delete gDefaultBackend;
    gDefaultBackend = nullptr;
}
