/*
 * Implements the host objects declared in VST3Host.h: UTF-16/UTF-8 conversion, the default bundle
 * lookup, the attribute list, message and application objects a plug-in may ask the host for, a
 * handler that records controller calls, an in-memory IBStream, and module and plug-in lifetimes.
 * VST3Module::load opens the shared object inside a bundle, checks its three entry points, runs
 * ModuleEntry and reads every class of the factory. VST3Plugin::create then builds a component
 * from that factory, finds or creates its controller and wires the host context and handler in.
 * Both undo their steps in reverse order in unload/release, which their destructors also call, so
 * a failed load or create returns null and cleans up.
 */
#include "VST3Host.h"

#include <dlfcn.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vst3host {

using namespace Steinberg;
using namespace Steinberg::Vst;

// ---------------------------------------------------------------------------
// Text helpers
// ---------------------------------------------------------------------------

std::string utf8Of(const char16_t* text, int maxUnits) {
    std::string out;
    if (!text) return out;
    // A negative maxUnits means the text is read up to its terminator; otherwise at most maxUnits
    // units are read, even without a terminator.
    for (int i = 0; (maxUnits < 0 || i < maxUnits) && text[i]; ++i) {
        char32_t c = text[i];
        // A high surrogate joins the next unit only when that unit is a low surrogate inside the
        // limit. For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (c >= 0xD800 && c < 0xDC00 && (maxUnits < 0 || i + 1 < maxUnits) && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        // Standard UTF-8 lengths: 1 byte below 0x80, 2 below 0x800, 3 below 0x10000, else 4.
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string defaultBundlePath() {
    // The environment variable wins when it is set and not empty.
    if (const char* env = std::getenv("ONDALIS_BUNDLE"); env && *env) return env;
    // The build folder's bundle, when the tool runs from a build folder
    // (<build>/tools/<tool> -> <build>/Ondalis.vst3) and the bundle is built.
    char path[4096];
    // readlink does not write a terminator, hence the room left for one and the zero written at
    // path[n].
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        path[n] = 0;
        std::string dir(path);
        dir = dir.substr(0, dir.find_last_of('/'));                      // <build>/tools
        const std::string build = dir.substr(0, dir.find_last_of('/'));  // <build>
        const std::string bundle = build + "/Ondalis.vst3";
        // The build folder's bundle is only chosen when the shared object inside it exists;
        // otherwise the installed location is returned without checking it.
        if (access(VST3Module::libraryPathOf(bundle).c_str(), F_OK) == 0) return bundle;
    }
    // Else the installed one, where scripts/install.sh puts it.
    if (const char* folder = std::getenv("VST3_PATH"); folder && *folder) return std::string(folder) + "/Ondalis.vst3";
    const char* home = std::getenv("HOME");
    // With HOME unset the result is a path relative to the root, "/.vst3/...".
    return std::string(home ? home : "") + "/.vst3/Ondalis.vst3";
}

std::u16string utf16Of(const std::string& text) {
    // A byte that does not start a valid sequence is read as Latin-1.
    std::u16string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        char32_t c = s[i];
        // The lead byte gives the count of continuation bytes: 0xC0–0xDF one, 0xE0–0xEF two,
        // 0xF0–0xF7 three. ASCII, stray continuation bytes and 0xF8 and above get 0 and are taken
        // as Latin-1.
        const int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? (c < 0xF0 ? 2 : 0) : c >= 0xC0 ? 1 : 0;
        // The sequence must fit in the text: for C3 A9 at i = 0 with n = 2, 0 + 1 < 2 holds.
        bool ok = extra > 0 && i + std::size_t(extra) < n;
        // The lead byte keeps 0x3F >> extra bits: 0x1F, 0x0F or 0x07. For C3 A9: 0xC3 & 0x1F =
        // 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        char32_t value = c & (0x3F >> extra);
        for (int k = 1; ok && k <= extra; ++k) {
            if (i + std::size_t(k) >= n || (s[i + k] & 0xC0) != 0x80) ok = false;
            else value = (value << 6) | (s[i + k] & 0x3F);
        }
        if (ok) {
            c = value;
            i += std::size_t(extra) + 1;
        } else {
            // On failure only the lead byte is consumed and kept as its own code point; the
            // following bytes are read again from scratch.
            ++i;
        }
        // Code points above the BMP become a surrogate pair, the reverse of utf8Of.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// HostAttributeList, HostMessage, HostApplication
// ---------------------------------------------------------------------------

HostAttributeList::Entry* HostAttributeList::find(AttrID id) {
    // A null id never matches, so the getters answer kResultFalse for it.
    if (!id) return nullptr;
    for (Entry& e : mEntries)
        if (e.id == id) return &e;
    return nullptr;
}

// Returns the entry for id, appending an empty one when absent. The callers hold mMutex and have
// already refused a null id.
HostAttributeList::Entry& HostAttributeList::entry(AttrID id) {
    if (Entry* e = find(id)) return *e;
    mEntries.push_back(Entry{});
    mEntries.back().id = id;
    return mEntries.back();
}

// Shared by the int and float setters. Setting a value of another kind to an existing id switches
// its kind, so reading the old kind afterwards fails.
template <typename T>
tresult HostAttributeList::setValue(AttrID id, int kind, T Entry::*field, T value) {
    if (!id) return kInvalidArgument;
    std::lock_guard<std::mutex> lock(mMutex);
    Entry& e = entry(id);
    e.kind = kind;
    e.*field = value;
    return kResultOk;
}

template <typename T>
tresult HostAttributeList::getValue(AttrID id, int kind, T Entry::*field, T& value) {
    std::lock_guard<std::mutex> lock(mMutex);
    Entry* e = find(id);
    // A value stored under another kind is not converted: getFloat on an int entry answers
    // kResultFalse.
    if (!e || e->kind != kind) return kResultFalse;
    value = e->*field;
    return kResultOk;
}

// The kinds are 1 int, 2 float, 3 string and 4 binary; each getter accepts only its own.
tresult HostAttributeList::setInt(AttrID id, int64 value) { return setValue(id, 1, &Entry::intValue, value); }

tresult HostAttributeList::getInt(AttrID id, int64& value) { return getValue(id, 1, &Entry::intValue, value); }

tresult HostAttributeList::setFloat(AttrID id, double value) {
    return setValue(id, 2, &Entry::floatValue, value);
}

tresult HostAttributeList::getFloat(AttrID id, double& value) {
    return getValue(id, 2, &Entry::floatValue, value);
}

tresult HostAttributeList::setString(AttrID id, const TChar* string) {
    if (!id) return kInvalidArgument;
    std::lock_guard<std::mutex> lock(mMutex);
    Entry& e = entry(id);
    e.kind = 3;
    // A null string is stored as an empty one, not refused.
    e.text = string ? std::u16string(string) : std::u16string();
    return kResultOk;
}

tresult HostAttributeList::getString(AttrID id, TChar* string, uint32 sizeInBytes) {
    if (!string) return kInvalidArgument;
    std::lock_guard<std::mutex> lock(mMutex);
    Entry* e = find(id);
    // The buffer size is in bytes: 10 bytes give 5 units, so at most 4 characters plus the
    // terminator are copied. Longer text is cut without an error.
    const uint32 units = sizeInBytes / sizeof(TChar);
    if (!e || e->kind != 3 || units == 0) return kResultFalse;
    const std::size_t n = std::min<std::size_t>(e->text.size(), units - 1);
    std::memcpy(string, e->text.data(), n * sizeof(TChar));
    string[n] = 0;
    return kResultOk;
}

tresult HostAttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes) {
    // Null data is accepted only with a size of 0, which stores an empty value.
    if (!id || (!data && sizeInBytes)) return kInvalidArgument;
    std::lock_guard<std::mutex> lock(mMutex);
    Entry& e = entry(id);
    e.kind = 4;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    e.binary.assign(bytes, bytes + sizeInBytes);
    return kResultOk;
}

tresult HostAttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes) {
    std::lock_guard<std::mutex> lock(mMutex);
    Entry* e = find(id);
    if (!e || e->kind != 4) return kResultFalse;
    // The pointer refers to the list's own storage, not a copy.
    data = e->binary.data();
    sizeInBytes = uint32(e->binary.size());
    return kResultOk;
}

