#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "Core/CAttrMap.h"
#include "Core/CAttrValue.h"
#include "Core/CCheckedObject.h"
#include "Core/CError.h"
#include "Core/CMap.h"
#include "Core/CString.h"

class CObject;

// ---------------------------------------------------------------------------
// Handlers and class tables
// ---------------------------------------------------------------------------

using CEventHandlerPlain = CError* (*)(CObject* object);
using CEventHandlerArgs = CError* (*)(CObject* object, CAttrMap& args);

// Handler record of an event binding: one of the two handlers, chosen by
// takesArgs.
struct CEventHandler {
    CEventHandlerPlain handler;       // null when takesArgs
    CEventHandlerArgs handlerArgs;    // null unless takesArgs
    std::uint8_t takesArgs;           // 1 selects handlerArgs

    bool isEmpty() const { return !handler && !handlerArgs; }
};

// Attribute name to handler; a new entry holds no handler.
class CAttrHandlerMap : public CMap<CString, CAttrHandler> {
public:
    // The handler slot of the name, created empty when missing.
    CAttrHandler* getOrCreate(const CString& name) { return &findOrInsert(name)->value; }
    // The handler bound to the name, or null.
    CAttrHandler lookup(const CString& name) const {
        CAttrHandler* slot = findValue(name);
        return slot ? *slot : nullptr;
    }
};

// Event name to handler record; a new entry holds an empty record.
class CEventHandlerMap : public CMap<CString, CEventHandler> {
public:
    CEventHandler* getOrCreate(const CString& name) { return &findOrInsert(name)->value; }
    // The record bound to the name, or null.
    const CEventHandler* lookup(const CString& name) const { return findValue(name); }
};

class CClassInfo;
// Fills a class's tables: calls its base's function, then binds its names.
using CClassInfoFunction = void (*)(CClassInfo* info);

// The class information of one registered tag: its attribute table and its
// event table. A class-information function fills a fresh record with its
// base's bindings first and then its own, so a derived binding replaces the
// base's in the derived record only.
class CClassInfo : public CCheckedObject {
public:
    CAttrHandlerMap attrs;
    CEventHandlerMap events;

    // Leaves the tables empty until ensureFilled: fill runs then, once. The
    // registry fills a tag's record at the tag's first look-up, so that the
    // many classes a load of the library registers but never makes (the
    // editor's, in a host's scan) cost nothing.
    void deferFill(CClassInfoFunction fill) {
        mPendingFill = fill;
        mFilled.store(fill == nullptr, std::memory_order_release);
    }
    // From any thread; the first call of a deferred record fills it under a
    // lock, the others wait for that.
    void ensureFilled() {
        if (!mFilled.load(std::memory_order_acquire)) fillPending();
    }

    void bindAttr(const CString& name, CAttrHandler handler) { *attrs.getOrCreate(name) = handler; }
    void bindEvent(const CString& name, CEventHandlerPlain handler) {
        *events.getOrCreate(name) = CEventHandler{handler, nullptr, 0};
    }
    void bindEventArgs(const CString& name, CEventHandlerArgs handler) {
        *events.getOrCreate(name) = CEventHandler{nullptr, handler, 1};
    }
    void clear() {
        attrs.clear();
        events.clear();
    }

private:
    void fillPending();

    CClassInfoFunction mPendingFill = nullptr;
    std::atomic<bool> mFilled{true};
};

// ---------------------------------------------------------------------------
// Creators and the registry
// ---------------------------------------------------------------------------

// Allocates and constructs an object of one class; null when out of memory.
using CObjectCreator = CObject* (*)();

// Registry entry of a tag.
struct CCreatorEntry {
    CObjectCreator creator;
    CClassInfo* info;
};

// A row of a creator table. A table ends with a row whose creator is null
// (TRV_CREATOR_END); registration stops there.
struct CCreatorTableEntry {
    const char* tag;
    CObjectCreator creator;
    CClassInfoFunction initClassInfo;
};

// A row for tag making objects of T with the class information of Info (T
// itself by default, or a base whose tables T shares). T must derive from
// Info, so that Info's handlers may treat every object of the tag as an Info.
template <typename T, typename Info = T>
constexpr CCreatorTableEntry creatorRow(const char* tag) {
    static_assert(std::is_base_of_v<Info, T>, "the class information must be the class's own or a base's");
    return CCreatorTableEntry{tag, &T::create, &Info::initClassInfo};
}
#define TRV_CREATOR_END CCreatorTableEntry{"", nullptr, nullptr}

// The global creator registry (tag to creator and class information), the
// list of class-information records it owns, and the class information of
// plain CObject. Filled once at start-up on the loading thread; afterwards
// only read, from any thread, without locks, but for a tag's record of class
// information, which its first look-up fills (once, under a lock).
class CClassRegistry {
public:
    // Registers every row of a table in order, each with a class-information
    // record of its own (filled at the tag's first findCreator), until the
    // first row without a creator. The first
    // failure (a duplicate tag) is returned at once with a frame; later rows
    // stay unregistered.
    static CError* registerCreators(const CCreatorTableEntry* table);
    // Appends a record with two empty tables to the class-information list.
    static CClassInfo* newClassInfo();
    // Enters tag; false (and nothing changes) when the tag is present.
    // CObject::registerCreator reports the duplicate.
    static bool insertCreator(const CString& tag, CObjectCreator creator, CClassInfo* info);
    // The entry of a tag, its class information filled, or null.
    static const CCreatorEntry* findCreator(const CString& tag);
    // The tables of plain CObject: roots and objects of unknown tags. Empty
    // until the application binds "release-child-bridged" into it
    // (CObject::initClassInfo).
    static CClassInfo& plainClassInfo();
    // Number of registered tags.
    static int creatorCount();
    // Unload: empties the registry and the plain tables and deletes every
    // class-information record. No object may exist any more.
    static void release();
};
