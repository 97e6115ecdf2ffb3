/*
 * Implements the plug-in factory. registerClass copies each class's information into an owned
 * entry that holds the 8-bit form and a UTF-16 form built from it. The class-info getters copy
 * from those entries by index, and createInstance finds an entry by id and calls its create
 * function. A process-wide record, guarded by a mutex, remembers the last factory given a host
 * context so acquireSharedHostContext can hand that context out on any thread. The destructor and
 * setHostContext(null) clear the record only when it points at this factory.
 */
#include "Platform/VST3/PluginFactory.h"

#include <cstring>
#include <new>

#include "Core/CMemPool.h"
#include "Core/CMutex.h"
#include "Core/CScopedLock.h"
#include "Platform/VST3/VST3Text.h"

namespace Steinberg {

namespace {

// The factory whose host context instances may fall back on: the last one
// given a context. Guarded by its mutex (made at first use, never freed).
struct SharedContext {
    CMutex mutex;
    PluginFactory* factory = nullptr;
};

SharedContext& sharedContext() {
    // Built on the first call into pool memory and never destroyed, so no destructor of the record
    // or its mutex runs at exit.
    static SharedContext* instance = ::new (memAlloc(sizeof(SharedContext))) SharedContext();
    return *instance;
}

// Terminates a fixed 8-bit field without cutting a UTF-8 sequence.
template <std::size_t N>
void copyField(char8 (&dest)[N], const char8 (&source)[N]) {
    // One byte longer than the field, so a source that fills all N bytes with no terminator still
    // gets one before utf8CopyField fits it into dest.
    char text[N + 1];
    std::memcpy(text, source, N);
    text[N] = 0;
    utf8CopyField(dest, int32(N), text);
}

}  // namespace

PluginFactory::PluginFactory(const PFactoryInfo& info) {
    // Zeroing first leaves every byte after each copied text at zero.
    std::memset(&mFactoryInfo, 0, sizeof mFactoryInfo);
    copyField(mFactoryInfo.vendor, info.vendor);
    copyField(mFactoryInfo.url, info.url);
    copyField(mFactoryInfo.email, info.email);
    mFactoryInfo.flags = info.flags;
}

PluginFactory::~PluginFactory() {
    {
        // The record is cleared under its lock before the context is released, so
        // acquireSharedHostContext cannot read this factory's context after that point.
        CScopedLock<CMutex> lock(sharedContext().mutex);
        if (sharedContext().factory == this) sharedContext().factory = nullptr;
    }
    if (mHostContext) mHostContext->release();
}

tresult PluginFactory::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    if (queryInterfaceAs<IPluginFactory3>(this, iid, obj) || queryInterfaceAs<IPluginFactory2>(this, iid, obj) ||
        queryInterfaceAs<IPluginFactory>(this, iid, obj))
        return kResultOk;
    return FObject::queryInterface(iid, obj);
}

bool PluginFactory::registerClass(const PClassInfo2& info, CreateFunction create, void* context) {
    // Refused before allocating, so a duplicate id or a null create leaves the list unchanged.
    if (!create || findClass(info.cid)) return false;
    ClassEntry* entry = ownedCreate<ClassEntry>();
    if (!entry) return false;
    std::memset(entry, 0, sizeof *entry);
    PClassInfo2& c = entry->info;
    std::memcpy(c.cid, info.cid, sizeof c.cid);
    c.cardinality = info.cardinality;
    copyField(c.category, info.category);
    copyField(c.name, info.name);
    c.classFlags = info.classFlags;
    copyField(c.subCategories, info.subCategories);
    copyField(c.vendor, info.vendor);
    copyField(c.version, info.version);
    copyField(c.sdkVersion, info.sdkVersion);

    PClassInfoW& w = entry->infoW;
    std::memcpy(w.cid, c.cid, sizeof w.cid);
    w.cardinality = c.cardinality;
    // category and subCategories stay 8-bit in PClassInfoW and are copied byte for byte; name,
    // vendor, version and sdkVersion are converted from UTF-8 to UTF-16.
    std::memcpy(w.category, c.category, sizeof w.category);
    utf16FromUtf8(w.name, PClassInfo::kNameSize, c.name);
    w.classFlags = c.classFlags;
    std::memcpy(w.subCategories, c.subCategories, sizeof w.subCategories);
    utf16FromUtf8(w.vendor, PClassInfo2::kVendorSize, c.vendor);
    utf16FromUtf8(w.version, PClassInfo2::kVersionSize, c.version);
    utf16FromUtf8(w.sdkVersion, PClassInfo2::kVersionSize, c.sdkVersion);

    entry->create = create;
    entry->context = context;
    mClasses.addOwned(entry);
    return true;
}

