#pragma once

#include <pthread.h>

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CAttrMap.h"
#include "Core/CAttrValue.h"
#include "Core/CCheckedObject.h"
#include "Core/CClassInfo.h"
#include "Core/CError.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Core/CStringMap.h"

class CObjectEventBridge;
class CObjectTree;
class CRunTimeTemplate;

// ---------------------------------------------------------------------------
// Declaring a class of the object model (see docs/ObjectModel.md)
//
//   // CKnob.h
//   class CKnob : public CView {
//       TRV_OBJECT_CLASS(CKnob, CView)
//   public:
//       virtual CError* attrRange(const CAttrValue& value);     // "range"
//       virtual CError* onMousePress();                          // "mouse-press"
//       virtual CError* onPopupResult(CAttrMap& args);           // "popup-result"
//   };
//
//   // CKnob.cpp
//   TRV_CLASS_INFO_BEGIN(CKnob)
//       TRV_BIND_ATTR("range", attrRange);
//       TRV_BIND_EVENT("mouse-press", onMousePress);
//       TRV_BIND_EVENT_ARGS("popup-result", onPopupResult);
//   TRV_CLASS_INFO_END
//
//   // creator table of the product
//   creatorRow<CKnob>("ui:knob"),
// ---------------------------------------------------------------------------

// First line of the class body: the base alias, the creator (Class::create)
// and the class-information function (defined by TRV_CLASS_INFO_BEGIN).
// Leaves the access at private.
#define TRV_OBJECT_CLASS(Class, Base)                           \
public:                                                         \
    using Super = Base;                                         \
    static CObject* create() { return new Class(); }            \
    static void initClassInfo(CClassInfo* info);                \
                                                                \
private:

// The same for a class that is never created by tag (abstract bases).
#define TRV_ABSTRACT_OBJECT_CLASS(Class, Base)                  \
public:                                                         \
    using Super = Base;                                         \
    static void initClassInfo(CClassInfo* info);                \
                                                                \
private:

