#pragma once

// Pieces that the benchmarks of the editor's classes build their object
// worlds with.

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Core/CAttrMap.h"
#include "Core/CClassInfo.h"
#include "Core/CError.h"
#include "Core/CLog.h"
#include "Core/CObject.h"
#include "Core/CObjectEventBridge.h"
#include "Core/CObjectEventBridgeHandler.h"
#include "Core/CObjectTree.h"
#include "Other/CImageLayer.h"

// Swallows the log while it lives (it is the current console meanwhile).
class QuietLog : public CConsole {
public:
    QuietLog() : mPrevious(setLogConsole(this)) {}
    ~QuietLog() override { setLogConsole(mPrevious); }
    void clear() override {}
    void writeLine(const char*) override {}

private:
    CConsole* mPrevious;
};

// A bridge that accepts every call and drops it: the benchmarks run every
// call on the bridge thread, so nothing is ever posted.
class BenchBridge : public CObjectEventBridge {
public:
    CError* postEvent(CAttrMap&) override { return nullptr; }
};

// A bridge owner whose bridge thread is the thread that makes it.
class BenchBridgeOwner : public CObjectEventBridgeHandler {
    TRV_OBJECT_CLASS(BenchBridgeOwner, CObjectEventBridgeHandler)
public:
    BenchBridgeOwner();
    ~BenchBridgeOwner() override;

private:
    BenchBridge mBridge;
};

// "<base><n>", the name of the n-th object of a kind.
std::string numberedName(const char* base, int n);

// Building the object trees of the benchmarks: errors are dropped (a
// benchmark checks what it needs and skips when it is missing), and a child
// is made from a tag with its attributes as texts, all three passes run.
namespace benchobj {

inline void drop(CError* error) { CError::destroy(error); }

// Logs and drops an error (the benchmark goes on).
inline void run(CError* error) {
    if (!error) return;
    CError::log(error);
    CError::destroy(error);
}

using Attrs = std::vector<std::pair<std::string, std::string>>;

// The new child, all three passes run; an error is logged and gives null.
inline CObject* make(CObject* parent, const char* tag, const std::string& name, const Attrs& attrs) {
    CAttrMap map;
    for (const auto& [key, value] : attrs) map.getOrCreate(key.c_str())->value.setFromText(CString(value.c_str()));
    CObject* made = nullptr;
    run(parent->createChild(&made, CString(tag), CString(name.c_str()), false, nullptr, &map));
    return made;
}

// Registers a creator table once per program; the plain class tables are
// bound before the first.
void registerOnce(const CCreatorTableEntry* creators);

// The start-up steps that views need, once per program (the start time, the
// main run loop, the update registry, the key-target record, view access),
// then registerOnce(creators).
void startViews(const CCreatorTableEntry* creators);

// A fresh shared object from begin() until the scope ends (objects stay
// writable only while one is registered); the previous one comes back then.
class SharedObjectScope {
public:
    SharedObjectScope() = default;
    ~SharedObjectScope();
    SharedObjectScope(const SharedObjectScope&) = delete;
    SharedObjectScope& operator=(const SharedObjectScope&) = delete;
    CObject* begin();

private:
    CObject* mPrevious = nullptr;
    CObject* mShared = nullptr;
};

// A root with a tree of its own, after the steps of the start-up that the
// objects need: the creator table registered (registerOnce) and a shared
// object, made here when none is registered.
inline CObject* newRoot(const CCreatorTableEntry* creators) {
    registerOnce(creators);
    if (!CObject::getSharedObject()) {
        CObject* shared = new CObject();
        shared->initRootLinks(nullptr);
        CObject::setSharedObject(shared);
    }
    CObject* root = new CObject();
    root->initRootLinks(new CObjectTree());
    return root;
}

// The new child, or null when it cannot be made (or without a parent).
inline CObject* create(CObject* parent, const char* tag, const std::string& name,
                       std::initializer_list<std::pair<const char*, const char*>> attrs) {
    if (!parent) return nullptr;
    CAttrMap map;
    for (const auto& [key, value] : attrs) map.getOrCreate(key)->value.setFromText(CString(value));
    CObject* child = nullptr;
    drop(parent->createChild(&child, CString(tag), CString(name.c_str()), false, nullptr, &map));
    return child;
}

// A layer of size x size pixels at scale 2: a value channel and, when soft,
// an anti-aliased ring as coverage.
inline CImageLayer* knobLayer(int slot, int size, bool soft, int variant) {
    auto* layer = ownedCreate<CImageLayer>();
    layer->colorIndex = slot;
    layer->width = layer->height = size;
    layer->scale = 2.0;
    layer->invScale = 0.5;
    layer->fillValue = 200;
    layer->channels = soft ? 2 : 1;
    std::vector<std::uint8_t> pixels(std::size_t(size) * size * std::size_t(layer->channels));
    const double radius = size / 2.0 - 1.0 - variant;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            std::uint8_t* p = pixels.data() + (std::size_t(y) * size + x) * std::size_t(layer->channels);
            p[0] = std::uint8_t(96 + (x * 3 + y) % 128);
            if (!soft) continue;
            const double dx = x + 0.5 - size / 2.0, dy = y + 0.5 - size / 2.0;
            const double inside = radius - std::sqrt(dx * dx + dy * dy);
            p[1] = std::uint8_t(std::lround(std::clamp(inside + 0.5, 0.0, 1.0) * std::clamp(9.5 - inside, 0.0, 1.0) * 255));
        }
    layer->pixelBuffer.assign(pixels.data(), std::uint32_t(pixels.size()));
    return layer;
}

}  // namespace benchobj
