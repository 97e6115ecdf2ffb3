#pragma once

#include <pthread.h>

#include <cstdint>
#include <type_traits>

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
class CCompiledDataSet;
class CInputStream;

// ---------------------------------------------------------------------------
// Declaring a class of the object model (see docs/ObjectModel.md)
//
//   // UI/Controls/CKnob.h
//   class CKnob : public CView, public CUIParamUpdateHandler {
//       TRV_OBJECT_CLASS(CKnob, CView)
//   public:
//       virtual CError* attrElement(const CAttrValue& value);   // "element"
//       virtual CError* onReadoutEnter();                       // "readout-enter"
//       virtual CError* onAdjustValue(CAttrMap& args);          // "adjust-value"
//   };
//
//   // UI/Controls/CKnob.cpp
//   TRV_CLASS_INFO_BEGIN(CKnob)
//       TRV_BIND_ATTR("element", attrElement);
//       TRV_BIND_EVENT_ARGS("adjust-value", onAdjustValue);
//       TRV_BIND_EVENT("readout-enter", onReadoutEnter);
//   TRV_CLASS_INFO_END
//
//   // the editor's control table (UI/EditorCreators.cpp)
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

    // ---- Run-time templates and data sets (CObjectTemplates.cpp,
    //      CObjectDataSet.cpp) ----
    // Creates a child from the run-time template named tag (this object's,
    // an ancestor's or the shared object's) or, when there is none, by class
    // tag, and runs its three passes. requireTemplate: fail with NoTemplate,
    // creating nothing, when no template of that name exists. attrs are set
    // at once (handlers queued), the template's attributes in the first pass
    // and presetAttrs at its end: for one name the preset wins over the
    // template and the template over attrs, and each handler runs once in
    // the second pass. presetAttrs must live until this returns. A child that
    // is not a T is destroyed (InvalidObjectClass); after a failing pass out
    // holds the child, which stays in the tree.
    template <typename T>
    CError* createChild(T** out, const CString& tag, const CString& name, bool requireTemplate,
                        CAttrMap* presetAttrs, CAttrMap* attrs) {
        *out = nullptr;
        CObject* child = nullptr;
        if (CError* error = addChildForCreate(&child, tag, name, requireTemplate)) return error;
        T* typed;
        if constexpr (std::is_same_v<T, CObject>) {
            typed = child;
        } else {
            typed = dynamic_cast<T*>(child);
            if (!typed) return discardChildOfWrongClass(child, tag, name);
        }
        *out = typed;
        return initCreatedChild(child, presetAttrs, attrs);
    }
    // A run-time template of that name exists for object (its own, an
    // ancestor's or the shared object's); object may be null.
    static bool hasRunTimeTemplate(const CObject* object, const CString& name);
    // The record of a template holder, null for every other object.
    CRunTimeTemplate* getTemplateRecord() const { return mTemplateRecord; }

    // Loads the compiled data set of that name (an embedded resource, else a
    // file) into this object: the root's attributes and its children. With
    // runPasses this object's own passes run around its children (state 4);
    // without, only the children are built, for an object already built.
    // Data read from a file is checked before anything is built; damaged
    // data is an error.
    CError* loadXMLData(const CString& name, bool runPasses);
    // Builds the node at position into object and advances position past it
    // (never beyond end): tag and name skipped or not, attributes set
    // (handlers queued; values "" and "false" are not set), the passes when
    // runPasses, the child records each with its full passes. A template
    // node makes object a template holder.
    static CError* buildFromNodes(CObject* object, const std::uint8_t*& position, const std::uint8_t* end,
                                  CCompiledDataSet* dataSet, bool inPlace, bool runPasses, bool skipTagAndName,
                                  bool skipAttributes, bool skipChildren);
    // Reads the string table of a compiled data set from a stream into an
    // own buffer of dataSet.
    static CError* readStringTable(CCompiledDataSet* dataSet, CInputStream& stream);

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

    // ---- Setting attributes (CObjectAttrs.cpp) ----
    // Sets an attribute from text: brace references are expanded, the
    // result is parsed (CAttrValue::setFromText), the class's handler runs
    // (runNow) or is queued for the next flush, and the scheme users are
    // told. A read-only object or an empty name ignores the set. Every set
    // runs the handler, also with an unchanged value. References, innermost
    // (last "{") first, the inserted text scanned again:
    //   "{name}", "{name?text}"   this object's attribute, else the nearest
    //                             ancestor's, else text (default empty)
    //   "{}", "{?text}"           the attribute being set, the same way
    //   "{@name}", "{@/path name}" only that one object's own attribute
    //   "{/path name}", "{/path}" from the object at path and its ancestors
    //   "{*scheme attr}"          a scheme's attribute
    // Reals insert four decimals, pointers nothing. A text that keeps
    // producing references stops after a bounded number of replacements;
    // the rest stays unexpanded and a log line names the attribute.
    CError* setAttribute(const CString& name, const CString& text, bool runNow);
    // The same from a typed value: a string value is expanded and, when a
    // reference was replaced, stored parsed; any other value is copied.
    CError* setAttribute(const CString& name, const CAttrValue& value, bool runNow);
    // Raw forms for text from outside (application data, user-typed names,
    // file names): the same without brace expansion.
    CError* setAttributeRaw(const CString& name, const CString& text, bool runNow);
    CError* setAttributeRaw(const CString& name, const CAttrValue& value, bool runNow);
    CError* setAttributesRaw(CAttrMap& map, bool flush);
    // The text a brace reference stands for (reference: the text inside the
    // braces, attrName: the attribute being set); defaultText when nothing
    // holds the attribute.
    const CString& lookupAttrText(const CString& reference, const CString& attrName, const CString& defaultText,
                                  bool selfOnly);

    // ---- Typed access to the own attributes (no ancestors) ----
    // Missing or not convertible: "", 0, false, 0.0. The text is a
    // reference into the attribute, valid until it is stored again.
    const CString& getAttrStr(const char* name) const;
    const CString& getAttrStr(const CString& name) const;
    std::int32_t getAttrInt(const char* name) const;
    bool getAttrBool(const char* name) const;
    double getAttrDouble(const char* name) const;
    // Typed stores (booleans as 0/1 through setAttrInt; text through
    // setAttribute); handler and scheme users as for setAttribute.
    CError* setAttrInt(const CString& name, std::int32_t value, bool runNow);
    CError* setAttrDouble(const CString& name, double value, bool runNow);
    CError* setAttrPtr(const CString& name, void* value, bool runNow);

    // ---- Paths (CObjectPaths.cpp) ----
    // "a.b" and "/a.b" from the root of this object's tree, ".x" and "."
    // from this object, "^" the parent ("^^x", "^.x"), "shared::x" in the
    // shared tree, "knob#2" / "knob#" the child of index 2 / the highest.
    // The direct child of that name (see above), or null.
    CObject* findChild(const CString& name) const;
    // The absolute dotted name that path denotes from this object; for a
    // missing segment the resolved part, ".", and the rest of the path.
    // Unlike findObject, a "/" anywhere restarts at the root, and an empty
    // path, "/", "shared::" alone, "a.b." and "^" above the root give "".
    CString resolvePath(const CString& path) const;
    // The object at path as a T (a dynamic cast; T may be a second base).
    // Keyed errors: FindError (out untouched), CastError (out null).
    template <typename T>
    CError* findObjectChecked(T** out, const CString& path) {
        CObject* found = findObject(path);
        if (!found) return makeLookupError(kLookupCheckedFind, path, CString::emptyString);
        if constexpr (std::is_same_v<T, CObject>) {
            *out = found;
            return nullptr;
        } else {
            *out = dynamic_cast<T*>(found);
            return *out ? nullptr : makeLookupError(kLookupCheckedCast, path, CString::emptyString);
        }
    }
    // The object named by the text of the own attribute attrName, as a T.
    // Empty or missing: out null, and AttrEmpty when required; else
    // FindError (out untouched) or CastError (out null).
    template <typename T>
    CError* findObjectByAttr(T** out, const CString& attrName, bool required) {
        const CString& path = getAttrStr(attrName);
        if (path.isEmpty()) {
            *out = nullptr;
            return required ? makeLookupError(kLookupByAttrEmpty, path, attrName) : nullptr;
        }
        CObject* found = findObject(path);
        if (!found) return makeLookupError(kLookupByAttrFind, path, attrName);
        if constexpr (std::is_same_v<T, CObject>) {
            *out = found;
            return nullptr;
        } else {
            *out = dynamic_cast<T*>(found);
            return *out ? nullptr : makeLookupError(kLookupByAttrCast, path, attrName);
        }
    }
    // Tests of the full name as text: "ui.main" descends from "ui"; an
    // empty name matches every object.
    bool isDescendantOf(const CString& name) const;
    bool isSelfOrDescendantOf(const CString& name) const;
    // out = the full name of the object path finds, "" when none.
    void findFullName(const CString& path, CString& out);

    // ---- Schemes (completed by run-time templates) ----
    // The text of a "{*scheme attr}" reference; links the scheme.
    const CString& lookupSchemeAttrText(const CString& attrName, const CString& reference);
    // Passes a change of an attribute to the objects using this one as scheme.
    CError* notifySchemeUsers(const CString& attrName, const CAttrValue& value);
    // Attaches this object to a scheme by a text of words: the scheme (as in
    // a reference), then attribute names "a" or pairs "source=target"; the
    // scheme word alone takes every attribute under its own name. The values
    // are set now and follow the scheme's later changes.
    CError* processSchemeAttribute(const CString& text, bool runNow);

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
    // Applies every entry of a map in key order with setAttribute (handlers
    // queued), then flushes the queue when asked (CObjectAttrs.cpp).
    CError* setAttributes(CAttrMap& map, bool flush);
    // The object a path names from this object, or null (CObjectPaths.cpp).
    CObject* findObject(const CString& path);
    // Removes every subscription of this object (CObjectEvents.cpp).
    void unlistenAll();

    // ---- Events (CObjectEvents.cpp; see docs/ObjectModel.md) ----
    // Runs the handler that this object's class binds to eventName, now, on
    // the calling thread; UnknownEvent when the class binds none. Without a
    // map a handler that takes arguments gets an empty one.
    CError* runEvent(const CString& eventName, CAttrMap& args);
    CError* runEvent(const CString& eventName);
    // Delivers an event of this object to its listeners (through the tree's
    // listener registry, under this object's full name). A listener is
    // called at once only on its bridge thread and when not async; all
    // others get the call through their event bridge. Without a tree:
    // nothing. args receives "sender" and "event-name" (and the listener
    // keys of the last bridged listener).
    CError* fireEvent(const CString& eventName, CAttrMap& args, bool async);
    CError* fireEvent(const CString& eventName, bool async);
    // Subscribes handlerName (an event bound in this object's class) to
    // eventName of the object whose full name is targetName. The first
    // subscription per target and event stays; an unbound handler name is
    // logged and ignored.
    void listenObject(const CString& targetName, const CString& eventName, const CString& handlerName);
    void unlistenObject(const CString& targetName, const CString& eventName);
    // The nearest bridge owner from object upward (object itself when its
    // inherit-bridge flag is clear), with its bridge and bridge thread; null
    // when there is none.
    static CObject* findEventBridge(CObject* object, pthread_t* thread, CObjectEventBridge** bridge);
    // Has this object's handlerName run on its bridge thread with args
    // (plus "sender", "listener", "listener-id", "listener-proc"); nothing
    // without a bridge. Any thread.
    void postBridgedEvent(const CString& sender, const CString& handlerName, CAttrMap& args);
    CObjectEventBridge* getEventBridge() const { return mEventBridge; }
    pthread_t getBridgeThread() const { return mBridgeThread; }
    bool inheritsBridge() const { return mInheritBridge != 0; }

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
    // Steps of createChild (CObjectTemplates.cpp).
    CError* addChildForCreate(CObject** out, const CString& tag, const CString& name, bool requireTemplate);
    CError* discardChildOfWrongClass(CObject* child, const CString& tag, const CString& name);
    CError* initCreatedChild(CObject* child, CAttrMap* presetAttrs, CAttrMap* attrs);

    // Stores of setAttrInt, setAttrDouble and setAttrPtr.
    template <typename T> CError* setAttrTyped(const CString& name, T value, bool runNow);
    // The keyed errors of findObjectChecked and findObjectByAttr.
    enum LookupFailure { kLookupCheckedFind, kLookupCheckedCast, kLookupByAttrEmpty, kLookupByAttrFind, kLookupByAttrCast };
    CError* makeLookupError(LookupFailure failure, const CString& path, const CString& attrName);

    static CObject* sSharedObject;
};
