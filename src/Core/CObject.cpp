/*
 * Builds and tears down a tree of named objects. Each child is kept in its parent's child list and
 * in a name index keyed by base name and '#' index, and its full-name attribute is derived from
 * the parent's. Creation goes through the class registry, which supplies each object's attribute
 * and event handler tables. Passes (init, initAttrs, initChilds) advance mState and apply template
 * and preset attributes. Attribute handlers either run at once or are queued and run later by
 * flushPendingAttrs.
 */
#include "Core/CObject.h"

#include <cstring>

#include "Core/CLog.h"
#include "Core/CObjectTree.h"

// Templates are looked up here after the whole ancestor chain; while no shared object exists,
// initChilds makes objects read-only.
CObject* CObject::sSharedObject = nullptr;

// ---------------------------------------------------------------------------
// Construction and destruction
// ---------------------------------------------------------------------------

CObject::~CObject() {
    // A root takes its tree record with it.
    if (!mParent && mTree) {
        // Children copy the root's tree pointer in linkAsChildOf, so only the object without a
        // parent deletes the tree.
        delete mTree;
        mTree = nullptr;
    }
    mSchemesUsed.clear();
    mSchemeUsers.clear();
    mTemplates.clear();
    mListening.clear();
    mChildNames.clear();
    releaseTemplateRecord();
    mChildren.release();
    mAttributes.clear();
}

void CObject::destroy(CObject* object) {
    if (!object) return;
    // Listener and scheme links go first, so the objects on the other side drop their entries for
    // this object before it is deleted.
    object->releaseLinks();

    // Destroying a child detaches it from object, so work on a copy.
    const int n = object->mChildren.count();
    // Up to 8 children are copied onto the stack; more take a pool block, for example 20 children
    // take 160 bytes on a 64-bit build.
    CObject* stackCopy[8];
    CObject** copy = n <= 8 ? stackCopy : static_cast<CObject**>(memAlloc(std::size_t(n) * sizeof(CObject*)));
    if (n > 0) std::memcpy(copy, object->mChildren.data(), std::size_t(n) * sizeof(CObject*));
    // Children are destroyed last to first, each recursively. Each one removes itself from
    // object->mChildren through detachFromParent, while the copy stays valid throughout.
    for (int i = n - 1; i >= 0; --i) destroy(copy[i]);
    if (copy != stackCopy) memFree(copy);

    // The object then leaves its own parent's child list and name index, so the parent keeps no
    // pointer to it.
    object->detachFromParent();
    delete object;
}

// ---------------------------------------------------------------------------
// Linking and naming
// ---------------------------------------------------------------------------

void CObject::initRootLinks(CObjectTree* tree) {
    // A root is its own mRoot and has the plain class's handler tables. It takes a serial from the
    // tree when there is one, and kNoSerial otherwise.
    CClassInfo& plain = CClassRegistry::plainClassInfo();
    mParent = nullptr;
    mRoot = this;
    mClassAttrs = &plain.attrs;
    mClassEvents = &plain.events;
    mPendingHandlers = nullptr;
    mPresetAttrs = nullptr;
    mTemplateSource = nullptr;
    mTree = tree;
    mSerial = tree ? tree->takeSerial() : kNoSerial;
}

void CObject::setTree(CObjectTree* tree) {
    mTree = tree;
    mSerial = tree ? tree->takeSerial() : kNoSerial;
}

std::int32_t CObject::getTreeId() const { return mTree ? static_cast<std::int32_t>(mTree->getId()) : 0; }

