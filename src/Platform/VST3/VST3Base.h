#pragma once

// Basic types, result codes and 16-byte identifiers of the VST 3 binary
// interface on Linux x86-64, with the root interface FUnknown, the plug-in
// base, the host stream and the plug-in factory interfaces.
//
// Binary rules that every declaration here and in the other VST3*.h headers
// follows: an interface is a class of pure virtual methods only (no data, no
// destructor), so an interface object is one vtable pointer and method n sits
// in slot n of the table; a derived interface appends its methods after all
// slots of its base. Methods use the ordinary member-call convention (the
// interface pointer is the hidden first argument). Never add or reorder a
// virtual method in these declarations: hosts call by slot. Structs use
// natural alignment; their sizes and offsets are pinned by static_asserts.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Steinberg {

// ---- Scalar types ----
using int8 = char;  // plain char on this ABI
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;

using tresult = int32;
using TBool = uint8;  // pass 0 or 1
using char8 = char;    // ASCII / UTF-8
using char16 = char16_t;
using TChar = char16;  // UTF-16 code unit
using String128 = TChar[128];  // NUL-terminated; as a parameter the caller provides 128 units
using FIDString = const char8*;
using TUID = char[16];

// ---- Result codes (Linux values; "true" is 0) ----
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;

// ---- 16-byte identifiers ----
// An interface or class id given as four 32-bit words; on Linux each word is
// stored most significant byte first, the words in order.
struct Uid {
    char bytes[16];
    constexpr const char* data() const { return bytes; }
    constexpr operator const char*() const { return bytes; }
};

constexpr Uid makeUid(uint32 w0, uint32 w1, uint32 w2, uint32 w3) {
    Uid uid{};
    const uint32 words[4] = {w0, w1, w2, w3};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            uid.bytes[4 * i + j] = static_cast<char>((words[i] >> (24 - 8 * j)) & 0xFF);
    return uid;
}

// True when the 16 bytes at a and b are equal; a null id equals nothing.
inline bool uidEqual(const char* a, const char* b) {
    return a && b && std::memcmp(a, b, 16) == 0;
}

// ---- FUnknown ----
// Reference counting and interface lookup of every VST 3 object.
class FUnknown {
public:
    // On success stores the adjusted interface pointer with one new reference
    // and returns kResultOk; otherwise stores null and returns kNoInterface.
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;

    static constexpr Uid iid = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
};

// ---- IPluginBase ----
class IPluginBase : public FUnknown {
public:
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;

    static constexpr Uid iid = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
};

// ---- IBStream: byte stream of the host (state) ----
class IBStream : public FUnknown {
public:
    enum IStreamSeekMode : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };

    // A read past the end succeeds with fewer bytes: check numBytesRead.
    // numBytesRead, numBytesWritten and result may be null.
    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* pos) = 0;

    static constexpr Uid iid = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
};

class ISizeableStream : public FUnknown {
public:
    virtual tresult getStreamSize(int64& size) = 0;
    virtual tresult setStreamSize(int64 size) = 0;

    static constexpr Uid iid = makeUid(0x04F9549E, 0xE02F4E6E, 0x87E86A87, 0x47F4E17F);
};

// ---- Factory records ----
struct PFactoryInfo {
    enum FactoryFlags : int32 {
        kNoFlags = 0,
        kClassesDiscardable = 1,
        kLicenseCheck = 2,
        kComponentNonDiscardable = 8,
        kUnicode = 16
    };
    static constexpr int32 kNameSize = 64;
    static constexpr int32 kURLSize = 256;
    static constexpr int32 kEmailSize = 128;

    char8 vendor[kNameSize];
    char8 url[kURLSize];
    char8 email[kEmailSize];
    int32 flags;
};

struct PClassInfo {
    static constexpr int32 kManyInstances = 0x7FFFFFFF;
    static constexpr int32 kCategorySize = 32;
    static constexpr int32 kNameSize = 64;

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
};

struct PClassInfo2 {
    static constexpr int32 kVendorSize = 64;
    static constexpr int32 kVersionSize = 64;
    static constexpr int32 kSubCategoriesSize = 128;

    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    char8 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char8 vendor[kVendorSize];
    char8 version[kVersionSize];
    char8 sdkVersion[kVersionSize];
};