// The message holds one reference to its attribute list from creation and drops it in the
// destructor.
HostMessage::HostMessage() : mAttributes(new HostAttributeList) {}

HostMessage::~HostMessage() {
    mAttributes->release();
}

tresult HostApplication::queryInterface(const TUID iid, void** obj) {
    // The run loop is offered only after setRunLoop gave one; the caller receives its own
    // reference. All other interfaces go to the base.
    if (obj && mRunLoop && uidEqual(iid, Linux::IRunLoop::iid)) {
        mRunLoop->addRef();
        *obj = mRunLoop;
        return kResultOk;
    }
    return CountedObject::queryInterface(iid, obj);
}

void HostApplication::setRunLoop(Linux::IRunLoop* loop) {
    // The new loop gets its reference before the old one is released, so setting the same loop
    // again does not free it.
    if (loop) loop->addRef();
    if (mRunLoop) mRunLoop->release();
    mRunLoop = loop;
}

tresult HostApplication::getName(String128 name) {
    if (!name) return kInvalidArgument;
    // String128 holds 128 units: at most 127 are copied, then the terminator.
    const std::size_t n = std::min<std::size_t>(mName.size(), 127);
    std::memcpy(name, mName.data(), n * sizeof(char16_t));
    name[n] = 0;
    return kResultOk;
}