CError* CObject::addChild(CObject** out, const CString& tag, const CString& name, bool fromTemplate) {
    // Objects frozen by initChilds refuse any new child.
    if (mReadOnly)
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CObject_addChild_ReadOnly Error adding child to read-only object.");

    // A run-time template of that name supplies the class.
    CObject* holder = fromTemplate ? findTemplateHolder(tag) : nullptr;
    // With a template holder, the child's class comes from the template's class tag rather than
    // the requested one. The holder becomes the child's template source, whose attributes and
    // children init and initAttrs build.
    const CString effectiveTag = holder ? holder->getTemplateClassTag() : tag;

    CObject* child;
    // A registered tag creates that class's instance with its handler tables. An unknown tag falls
    // back to a plain CObject with the plain tables and logs the creation.
    if (const CCreatorEntry* entry = CClassRegistry::findCreator(effectiveTag)) {
        child = entry->creator();
        child->mClassAttrs = &entry->info->attrs;
        child->mClassEvents = &entry->info->events;
    } else {
        child = CObject::create();
        CClassInfo& plain = CClassRegistry::plainClassInfo();
        child->mClassAttrs = &plain.attrs;
        child->mClassEvents = &plain.events;
        // Template holders and text content are plain objects by design.
        if (!effectiveTag.equals("template") && !effectiveTag.equals("content")) {
            CString narrowName, narrowTag;
            CString::toNarrow(narrowName, name);
            CString::toNarrow(narrowTag, effectiveTag);
            logFormat(getFullName(), "Creating CObject '%s' (tag '%s')", narrowName.cText(), narrowTag.cText());
        }
    }
    child->mPendingHandlers = nullptr;
    child->linkAsChildOf(this, effectiveTag, holder);
    *out = child;

    fileChildName(child, name);
    mChildren.add(child);

    // The child is already linked, named and listed when the hook runs. A failing hook returns the
    // error but leaves the child attached, with *out set.
    if (CError* error = onAddChild(child)) return TRV_FRAME_CTX(error, getFullName());
    return nullptr;
}

void CObject::linkAsChildOf(CObject* parent, const CString& tag, CObject* templateSource) {
    mParent = parent;
    mTree = parent->mTree;
    mSerial = mTree ? mTree->takeSerial() : kNoSerial;
    mRoot = parent->mRoot;
    mTag = tag;
    mTemplateSource = templateSource;
    mPresetAttrs = nullptr;
}

void CObject::splitName(const CString& name, CString& base, std::int32_t& index) {
    // 'osc#3' gives base 'osc' and index 3; a name without '#' gives index 0.
    const int hash = name.findChar('#');
    if (hash < 0) {
        base = name;
        index = 0;
        return;
    }
    CString::substring(base, name, 0, hash);
    index = name.substring(hash + 1).toInt(0);
}

void CObject::fileChildName(CObject* child, const CString& name) {
    CString base;
    std::int32_t index = 0;
    splitName(name, base, index);

    // Each base name maps to a map from index to child, and last() gives its largest index.
    CMap<std::int32_t, CObject*>& indices = mChildNames.findOrInsert(base)->value;
    // On a clash the child goes past the largest index: with 'osc', 'osc#1' and 'osc#4' filed,
    // another 'osc' becomes 'osc#5'. At INT32_MAX the smallest free index from 0 is taken instead.
    if (indices.contains(index)) {
        const std::int32_t largest = indices.last()->key;
        if (largest < INT32_MAX) {
            index = largest + 1;
        } else {
            // No index above the largest: take the lowest free one from 0.
            index = 0;
            while (indices.contains(index)) ++index;
        }
    }
    indices.findOrInsert(index)->value = child;

    // Index 0 is written without a suffix, so a requested 'osc#0' is filed and named 'osc'.
    CString segment = base;
    if (index != 0) {
        segment.append("#");
        segment.append(CString::fromInt(index));
    }
    const CString& parentName = getFullName();
    // A parent without a full name gives the child just its segment; otherwise the child's name is
    // parent name, dot, segment, for example 'synth.osc#5'.
    if (parentName.isEmpty()) {
        child->mAttributes.getOrCreate("full-name")->value.setFromText(segment);
    } else {
        CString fullName = parentName;
        fullName.append(".");
        fullName.append(segment);
        child->mAttributes.getOrCreate("full-name")->value.setFromText(fullName);
    }
}

