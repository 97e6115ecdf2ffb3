#pragma once

#include "Core/COwnedArray.h"
#include "Platform/VST3/FObject.h"

namespace Steinberg {

// The plug-in factory handed to the host: the factory information and the
// registered classes with their create functions. It answers all three
// class-information forms consistently; the Unicode form is made from the
// 8-bit one (read as UTF-8).
class PluginFactory : public FObject, public IPluginFactory3 {
public:
    // Makes a new object (reference count 1) and returns one of its
    // interfaces, or null.
    using CreateFunction = FUnknown* (*)(void* context);

    explicit PluginFactory(const PFactoryInfo& info);
    ~PluginFactory() override;

    VST3_CLASS_IDENTITY(PluginFactory, FObject)
    // FUnknown, IPluginFactory, IPluginFactory2, IPluginFactory3.
    tresult queryInterface(const TUID iid, void** obj) override;
    VST3_FORWARD_REFCOUNT(FObject)

    // Adds a class; its texts are cut to their fields and terminated. A null
    // function or an id that is already registered is refused (false).
    bool registerClass(const PClassInfo2& info, CreateFunction create, void* context = nullptr);
    bool isClassRegistered(const char* cid) const;

    // ---- IPluginFactory ----
    tresult getFactoryInfo(PFactoryInfo* info) override;
    int32 countClasses() override;
    tresult getClassInfo(int32 index, PClassInfo* info) override;
    // Creates the class cid and answers its interface iid: kNoInterface (and
    // null) for an unknown class or interface, kOutOfMemory when creation fails.
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override;

    // ---- IPluginFactory2 / IPluginFactory3 ----
    tresult getClassInfo2(int32 index, PClassInfo2* info) override;
    tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override;
    // Keeps one reference to the context (null drops it). The context also
    // becomes the one that acquireSharedHostContext hands out.
    tresult setHostContext(FUnknown* context) override;

    FUnknown* getHostContext() const { return mHostContext; }
    // The host context of the factory that was last given one (a counted
    // reference), or null: what an instance falls back on when its own
    // initialize context offers less. Any thread.
    static FUnknown* acquireSharedHostContext();

private:
    struct ClassEntry {
        PClassInfo2 info;
        PClassInfoW infoW;
        CreateFunction create;
        void* context;
    };

    const ClassEntry* findClass(const char* cid) const;

    PFactoryInfo mFactoryInfo;
    COwnedArray<ClassEntry> mClasses;
    FUnknown* mHostContext = nullptr;
};

}  // namespace Steinberg