// Defines Class::initClassInfo: the base's bindings first, then the
// bindings between BEGIN and END, which replace base bindings of equal name.
#define TRV_CLASS_INFO_BEGIN(Class)                             \
    void Class::initClassInfo(CClassInfo* info) {               \
        using ThisClass [[maybe_unused]] = Class;               \
        Super::initClassInfo(info);

#define TRV_CLASS_INFO_END }

// Binds an attribute name to the virtual operation "attr" + CamelCase,
// CError* (const CAttrValue&). An error gets a frame of the binding line.
#define TRV_BIND_ATTR(name, method)                                                   \
    info->bindAttr(name, [](CObject* object, const CAttrValue& value) -> CError* {   \
        if (CError* error = static_cast<ThisClass*>(object)->method(value))           \
            return TRV_FRAME(error);                                                  \
        return nullptr;                                                               \
    })

// Binds an event name to "on" + CamelCase, CError* () (no arguments).
#define TRV_BIND_EVENT(name, method)                                                  \
    info->bindEvent(name, [](CObject* object) -> CError* {                            \
        if (CError* error = static_cast<ThisClass*>(object)->method())                \
            return TRV_FRAME(error);                                                  \
        return nullptr;                                                               \
    })

// Binds an event name to "on" + CamelCase, CError* (CAttrMap& args).
#define TRV_BIND_EVENT_ARGS(name, method)                                             \
    info->bindEventArgs(name, [](CObject* object, CAttrMap& args) -> CError* {        \
        if (CError* error = static_cast<ThisClass*>(object)->method(args))            \
            return TRV_FRAME(error);                                                  \
        return nullptr;                                                               \
    })

// ---------------------------------------------------------------------------
// CObject
// ---------------------------------------------------------------------------

// A node of a tree of named objects: attributes, children (owned), class
// tables, subscriptions, run-time templates and scheme links.
//
// Life of an object: construct (by a creator), link it (addChild or
// initRootLinks), run the three passes init, initAttrs, initChilds (each only
// after the previous one succeeded), and end it with CObject::destroy, which
// releases the links of the whole subtree, destroys it from the last child
// to the first, detaches the object and deletes it. Destructors only free
// memory; links to other objects go in releaseLinks.
class CObject : public CCheckedObject {
public:
    // Build states.
    enum State : std::uint32_t {
        kStateNew = 0,         // constructed
        kStateInit = 1,        // first pass done
        kStateInitAttrs = 2,   // queued attribute handlers have run
        kStateInitChilds = 3,  // third pass done
        kStateBuilt = 4,       // built completely from a data set
    };
    static constexpr std::uint32_t kNoSerial = 0xFFFFFFFFu;

    CObject() = default;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
    ~CObject() override;

    // ---- Passes and tree operations (virtual, in slot order) ----
    // First pass: template attributes and preset attributes (handlers
    // queued); state 1.
    virtual CError* init();
    // Second pass: the queued handlers run; state 2; template children.
    virtual CError* initAttrs();
    // Third pass: read-only unless a shared object is registered; state 3.
    virtual CError* initChilds();
    // A child has just been linked.
    virtual CError* onAddChild(CObject* child);
    // Unfiles a child (array, name, template); the child's parent pointer
    // stays.
    virtual void removeChild(CObject* child);
    // Drops every link to other objects: subscriptions, scheme links.
    virtual void releaseLinks();
    // removeChild on the parent, when there is one.
    virtual void detachFromParent();
    // A scheme this object uses changed one of its attributes.
    virtual CError* onSchemeAttrChanged(CObject* scheme, const CString& attrName, const CAttrValue& value);
    // Handler of "release-child-bridged": destroys the object named by the
    // argument "sender".
    virtual CError* onReleaseChildBridged(CAttrMap& args);

    // ---- Creating and destroying ----
    // Creates a child of class tag (or of the run-time template tag when
    // fromTemplate), links it and names it (see CObject.cpp for the naming
    // rules). The child is not initialised. out receives it on success and
    // when only onAddChild failed.
    CError* addChild(CObject** out, const CString& tag, const CString& name, bool fromTemplate);
    // Makes a freshly constructed object a root of tree (null: no tree, as
    // in the shared tree).
    void initRootLinks(CObjectTree* tree);
    // Sets the tree only and takes a serial from it.
    void setTree(CObjectTree* tree);
    // Id of the object's tree record; only for objects of a tree.
    std::int32_t getTreeId() const;
    // Destroys object with its subtree (null is ignored).
    static void destroy(CObject* object);
    // Has the parent destroy this object later on its event-bridge thread.
    void releaseBridged();

    // ---- Class registry ----
    static CError* registerCreator(const CString& tag, CObjectCreator creator, CClassInfo* info);
    // Plain CObject: binds "release-child-bridged".
    static void initClassInfo(CClassInfo* info);
    static CObject* create();
    // Trampoline of "release-child-bridged".
    static CError* eventReleaseChildBridged(CObject* object, CAttrMap& args);

    // ---- The shared object (root of the shared tree) ----
    static CObject* getSharedObject() { return sSharedObject; }
    static void setSharedObject(CObject* object) { sSharedObject = object; }

    // ---- Names ----
    // The "full-name" attribute as text; empty for a root.
    const CString& getFullName() const;
    // The text after the last "." of the full name.
    CString getName() const;
    // Splits a child name at its first "#" into base name and index (the
    // text after "#" read as a number, 0 when it is none).
    static void splitName(const CString& name, CString& base, std::int32_t& index);
    // The child filed under base name and index, or null.
    CObject* findChildByIndex(const CString& base, std::int32_t index) const;

    // ---- Attribute handler queue (the second pass runs it) ----
    // Runs or queues the class's handler of a changed attribute value.
    CError* runAttrHandler(const CString& name, CAttrValue& value, bool runNow);
    // Runs the queued handlers, the most recently queued first.
    CError* flushPendingAttrs();

    // ---- Fields read by other units ----
    CObject* getParent() const { return mParent; }
    CObject* getRoot() const { return mRoot; }
    CObjectTree* getTree() const { return mTree; }
    std::uint32_t getSerial() const { return mSerial; }
    const CString& getTag() const { return mTag; }
    const CArray<CObject*>& getChildren() const { return mChildren; }
    int getChildCount() const { return mChildren.count(); }
    CObject* getChild(int i) const { return mChildren[i]; }
    std::uint32_t getState() const { return mState; }
    void setState(std::uint32_t state) { mState = state; }
    bool isReadOnly() const { return mReadOnly != 0; }
    CAttrMap& attributes() { return mAttributes; }
    const CAttrMap& attributes() const { return mAttributes; }
    CAttrHandlerMap* getClassAttrTable() const { return mClassAttrs; }
    CEventHandlerMap* getClassEventTable() const { return mClassEvents; }
    CObject* getTemplateSource() const { return mTemplateSource; }
    CAttrMap* getPresetAttrs() const { return mPresetAttrs; }
    void setPresetAttrs(CAttrMap* preset) { mPresetAttrs = preset; }

    // ---- Operations other units of the object model complete ----
    // Applies every entry of a map (attribute setting; until it exists the
    // map is not applied).
    CError* setAttributes(CAttrMap& map, bool flush);
    // The object a path names from this object, or null (paths; until they
    // exist nothing is found).
    CObject* findObject(const CString& path);
    // Removes every subscription of this object (events).
    void unlistenAll();

protected:
    // Run-time templates: the first pass builds the attributes of the
    // template source's stored node, the second its children; a holder
    // knows the class tag of its template and owns its record.
    CError* buildTemplateAttrs();
    CError* buildTemplateChilds();
    const CString& getTemplateClassTag() const;
    void releaseTemplateRecord();

    // Fields in record order.
    CAttrHandlerMap* mClassAttrs = nullptr;
    CAttrMap mAttributes;
    CAttrValue* mPendingHandlers = nullptr;
    CArray<CObject*> mChildren;  // 8 pointers inline
    CObjectEventBridge* mEventBridge = nullptr;
    CEventHandlerMap* mClassEvents = nullptr;
    std::uint32_t mState = kStateNew;
    std::uint8_t mReadOnly = 0;
    CRunTimeTemplate* mTemplateRecord = nullptr;  // owned
    CAttrMap* mPresetAttrs = nullptr;             // not owned
    CObject* mTemplateSource = nullptr;
    CMap<CString, CMap<std::int32_t, CObject*>> mChildNames;  // base name -> index -> child
    CMap<CString, CEventHandlerMap> mListening;                // target -> event -> handler
    CObjectTree* mTree = nullptr;
    CObject* mParent = nullptr;
    CObject* mRoot = nullptr;
    std::uint32_t mSerial = kNoSerial;
    CString mTag;
    CMap<CString, CObject*> mTemplates;  // template name -> holder child
    pthread_t mBridgeThread{};
    std::uint8_t mInheritBridge = 1;
    CMap<CObject*, CStringMap> mSchemeUsers;   // user -> attribute mapping
    CMap<CObject*, std::uint32_t> mSchemesUsed;  // scheme -> 0

private:
    void linkAsChildOf(CObject* parent, const CString& tag, CObject* templateSource);
    void fileChildName(CObject* child, const CString& name);
    CObject* findTemplateHolder(const CString& name) const;

    static CObject* sSharedObject;
};
