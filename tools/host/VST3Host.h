#pragma once

// A small VST 3 host: loads a bundle, reads its factory, creates and
// initialises a plug-in with a host context of its own, and exchanges calls
// with it through the plug-in's interfaces (so every call goes by vtable slot
// into code built elsewhere). Used by the bundle tests and the command-line
// render host. Plain C++ on the interface declarations of src/Platform/VST3
// (headers only): it links nothing of the framework, so a process that uses
// it holds exactly one copy of the framework, the module's.
//
// Reference rules: every interface pointer a class here keeps is counted and
// released by it; what a getter hands out is borrowed.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/VST3/VST3Controller.h"
#include "Platform/VST3/VST3View.h"

namespace vst3host {

using Steinberg::FIDString;
using Steinberg::FUnknown;
using Steinberg::int32;
using Steinberg::int64;
using Steinberg::IPluginFactory;
using Steinberg::IPluginFactory2;
using Steinberg::IPluginFactory3;
using Steinberg::PClassInfo2;
using Steinberg::PClassInfoW;
using Steinberg::PFactoryInfo;
using Steinberg::tresult;
using Steinberg::TUID;
using Steinberg::uint32;
using Steinberg::uint64;

// A host object that lives on the heap, answers FUnknown and the interfaces
// Is..., starts with one reference (its creator's) and deletes itself when
// the last one is released.
template <class First, class... Rest>
class CountedObject : public First, public Rest... {
public:
    CountedObject() = default;
    CountedObject(const CountedObject&) = delete;
    CountedObject& operator=(const CountedObject&) = delete;
    virtual ~CountedObject() = default;

    tresult queryInterface(const TUID iid, void** obj) override {
        if (!obj) return Steinberg::kInvalidArgument;
        void* found = nullptr;
        if (Steinberg::uidEqual(iid, FUnknown::iid)) found = static_cast<FUnknown*>(static_cast<First*>(this));
        else if (Steinberg::uidEqual(iid, First::iid)) found = static_cast<First*>(this);
        else (void)((Steinberg::uidEqual(iid, Rest::iid) && (found = static_cast<Rest*>(this))) || ...);
        *obj = found;
        if (!found) return Steinberg::kNoInterface;
        addRef();
        return Steinberg::kResultOk;
    }
    uint32 addRef() override { return mRefs.fetch_add(1) + 1; }
    uint32 release() override {
        const uint32 count = mRefs.fetch_sub(1) - 1;
        if (count == 0) delete this;
        return count;
    }
    uint32 refCount() const { return mRefs.load(); }

private:
    std::atomic<uint32> mRefs{1};
};

// ---- Host objects ----

// The attribute list of host messages and of the channel context.
class HostAttributeList : public CountedObject<Steinberg::Vst::IAttributeList> {
public:
    using AttrID = Steinberg::Vst::AttrID;
    using TChar = Steinberg::TChar;

    tresult setInt(AttrID id, int64 value) override;
    tresult getInt(AttrID id, int64& value) override;
    tresult setFloat(AttrID id, double value) override;
    tresult getFloat(AttrID id, double& value) override;
    tresult setString(AttrID id, const TChar* string) override;
    // Copies at most sizeInBytes / 2 - 1 units and terminates; kResultFalse
    // for a missing key or a buffer without room for one unit.
    tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) override;
    tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) override;
    tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) override;

    // Convenience for callers: a UTF-16 text under id.
    void setText(const char* id, const std::u16string& text) { setString(id, text.c_str()); }

private:
    struct Entry {
        std::string id;
        int kind = 0;  // 1 int, 2 float, 3 string, 4 binary
        int64 intValue = 0;
        double floatValue = 0.;
        std::u16string text;
        std::vector<std::uint8_t> binary;
    };
    Entry* find(AttrID id);
    Entry& entry(AttrID id);
    // The shared shape of the scalar setters and getters: one kind, one field.
    template <typename T>
    tresult setValue(AttrID id, int kind, T Entry::*field, T value);
    template <typename T>
    tresult getValue(AttrID id, int kind, T Entry::*field, T& value);

    std::mutex mMutex;
    std::vector<Entry> mEntries;
};

class HostMessage : public CountedObject<Steinberg::Vst::IMessage> {
public:
    HostMessage();
    ~HostMessage() override;
    FIDString getMessageID() override { return mId.c_str(); }
    void setMessageID(FIDString id) override { mId = id ? id : ""; }
    Steinberg::Vst::IAttributeList* getAttributes() override { return mAttributes; }

private:
    std::string mId;
    HostAttributeList* mAttributes;
};