tresult HostApplication::createInstance(TUID cid, TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !iid) return kInvalidArgument;
    FUnknown* made = nullptr;
    // Only messages and attribute lists can be created; any other class id gets kResultFalse.
    if (uidEqual(cid, IMessage::iid)) made = static_cast<IMessage*>(new HostMessage);
    else if (uidEqual(cid, IAttributeList::iid)) made = static_cast<IAttributeList*>(new HostAttributeList);
    if (!made) return kResultFalse;
    const tresult result = made->queryInterface(iid, obj);
    // The reference from new is dropped after the query. When the query failed nothing else holds
    // the object, and the answer becomes kResultFalse.
    made->release();
    return result == kResultOk ? kResultOk : kResultFalse;
}

// ---------------------------------------------------------------------------
// HostComponentHandler
// ---------------------------------------------------------------------------

tresult HostComponentHandler::record(char kind, int64 id, double value) {
    // Calls may arrive from several threads; each is appended under the lock, and calls() returns
    // a copy made under the same lock.
    std::lock_guard<std::mutex> lock(mMutex);
    mCalls.push_back(Call{kind, id, value});
    return kResultOk;
}

std::vector<HostComponentHandler::Call> HostComponentHandler::calls() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCalls;
}

void HostComponentHandler::clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mCalls.clear();
}

// ---------------------------------------------------------------------------
// HostMemoryStream
// ---------------------------------------------------------------------------

tresult HostMemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    if (numBytesRead) *numBytesRead = 0;
    if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
    // Reads stop at the end: with 10 bytes at position 8, a request of 4 gives 2; at or past the
    // end it gives 0 and still kResultOk.
    int64 n = std::min<int64>(numBytes, std::max<int64>(0, int64(mBytes.size()) - mPosition));
    // A readLimit of 0 or more caps every read, so readers get short reads; with readLimit 1 the
    // case above gives 1 byte.
    if (readLimit >= 0) n = std::min<int64>(n, readLimit);
    if (n > 0) std::memcpy(buffer, mBytes.data() + mPosition, std::size_t(n));
    mPosition += n;
    if (numBytesRead) *numBytesRead = int32(n);
    return kResultOk;
}

tresult HostMemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
    if (numBytesWritten) *numBytesWritten = 0;
    if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
    const std::size_t end = std::size_t(mPosition) + std::size_t(numBytes);
    // Writing past the end grows the buffer; when the position lies beyond the old end the gap is
    // zero-filled by resize.
    if (end > mBytes.size()) mBytes.resize(end);
    if (numBytes > 0) std::memcpy(mBytes.data() + mPosition, buffer, std::size_t(numBytes));
    mPosition = int64(end);
    if (numBytesWritten) *numBytesWritten = numBytes;
    return kResultOk;
}

tresult HostMemoryStream::seek(int64 pos, int32 mode, int64* result) {
    // Any mode other than set, current or end gives a base of -1 and is refused.
    int64 base = mode == IBStream::kIBSeekSet ? 0
                 : mode == IBStream::kIBSeekCur ? mPosition
                 : mode == IBStream::kIBSeekEnd ? int64(mBytes.size())
                                                 : -1;
    // A target before the start is refused and the position is kept; a target past the end is
    // allowed and reads there give 0 bytes.
    if (base < 0 || base + pos < 0) return kInvalidArgument;
    mPosition = base + pos;
    if (result) *result = mPosition;
    return kResultOk;
}

tresult HostMemoryStream::tell(int64* pos) {
    if (!pos) return kInvalidArgument;
    *pos = mPosition;
    return kResultOk;
}

tresult HostMemoryStream::getStreamSize(int64& size) {
    size = int64(mBytes.size());
    return kResultOk;
}