CObject* CObject::findChildByIndex(const CString& base, std::int32_t index) const {
    const CMap<std::int32_t, CObject*>* indices = mChildNames.findValue(base);
    if (!indices) return nullptr;
    CObject* const* child = indices->findValue(index);
    return child ? *child : nullptr;
}

CObject* CObject::findTemplateHolder(const CString& name) const {
    // The search starts at this object, so nearer templates shadow those of ancestors. The shared
    // object is consulted last.
    for (const CObject* object = this; object; object = object->mParent) {
        if (object->mTemplates.isEmpty()) continue;
        if (CObject** holder = object->mTemplates.findValue(name)) return *holder;
    }
    if (sSharedObject)
        if (CObject** holder = sSharedObject->mTemplates.findValue(name)) return *holder;
    return nullptr;
}

const CString& CObject::getFullName() const {
    const CAttrMap::Node* node = mAttributes.findName("full-name");
    return node ? node->value.getText() : CString::emptyString;
}

CString CObject::getName() const {
    const CString& fullName = getFullName();
    // The name is the last dot-separated segment of full-name, index suffix included, so
    // 'synth.osc#5' gives 'osc#5'.
    const int dot = fullName.findLast(".");
    return dot < 0 ? fullName : fullName.substring(dot + 1);
}

// ---------------------------------------------------------------------------
// Passes
// ---------------------------------------------------------------------------

CError* CObject::init() {
    // A templated child first gets the template's attribute values.
    if (mTemplateSource) TRV_CHECK_CTX(buildTemplateAttrs(), getFullName());
    // The preset values are applied after the template's, so they win.
    if (mPresetAttrs) TRV_CHECK_CTX(setAttributes(*mPresetAttrs, false), getFullName());
    mState = kStateInit;
    return nullptr;
}

CError* CObject::initAttrs() {
    // Handlers queued while attributes were set run here. Template children are built only after
    // the state has reached kStateInitAttrs.
    TRV_CHECK_CTX(flushPendingAttrs(), getFullName());
    mState = kStateInitAttrs;
    if (mTemplateSource) TRV_CHECK_CTX(buildTemplateChilds(), getFullName());
    return nullptr;
}

CError* CObject::initChilds() {
    // Objects built while no shared object exists are frozen.
    mReadOnly = sSharedObject ? 0 : 1;
    mState = kStateInitChilds;
    return nullptr;
}

// The default hook does nothing; an error from an override makes addChild fail.
CError* CObject::onAddChild(CObject*) { return nullptr; }

// ---------------------------------------------------------------------------
// Removal and links
// ---------------------------------------------------------------------------

void CObject::removeChild(CObject* child) {
    // A child missing from the list still has its name filing cleaned up below.
    const int position = mChildren.indexOf(child);
    if (position >= 0) mChildren.remove(position);

    // The name comes from the child's full-name, which carries the final index chosen by
    // fileChildName, so it finds the exact filing.
    const CString name = child->getName();
    CString base;
    std::int32_t index = 0;
    splitName(name, base, index);
    auto* entry = mChildNames.find(base);
    if (!entry) return;
    // Only the child's own filing goes; another child under that name stays.
    if (CObject** filed = entry->value.findValue(index); filed && *filed == child) entry->value.erase(index);
    // An emptied base entry is dropped, so mChildNames holds only names in use.
    if (entry->value.isEmpty()) mChildNames.eraseNode(entry);

    // A template entry under this name goes only when it points to this very child.
    if (child->mTemplateRecord) {
        if (CObject** holder = mTemplates.findValue(name); holder && *holder == child) mTemplates.erase(name);
    }
}

void CObject::detachFromParent() {
    if (mParent) mParent->removeChild(this);
}