// The context passed to initialize: the host's name, and messages and
// attribute lists on request. With a run loop set it also answers
// Linux::IRunLoop (with that loop), as a Linux host's context may.
class HostApplication : public CountedObject<Steinberg::Vst::IHostApplication> {
public:
    explicit HostApplication(std::u16string name = u"Ondalis Host") : mName(std::move(name)) {}
    ~HostApplication() override { setRunLoop(nullptr); }
    tresult queryInterface(const TUID iid, void** obj) override;
    tresult getName(Steinberg::String128 name) override;
    tresult createInstance(TUID cid, TUID iid, void** obj) override;

    // Kept counted; null: none.
    void setRunLoop(Steinberg::Linux::IRunLoop* loop);

private:
    std::u16string mName;
    Steinberg::Linux::IRunLoop* mRunLoop = nullptr;
};

// The component handler: records every call (any thread).
class HostComponentHandler
    : public CountedObject<Steinberg::Vst::IComponentHandler, Steinberg::Vst::IComponentHandler2,
                           Steinberg::Vst::IUnitHandler> {
public:
    using ParamID = Steinberg::Vst::ParamID;
    using ParamValue = Steinberg::Vst::ParamValue;

    struct Call {
        char kind;  // 'b' beginEdit, 'p' performEdit, 'e' endEdit, 'r' restartComponent,
                    // 'd' setDirty, 'u' notifyUnitSelection, 'l' notifyProgramListChange
        int64 id;     // parameter id, flags, unit id or list id
        double value; // performEdit value, dirty state or program index
    };

    tresult beginEdit(ParamID id) override { return record('b', id, 0.); }
    tresult performEdit(ParamID id, ParamValue value) override { return record('p', id, value); }
    tresult endEdit(ParamID id) override { return record('e', id, 0.); }
    tresult restartComponent(int32 flags) override { return record('r', flags, 0.); }
    tresult setDirty(Steinberg::TBool state) override { return record('d', 0, state); }
    tresult requestOpenEditor(FIDString) override { return Steinberg::kResultFalse; }
    tresult startGroupEdit() override { return Steinberg::kResultOk; }
    tresult finishGroupEdit() override { return Steinberg::kResultOk; }
    tresult notifyUnitSelection(Steinberg::Vst::UnitID unitId) override { return record('u', unitId, 0.); }
    tresult notifyProgramListChange(Steinberg::Vst::ProgramListID listId, int32 programIndex) override {
        return record('l', listId, programIndex);
    }

    std::vector<Call> calls();
    void clear();

private:
    tresult record(char kind, int64 id, double value);

    std::mutex mMutex;
    std::vector<Call> mCalls;
};

// A memory stream with one position for reads and writes. A read past the end
// delivers what is left and reports that count. readLimit (when >= 0) makes
// every read deliver at most that many bytes: a host that returns short reads.
class HostMemoryStream : public CountedObject<Steinberg::IBStream, Steinberg::ISizeableStream> {
public:
    HostMemoryStream() = default;
    explicit HostMemoryStream(std::vector<std::uint8_t> bytes) : mBytes(std::move(bytes)) {}

    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult seek(int64 pos, int32 mode, int64* result) override;
    tresult tell(int64* pos) override;
    tresult getStreamSize(int64& size) override;
    tresult setStreamSize(int64 size) override;

    const std::vector<std::uint8_t>& bytes() const { return mBytes; }
    std::vector<std::uint8_t>& bytes() { return mBytes; }
    int64 position() const { return mPosition; }
    void rewind() { mPosition = 0; }

    int32 readLimit = -1;

private:
    std::vector<std::uint8_t> mBytes;
    int64 mPosition = 0;
};

// ---- Module and factory ----

// One class of the factory as its three information calls answer it.
struct ClassInfo {
    PClassInfo2 info2;
    PClassInfoW infoW;
    bool hasInfo2 = false;
    bool hasInfoW = false;
    std::string name;      // from the 8-bit record
    std::string category;
};

// A loaded bundle: dlopen, ModuleEntry, GetPluginFactory, factory and class
// information. Unloading releases the factory, calls ModuleExit and closes
// the library.
class VST3Module {
public:
    // "X.vst3" folder -> "X.vst3/Contents/x86_64-linux/X.so" (the machine's
    // architecture folder); any other path is taken as the library itself.
    static std::string libraryPathOf(const std::string& bundlePath);

    // Null with a reason in error when any step fails.
    static std::unique_ptr<VST3Module> load(const std::string& bundlePath, std::string& error);
    ~VST3Module();

    // Releases the factory, calls ModuleExit and closes the library. Returns
    // the count that the last factory release reported (0 when the host held
    // the only reference). Harmless when repeated.
    uint32 unload();