tresult HostMemoryStream::setStreamSize(int64 size) {
    if (size < 0) return kInvalidArgument;
    // Changing the size leaves the position alone, so it can end up past the new end.
    mBytes.resize(std::size_t(size));
    return kResultOk;
}

// ---------------------------------------------------------------------------
// VST3Module
// ---------------------------------------------------------------------------

std::string VST3Module::libraryPathOf(const std::string& bundlePath) {
    std::string path = bundlePath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::string suffix = ".vst3";
    if (path.size() <= suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
        return bundlePath;
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string stem = folder.substr(0, folder.size() - suffix.size());
    struct utsname machine;
    const std::string arch = uname(&machine) == 0 ? machine.machine : "x86_64";
    // For "/x/Foo.vst3/" on an x86_64 machine: "/x/Foo.vst3/Contents/x86_64-linux/Foo.so". If
    // uname fails, "x86_64" is assumed.
    return path + "/Contents/" + arch + "-linux/" + stem + ".so";
}

std::unique_ptr<VST3Module> VST3Module::load(const std::string& bundlePath, std::string& error) {
    std::unique_ptr<VST3Module> module(new VST3Module);
    module->mLibraryPath = libraryPathOf(bundlePath);
    // RTLD_NOW resolves every symbol at once, so missing ones fail here and not later in a call;
    // RTLD_LOCAL keeps the plug-in's symbols away from later loads.
    module->mHandle = dlopen(module->mLibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module->mHandle) {
        // The loader's reason names the file itself ("<path>: cannot open
        // shared object file: ..."): the path is said once.
        const char* reason = dlerror();
        std::string why = reason ? reason : "unknown reason";
        // Only a reason starting with exactly "<path>: " is shortened; other reasons are kept
        // whole.
        if (why.rfind(module->mLibraryPath + ": ", 0) == 0) why.erase(0, module->mLibraryPath.size() + 2);
        error = "cannot load " + module->mLibraryPath + ": " + why;
        // Each early return destroys the module, whose unload undoes only the steps that already
        // happened.
        return nullptr;
    }
    module->mGetFactory = reinterpret_cast<GetFactoryProc>(dlsym(module->mHandle, "GetPluginFactory"));
    module->mModuleEntry = reinterpret_cast<ModuleEntryProc>(dlsym(module->mHandle, "ModuleEntry"));
    module->mModuleExit = reinterpret_cast<ModuleExitProc>(dlsym(module->mHandle, "ModuleExit"));
    if (!module->mGetFactory || !module->mModuleEntry || !module->mModuleExit) {
        error = module->mLibraryPath + " lacks GetPluginFactory, ModuleEntry or ModuleExit";
        return nullptr;
    }
    // mEntered is set only after ModuleEntry succeeds, so ModuleExit is never called for a module
    // that was not entered.
    if (!module->mModuleEntry(module->mHandle)) {
        error = "ModuleEntry of " + module->mLibraryPath + " failed";
        return nullptr;
    }
    module->mEntered = true;
    module->mFactory = module->mGetFactory();
    if (!module->mFactory) {
        error = "GetPluginFactory of " + module->mLibraryPath + " returned no factory";
        return nullptr;
    }
    if (!module->readFactory(error)) return nullptr;
    return module;
}

bool VST3Module::readFactory(std::string& error) {
    void* face = nullptr;
    // The newer factory interfaces are optional; when missing, their pointers stay null and only
    // the basic class info is read.
    if (mFactory->queryInterface(IPluginFactory2::iid, &face) == kResultOk) mFactory2 = static_cast<IPluginFactory2*>(face);
    face = nullptr;
    if (mFactory->queryInterface(IPluginFactory3::iid, &face) == kResultOk) mFactory3 = static_cast<IPluginFactory3*>(face);
    if (mFactory->getFactoryInfo(&mFactoryInfo) != kResultOk) {
        error = "getFactoryInfo failed";
        return false;
    }
    const int32 count = mFactory->countClasses();
    for (int32 i = 0; i < count; ++i) {
        ClassInfo entry;
        // The extended records are zeroed so classes without them read as empty rather than as
        // leftover memory.
        std::memset(&entry.info2, 0, sizeof entry.info2);
        std::memset(&entry.infoW, 0, sizeof entry.infoW);
        PClassInfo info;
        // One class that fails to describe itself fails the whole load.
        if (mFactory->getClassInfo(i, &info) != kResultOk) {
            error = "getClassInfo failed for class " + std::to_string(i);
            return false;
        }
        // strnlen bounds the copy, as the fixed fields need not hold a terminator when full.
        entry.name.assign(info.name, strnlen(info.name, sizeof info.name));
        entry.category.assign(info.category, strnlen(info.category, sizeof info.category));
        // The cid goes into info2 too, so entry.info2.cid holds the class id even when
        // getClassInfo2 is not available or fails.
        std::memcpy(entry.info2.cid, info.cid, sizeof info.cid);
        if (mFactory2 && mFactory2->getClassInfo2(i, &entry.info2) == kResultOk) entry.hasInfo2 = true;
        if (mFactory3 && mFactory3->getClassInfoUnicode(i, &entry.infoW) == kResultOk) entry.hasInfoW = true;
        mClasses.push_back(entry);
    }
    return true;
}

const ClassInfo* VST3Module::findClass(const char* category) const {
    for (const ClassInfo& c : mClasses)
        if (c.category == category) return &c;
    return nullptr;
}

uint32 VST3Module::unload() {
    uint32 last = 0;
    // The optional factory interfaces go first so that the base factory's release is the last one
    // and its count is returned.
    if (mFactory3) mFactory3->release();
    if (mFactory2) mFactory2->release();
    mFactory3 = nullptr;
    mFactory2 = nullptr;
    if (mFactory) last = mFactory->release();
    mFactory = nullptr;
    // ModuleExit runs after the factory is released and before the library is closed, as its code
    // would be gone after dlclose.
    if (mEntered && mModuleExit) mModuleExit();
    mEntered = false;
    if (mHandle) dlclose(mHandle);
    // Every field is cleared, so a second call, such as the one from the destructor, does nothing
    // and returns 0.
    mHandle = nullptr;
    return last;
}

VST3Module::~VST3Module() {
    unload();
}

// ---------------------------------------------------------------------------
// VST3Plugin
// ---------------------------------------------------------------------------

std::unique_ptr<VST3Plugin> VST3Plugin::create(VST3Module& module, const char* cid, std::string& error,
                                               IHostApplication* context, HostComponentHandler* handler) {
    if (!module.factory() || !cid) {
        error = "no factory or class id";
        return nullptr;
    }
    std::unique_ptr<VST3Plugin> plugin(new VST3Plugin);
    // A given context gets a reference of its own; without one, a new HostApplication is made,
    // owned by the plug-in.
    if (context) {
        context->addRef();
        plugin->mContext = context;
    } else {
        plugin->mContext = new HostApplication;
    }
    void* face = nullptr;
    if (module.factory()->createInstance(cid, IComponent::iid, &face) != kResultOk || !face) {
        error = "createInstance failed";
        // Failures after this point return null, and the destructor's release undoes the steps
        // already taken.
        return nullptr;
    }
    plugin->mComponent = static_cast<IComponent*>(face);
    if (plugin->mComponent->initialize(plugin->mContext) != kResultOk) {
        error = "initialize failed";
        return nullptr;
    }
    plugin->mInitialized = true;
    face = nullptr;
    if (plugin->mComponent->queryInterface(IAudioProcessor::iid, &face) != kResultOk || !face) {
        error = "the component offers no IAudioProcessor";
        return nullptr;
    }
    plugin->mProcessor = static_cast<IAudioProcessor*>(face);
    face = nullptr;
    // A component that is its own controller is not initialized again and not terminated
    // separately; its own terminate covers both.
    if (plugin->mComponent->queryInterface(IEditController::iid, &face) == kResultOk && face) {
        plugin->mController = static_cast<IEditController*>(face);
        plugin->mSingleComponent = true;
    } else {
        TUID controllerId;
        std::memset(controllerId, 0, sizeof controllerId);
        // Without a controller class or when its creation fails, the plug-in simply has no
        // controller; that is not an error.
        if (plugin->mComponent->getControllerClassId(controllerId) == kResultOk &&
            module.factory()->createInstance(controllerId, IEditController::iid, &face) == kResultOk && face) {
            plugin->mController = static_cast<IEditController*>(face);
            if (plugin->mController->initialize(plugin->mContext) != kResultOk) {
                error = "controller initialize failed";
                return nullptr;
            }
            plugin->mControllerInitialized = true;
        }
    }
    // The handler is referenced and installed only when a controller exists.
    if (plugin->mController && handler) {
        handler->addRef();
        plugin->mHandler = handler;
        plugin->mController->setComponentHandler(handler);
    }
    return plugin;
}

uint32 VST3Plugin::release() {
    uint32 last = 0;
    // Teardown runs in reverse: processing is stopped, the component deactivated and the handler
    // detached before terminate, the controller terminated before the component.
    if (mProcessing && mProcessor) mProcessor->setProcessing(0);
    mProcessing = false;
    if (mActive && mComponent) mComponent->setActive(0);
    mActive = false;
    if (mController && mHandler) mController->setComponentHandler(nullptr);
    if (mControllerInitialized && mController) mController->terminate();
    mControllerInitialized = false;
    if (mInitialized && mComponent) mComponent->terminate();
    mInitialized = false;
    if (mController) mController->release();
    mController = nullptr;
    if (mProcessor) mProcessor->release();
    mProcessor = nullptr;
    // The component's release is the last of its interfaces, so its count is what the method
    // returns.
    if (mComponent) last = mComponent->release();
    mComponent = nullptr;
    if (mHandler) mHandler->release();
    mHandler = nullptr;
    // The context goes last, after everything that was initialized with it is terminated and
    // released.
    if (mContext) mContext->release();
    mContext = nullptr;
    return last;
}

VST3Plugin::~VST3Plugin() {
    release();
}

std::vector<BusDesc> VST3Plugin::buses(MediaType type, BusDirection dir) const {
    std::vector<BusDesc> out;
    if (!mComponent) return out;
    const int32 count = mComponent->getBusCount(type, dir);
    for (int32 i = 0; i < count; ++i) {
        BusDesc bus;
        std::memset(&bus.info, 0, sizeof bus.info);
        // A bus whose info fails is skipped, so positions in the result need not match the
        // plug-in's bus indexes.
        if (mComponent->getBusInfo(type, dir, i, bus.info) != kResultOk) continue;
        bus.name = utf8Of(bus.info.name, 128);
        // Only audio buses have an arrangement; the answer of getBusArrangement is not checked.
        if (type == kAudio && mProcessor) mProcessor->getBusArrangement(dir, i, bus.arrangement);
        out.push_back(bus);
    }
    return out;
}

tresult VST3Plugin::setBusArrangements(std::vector<uint64> inputs, std::vector<uint64> outputs) {
    if (!mProcessor) return kNotInitialized;
    // An empty list is passed as a null pointer with a count of 0.
    return mProcessor->setBusArrangements(inputs.empty() ? nullptr : inputs.data(), int32(inputs.size()),
                                          outputs.empty() ? nullptr : outputs.data(), int32(outputs.size()));
}

tresult VST3Plugin::activateBus(MediaType type, BusDirection dir, int32 index, bool state) {
    if (!mComponent) return kNotInitialized;
    return mComponent->activateBus(type, dir, index, state ? 1 : 0);
}

tresult VST3Plugin::setupProcessing(double sampleRate, int32 maxBlock, int32 sampleSize, int32 mode) {
    if (!mProcessor) return kNotInitialized;
    // ProcessSetup fields in order: process mode, sample size, maximum block, sample rate.
    ProcessSetup setup{mode, sampleSize, maxBlock, sampleRate};
    return mProcessor->setupProcessing(setup);
}

tresult VST3Plugin::setActive(bool state) {
    if (!mComponent) return kNotInitialized;
    const tresult result = mComponent->setActive(state ? 1 : 0);
    // mActive follows only a successful change, so release deactivates only a component that was
    // really activated.
    if (result == kResultOk) mActive = state;
    return result;
}

tresult VST3Plugin::setProcessing(bool state) {
    if (!mProcessor) return kNotInitialized;
    const tresult result = mProcessor->setProcessing(state ? 1 : 0);
    // mProcessing follows the request even when the plug-in refused it, so release may call
    // setProcessing(0) after a refused start.
    mProcessing = state;
    return result;
}

tresult VST3Plugin::getState(std::vector<std::uint8_t>& out) {
    if (!mComponent) return kNotInitialized;
    HostMemoryStream* stream = new HostMemoryStream;
    const tresult result = mComponent->getState(stream);
    // The bytes are copied out whatever the answer, so on failure out may hold a partial state.
    out = stream->bytes();
    stream->release();
    return result;
}

tresult VST3Plugin::setState(const std::vector<std::uint8_t>& bytes) {
    if (!mComponent) return kNotInitialized;
    // The stream reads from its own copy of the bytes, starting at position 0.
    HostMemoryStream* stream = new HostMemoryStream(bytes);
    const tresult result = mComponent->setState(stream);
    stream->release();
    return result;
}

}  // namespace vst3host