void CObject::releaseLinks() {
    unlistenAll();
    // Scheme links are two-way: each partner's reverse entry is erased here, and this object's own
    // maps are cleared in the destructor.
    for (auto& scheme : mSchemesUsed) scheme.key->mSchemeUsers.erase(this);
    for (auto& user : mSchemeUsers) user.key->mSchemesUsed.erase(this);
}

CError* CObject::onReleaseChildBridged(CAttrMap& args) {
    const CAttrValue* sender = args.findAttr("sender");
    const CString& path = sender ? sender->getText() : CString::emptyString;
    // A missing or empty sender, or a path that finds nothing, is ignored without an error.
    if (path.isEmpty()) return nullptr;
    CObject* target = findObject(path);
    if (!target) return nullptr;
    // Never this object or one of its ancestors: the handler runs on it.
    for (CObject* o = this; o; o = o->mParent)
        if (o == target) return nullptr;
    // The target goes with its whole subtree and leaves its parent's child list and name index.
    destroy(target);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Class registry
// ---------------------------------------------------------------------------

CError* CObject::registerCreator(const CString& tag, CObjectCreator creator, CClassInfo* info) {
    // A tag can be registered only once; a second attempt returns an error naming the tag.
    if (!CClassRegistry::insertCreator(tag, creator, info))
        return TRV_ERROR("@trvstr_CObject_registerCreator Creator for '%1' has already been registered.", tag);
    return nullptr;
}

// The given class info gets the event bound to the static bridge, which forwards to the virtual
// onReleaseChildBridged.
void CObject::initClassInfo(CClassInfo* info) { info->bindEventArgs("release-child-bridged", &CObject::eventReleaseChildBridged); }

CObject* CObject::create() { return new CObject(); }

CError* CObject::eventReleaseChildBridged(CObject* object, CAttrMap& args) {
    if (CError* error = object->onReleaseChildBridged(args)) return TRV_FRAME(error);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Attribute handler queue
// ---------------------------------------------------------------------------

CError* CObject::runAttrHandler(const CString& name, CAttrValue& value, bool runNow) {
    // The class's handler is looked up once per attribute node.
    if (!value.isHandlerResolved()) value.setResolvedHandler(mClassAttrs ? mClassAttrs->lookup(name) : nullptr);
    // An attribute without a class handler is accepted and nothing runs.
    const CAttrHandler handler = value.cachedHandler();
    if (!handler) return nullptr;
    // Otherwise the value goes on the front of the queue, so the flush runs later-queued values
    // first: setting a and then b runs b, then a.
    if (runNow) {
        if (CError* error = handler(this, value)) return TRV_FRAME_CTX(error, getFullName());
        return nullptr;
    }
    // A value already queued keeps its place and runs once with its latest
    // contents.
    if (!value.isQueued()) {
        value.setNextQueued(mPendingHandlers);
        mPendingHandlers = &value;
        value.setQueued(true);
    }
    return nullptr;
}

CError* CObject::flushPendingAttrs() {
    // A read-only object runs nothing and keeps its queue as it is.
    if (mReadOnly) return nullptr;
    CAttrValue* value = mPendingHandlers;
    // The queue is detached first, so a value queued by a running handler lands on a fresh queue
    // that this flush does not run.
    mPendingHandlers = nullptr;
    while (value) {
        // The link is read and the mark cleared before the handler runs, so the handler can queue
        // the same value again.
        CAttrValue* next = value->nextQueued();
        value->setNextQueued(nullptr);
        value->setQueued(false);
        // Only values with a resolved handler are ever queued, so cachedHandler() is non-null
        // here.
        if (CError* error = value->cachedHandler()(this, *value)) {
            // The values after the failing one are dropped from the queue;
            // they lose their mark so that a later set queues them again.
            for (CAttrValue* rest = next; rest;) {
                CAttrValue* following = rest->nextQueued();
                rest->setNextQueued(nullptr);
                rest->setQueued(false);
                rest = following;
            }
            return TRV_FRAME_CTX(error, getFullName());
        }
        value = next;
    }
    return nullptr;
}