struct PClassInfoW {
    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];  // still 8-bit
    char16 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[PClassInfo2::kSubCategoriesSize];  // still 8-bit
    char16 vendor[PClassInfo2::kVendorSize];
    char16 version[PClassInfo2::kVersionSize];
    char16 sdkVersion[PClassInfo2::kVersionSize];
};

// ---- Factory interfaces ----
class IPluginFactory : public FUnknown {
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 countClasses() = 0;
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
    // New object, one reference to the caller.
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;

    static constexpr Uid iid = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
};

class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;

    static constexpr Uid iid = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;

    static constexpr Uid iid = makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
};

// A separate class (category kPluginCompatibilityClass) that writes a JSON
// list of replaced class ids.
class IPluginCompatibility : public FUnknown {
public:
    virtual tresult getCompatibilityJSON(IBStream* stream) = 0;

    static constexpr Uid iid = makeUid(0x4AFD4B6A, 0x35D7C240, 0xA5C31414, 0xFB7D15E6);
};

// ---- Class categories and flags ----
inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";
inline constexpr const char* kVstComponentControllerClass = "Component Controller Class";
inline constexpr const char* kPluginCompatibilityClass = "Plugin Compatibility Class";

// ---- Layout pins ----
static_assert(sizeof(int8) == 1 && sizeof(TBool) == 1 && sizeof(char16) == 2);
static_assert(sizeof(String128) == 256 && sizeof(TUID) == 16);
static_assert(sizeof(Uid) == 16);
static_assert(sizeof(FUnknown) == 8 && sizeof(IPluginBase) == 8 && sizeof(IBStream) == 8);
static_assert(sizeof(ISizeableStream) == 8 && sizeof(IPluginFactory3) == 8);
static_assert(sizeof(IPluginCompatibility) == 8);

static_assert(sizeof(PFactoryInfo) == 452 && alignof(PFactoryInfo) == 4);
static_assert(offsetof(PFactoryInfo, vendor) == 0 && offsetof(PFactoryInfo, url) == 64);
static_assert(offsetof(PFactoryInfo, email) == 320 && offsetof(PFactoryInfo, flags) == 448);

static_assert(sizeof(PClassInfo) == 116 && alignof(PClassInfo) == 4);
static_assert(offsetof(PClassInfo, cid) == 0 && offsetof(PClassInfo, cardinality) == 16);
static_assert(offsetof(PClassInfo, category) == 20 && offsetof(PClassInfo, name) == 52);

static_assert(sizeof(PClassInfo2) == 440 && alignof(PClassInfo2) == 4);
static_assert(offsetof(PClassInfo2, cid) == 0 && offsetof(PClassInfo2, cardinality) == 16);
static_assert(offsetof(PClassInfo2, category) == 20 && offsetof(PClassInfo2, name) == 52);
static_assert(offsetof(PClassInfo2, classFlags) == 116 && offsetof(PClassInfo2, subCategories) == 120);
static_assert(offsetof(PClassInfo2, vendor) == 248 && offsetof(PClassInfo2, version) == 312);
static_assert(offsetof(PClassInfo2, sdkVersion) == 376);

static_assert(sizeof(PClassInfoW) == 696 && alignof(PClassInfoW) == 4);
static_assert(offsetof(PClassInfoW, cid) == 0 && offsetof(PClassInfoW, cardinality) == 16);
static_assert(offsetof(PClassInfoW, category) == 20 && offsetof(PClassInfoW, name) == 52);
static_assert(offsetof(PClassInfoW, classFlags) == 180 && offsetof(PClassInfoW, subCategories) == 184);
static_assert(offsetof(PClassInfoW, vendor) == 312 && offsetof(PClassInfoW, version) == 440);
static_assert(offsetof(PClassInfoW, sdkVersion) == 568);
static_assert(sizeof(PClassInfoW::name) == 128 && sizeof(PClassInfoW::sdkVersion) == 128);

}  // namespace Steinberg