    IPluginFactory* factory() const { return mFactory; }
    IPluginFactory2* factory2() const { return mFactory2; }  // null when not offered
    IPluginFactory3* factory3() const { return mFactory3; }  // null when not offered
    const PFactoryInfo& factoryInfo() const { return mFactoryInfo; }
    const std::vector<ClassInfo>& classes() const { return mClasses; }
    // The first class of the category, or null.
    const ClassInfo* findClass(const char* category) const;
    void* handle() const { return mHandle; }
    const std::string& libraryPath() const { return mLibraryPath; }

    // The library's own entry points (for tests that call them again).
    using GetFactoryProc = IPluginFactory* (*)();
    using ModuleEntryProc = bool (*)(void*);
    using ModuleExitProc = bool (*)();
    GetFactoryProc getFactoryProc() const { return mGetFactory; }

private:
    VST3Module() = default;
    bool readFactory(std::string& error);

    void* mHandle = nullptr;
    std::string mLibraryPath;
    GetFactoryProc mGetFactory = nullptr;
    ModuleEntryProc mModuleEntry = nullptr;
    ModuleExitProc mModuleExit = nullptr;
    bool mEntered = false;
    IPluginFactory* mFactory = nullptr;
    IPluginFactory2* mFactory2 = nullptr;
    IPluginFactory3* mFactory3 = nullptr;
    PFactoryInfo mFactoryInfo{};
    std::vector<ClassInfo> mClasses;
};

// ---- Plug-in instance ----

// One bus as getBusInfo reports it, with its current arrangement.
struct BusDesc {
    Steinberg::Vst::BusInfo info;
    uint64 arrangement = 0;  // audio buses (getBusArrangement)
    std::string name;        // info.name as UTF-8
};

// One plug-in instance: created through its IComponent id, initialised with
// a host context, its audio processor and edit controller queried, the
// component handler set. Destruction (or release()) undoes all of it:
// processing stopped, handler dropped, terminate, every interface released.
class VST3Plugin {
public:
    using IComponent = Steinberg::Vst::IComponent;
    using IAudioProcessor = Steinberg::Vst::IAudioProcessor;
    using IEditController = Steinberg::Vst::IEditController;

    // Creates the class cid of the module's factory and initialises it with
    // context (counted while the instance lives; null: a HostApplication of
    // the plug-in's own). handler (may be null) is given to the controller.
    static std::unique_ptr<VST3Plugin> create(VST3Module& module, const char* cid, std::string& error,
                                              Steinberg::Vst::IHostApplication* context = nullptr,
                                              HostComponentHandler* handler = nullptr);
    ~VST3Plugin();

    // Stops processing, drops the handler, terminates and releases every
    // interface. Returns the count of the last release (0: the object is
    // gone). Harmless when repeated.
    uint32 release();

    IComponent* component() const { return mComponent; }
    IAudioProcessor* processor() const { return mProcessor; }
    IEditController* controller() const { return mController; }
    // True when the controller is the component's own object.
    bool singleComponent() const { return mSingleComponent; }

    // ---- Buses ----
    std::vector<BusDesc> buses(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir) const;
    tresult setBusArrangements(std::vector<uint64> inputs, std::vector<uint64> outputs);
    tresult activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir, int32 index, bool state);

    // ---- Processing set-up (the process call itself goes straight to processor()) ----
    tresult setupProcessing(double sampleRate, int32 maxBlock, int32 sampleSize = Steinberg::Vst::kSample32,
                            int32 mode = Steinberg::Vst::kRealtime);
    tresult setActive(bool state);
    tresult setProcessing(bool state);

    // ---- State ----
    // getState into a fresh stream (bytes in out); setState from bytes.
    tresult getState(std::vector<std::uint8_t>& out);
    tresult setState(const std::vector<std::uint8_t>& bytes);

private:
    VST3Plugin() = default;

    Steinberg::Vst::IHostApplication* mContext = nullptr;
    HostComponentHandler* mHandler = nullptr;
    IComponent* mComponent = nullptr;
    IAudioProcessor* mProcessor = nullptr;
    IEditController* mController = nullptr;
    bool mSingleComponent = false;
    bool mInitialized = false;
    bool mControllerInitialized = false;
    bool mActive = false;
    bool mProcessing = false;
};

// The bundle a command-line host uses without --bundle: $ONDALIS_BUNDLE,
// else the build folder's own (<build>/tools/<tool> -> <build>/Ondalis.vst3)
// when it is built there, else the installed one
// (${VST3_PATH:-$HOME/.vst3}/Ondalis.vst3).
std::string defaultBundlePath();

// ---- Text helpers ----
std::string utf8Of(const char16_t* text, int maxUnits = -1);
std::u16string utf16Of(const std::string& text);

}  // namespace vst3host
