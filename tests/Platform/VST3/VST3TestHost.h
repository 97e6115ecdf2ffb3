#pragma once

// Host-side helpers for the VST 3 layer tests: calls by vtable slot (as a host
// built elsewhere makes them), slot numbers of member pointers, and small
// counted host objects.

#include <cstdint>
#include <cstring>
#include <vector>

#include "Platform/VST3/VST3Controller.h"
#include "Platform/VST3/VST3View.h"

namespace vst3test {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Calls slot `slot` of the interface at iface with iface as the first
// argument: exactly what a C host does. References are passed as pointers.
template <typename R, typename... A>
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
R callSlot(void* iface, int slot, A... args) {
    using Fn = R (*)(void*, A...);
    void** vtable = *static_cast<void***>(iface);
    return reinterpret_cast<Fn>(vtable[slot])(iface, args...);
}

// Vtable slot of a pointer to a virtual member function (Itanium C++ ABI: the
// first word is 1 + the byte offset of the slot); -1 when not virtual.
template <typename M>
long slotOf(M member) {
    static_assert(sizeof(M) == 2 * sizeof(std::uintptr_t));
    std::uintptr_t words[2];
    std::memcpy(words, &member, sizeof words);
    if ((words[0] & 1) == 0) return -1;
    return long((words[0] - 1) / sizeof(void*));
}

// Host-side FUnknown calls through slots 0 to 2.
inline tresult hostQuery(void* iface, const char* iid, void** obj) {
    return callSlot<tresult>(iface, 0, iid, obj);
}
inline uint32 hostAddRef(void* iface) { return callSlot<uint32>(iface, 1); }
inline uint32 hostRelease(void* iface) { return callSlot<uint32>(iface, 2); }
// The current count of a counted object (one addRef and one release).
inline uint32 refCountOf(void* iface) {
    hostAddRef(iface);
    return hostRelease(iface);
}

// A host object on the test's stack answering the interfaces Is...; its count
// starts at 1 (the test's) and it never deletes itself.
template <class First, class... Rest>
class HostObject : public First, public Rest... {
public:
    tresult queryInterface(const TUID iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        void* found = nullptr;
        if (uidEqual(iid, FUnknown::iid)) found = static_cast<FUnknown*>(static_cast<First*>(this));
        else (void)((uidEqual(iid, First::iid) && (found = static_cast<First*>(this))) ||
                    ((uidEqual(iid, Rest::iid) && (found = static_cast<Rest*>(this))) || ...));
        *obj = found;
        if (!found) return kNoInterface;
        ++refs;
        return kResultOk;
    }
    uint32 addRef() override { return ++refs; }
    uint32 release() override { return --refs; }

    uint32 refs = 1;
};

class TestHostApplication : public HostObject<IHostApplication> {
public:
    tresult getName(String128 name) override {
        const char16_t text[] = u"Test Host";
        std::memcpy(name, text, sizeof text);
        return kResultOk;
    }
    tresult createInstance(TUID, TUID, void** obj) override {
        *obj = nullptr;
        return kNotImplemented;
    }
};

class TestComponentHandler : public HostObject<IComponentHandler> {
public:
    struct Call {
        char kind;  // 'b'egin, 'p'erform, 'e'nd, 'r'estart
        ParamID id;
        ParamValue value;
    };
    tresult beginEdit(ParamID id) override { return record('b', id, 0.); }
    tresult performEdit(ParamID id, ParamValue value) override { return record('p', id, value); }
    tresult endEdit(ParamID id) override { return record('e', id, 0.); }
    tresult restartComponent(int32 flags) override { return record('r', ParamID(flags), 0.); }

    std::vector<Call> calls;

private:
    tresult record(char kind, ParamID id, ParamValue value) {
        calls.push_back({kind, id, value});
        return kResultOk;
    }
};

class TestPlugFrame : public HostObject<IPlugFrame> {
public:
    tresult resizeView(IPlugView*, ViewRect*) override { return kResultOk; }
};

// A memory stream with one position for reads and writes.
class TestStream : public HostObject<IBStream> {
public:
    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        int32 n = 0;
        while (n < numBytes && position < int64(bytes.size())) static_cast<char*>(buffer)[n++] = bytes[position++];
        if (numBytesRead) *numBytesRead = n;
        return kResultOk;
    }
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override {
        for (int32 i = 0; i < numBytes; ++i) {
            if (position < int64(bytes.size())) bytes[position] = static_cast<char*>(buffer)[i];
            else bytes.push_back(static_cast<char*>(buffer)[i]);
            ++position;
        }
        if (numBytesWritten) *numBytesWritten = numBytes;
        return kResultOk;
    }
    tresult seek(int64 pos, int32 mode, int64* result) override {
        position = mode == kIBSeekSet ? pos : mode == kIBSeekCur ? position + pos : int64(bytes.size()) + pos;
        if (result) *result = position;
        return kResultOk;
    }
    tresult tell(int64* pos) override {
        *pos = position;
        return kResultOk;
    }

    std::vector<char> bytes;
    int64 position = 0;
};

}  // namespace vst3test