bool PluginFactory::isClassRegistered(const char* cid) const {
    return findClass(cid) != nullptr;
}

const PluginFactory::ClassEntry* PluginFactory::findClass(const char* cid) const {
    if (!cid) return nullptr;
    for (const ClassEntry* entry : mClasses)
        if (uidEqual(entry->info.cid, cid)) return entry;
    return nullptr;
}

tresult PluginFactory::getFactoryInfo(PFactoryInfo* info) {
    if (!info) return kInvalidArgument;
    *info = mFactoryInfo;
    return kResultOk;
}

int32 PluginFactory::countClasses() {
    return mClasses.count();
}

tresult PluginFactory::getClassInfo(int32 index, PClassInfo* info) {
    if (!info || index < 0 || index >= mClasses.count()) return kInvalidArgument;
    const PClassInfo2& c = mClasses.at(index)->info;
    // The older PClassInfo gets only id, cardinality, category and name; everything else stays
    // zero.
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->cid, c.cid, sizeof info->cid);
    info->cardinality = c.cardinality;
    std::memcpy(info->category, c.category, sizeof info->category);
    std::memcpy(info->name, c.name, sizeof info->name);
    return kResultOk;
}

tresult PluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
    if (!info || index < 0 || index >= mClasses.count()) return kInvalidArgument;
    *info = mClasses.at(index)->info;
    return kResultOk;
}

tresult PluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
    if (!info || index < 0 || index >= mClasses.count()) return kInvalidArgument;
    *info = mClasses.at(index)->infoW;
    return kResultOk;
}

tresult PluginFactory::createInstance(FIDString cid, FIDString iid, void** obj) {
    if (!cid || !iid || !obj) return kInvalidArgument;
    *obj = nullptr;
    const ClassEntry* entry = findClass(cid);
    if (!entry) return kNoInterface;
    // Each class receives the context given at registration.
    FUnknown* instance = entry->create(entry->context);
    if (!instance) return kOutOfMemory;
    // The creator's reference is given up: on success the caller holds the
    // one that queryInterface added, on failure the object goes away.
    const tresult result = instance->queryInterface(iid, obj);
    instance->release();
    if (result != kResultOk) {
        *obj = nullptr;
        return kNoInterface;
    }
    return kResultOk;
}

tresult PluginFactory::setHostContext(FUnknown* context) {
    // The new context is counted before the lock, and the old one is released after it, so that
    // release runs outside the mutex.
    if (context) context->addRef();
    FUnknown* old;
    {
        CScopedLock<CMutex> lock(sharedContext().mutex);
        old = mHostContext;
        mHostContext = context;
        // A non-null context makes this factory the shared one; null clears the record only when
        // it still points here, leaving another factory's entry alone.
        if (context)
            sharedContext().factory = this;
        else if (sharedContext().factory == this)
            sharedContext().factory = nullptr;
    }
    if (old) old->release();
    return kResultOk;
}

FUnknown* PluginFactory::acquireSharedHostContext() {
    CScopedLock<CMutex> lock(sharedContext().mutex);
    PluginFactory* factory = sharedContext().factory;
    FUnknown* context = factory ? factory->mHostContext : nullptr;
    // Counted while still under the lock, so setHostContext on that factory cannot drop the
    // context between the read and the addRef; the caller must release it.
    if (context) context->addRef();
    return context;
}

}  // namespace Steinberg
