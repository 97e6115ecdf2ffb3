/*
 * Implements the name-based target reference: every lookup rereads the target name from the owner,
 * finds the object in the owner's tree, type-tests it through the cast callback, and compares
 * address and serial with the remembered target to detect a change. init and listen register the
 * owner's handlers under the resolved path and record them in mListenedEvents, so a later init can
 * move them and reset can remove them. Misses and change reactions surface only in the log, since
 * errors returned by events are logged and destroyed here.
 */
#include "Core/CTarget.h"

#include "Core/CLog.h"

namespace {

// The 8-bit form of a text, for "%s".
CString narrow(const CString& text) {
    CString result;
    CString::toNarrow(result, text);
    return result;
}

// Event handlers return an error chain that nothing here can pass on, so it is logged and
// destroyed; null means the event succeeded.
void logAndDestroy(CError* error) {
    if (!error) return;
    CError::log(error);
    CError::destroy(error);
}

}  // namespace

CTargetBase::~CTargetBase() { reset(); }

CString CTargetBase::getTargetName() const {
    // A missing attribute, or one that does not read as text, gives the empty name, and an empty
    // name makes every lookup find nothing.
    if (!mOwner || mNameAttr.isEmpty()) return mDefaultName;
    const CAttrValue* value = mOwner->attributes().findAttr(mNameAttr);
    if (!value) return CString();
    bool ok = false;
    const CString& text = value->getText(&ok);
    return ok ? text : CString();
}

void CTargetBase::init(CObject* owner, const CString& defaultName, const CString& changeEvent, CObject* eventObject,
                       const CString& nameAttr) {
    mNameAttr = nameAttr;
    mChangeEvent = changeEvent;
    mEventObject = eventObject ? eventObject : owner;
    isRequired = false;
    mTarget = nullptr;
    mTargetObject = nullptr;
    mTargetSerial = 0;
    mDefaultName = defaultName;
    mOwner = owner;

    const CString name = getTargetName();
    mTargetPath = name.isEmpty() ? CString() : owner->resolvePath(name);
    // Each recorded subscription moves: it is removed under the path the owner resolves now for
    // the previously bound name, and added under the new path unless the new name is empty.
    for (auto& subscription : mListenedEvents) {
        if (!mBoundName.isEmpty()) owner->unlistenObject(owner->resolvePath(mBoundName), subscription.key);
        if (!name.isEmpty()) owner->listenObject(mTargetPath, subscription.key, subscription.value);
    }
    mBoundName = name;
    // mTargetObject was just cleared, so only the change event runs here; the next resolve that
    // finds an object sees it as a change and runs the reactions again.
    onTargetChanged();
}

void CTargetBase::listen(const CString& eventName, const CString& handlerName) {
    const CString event = eventName;  // the arguments may live in the map
    mListenedEvents.set(event, handlerName);
    const CString name = getTargetName();
    if (!name.isEmpty() && mOwner) {
        mTargetPath = mOwner->resolvePath(name);
        mOwner->listenObject(mTargetPath, event, handlerName);
    }
    if (event.equals("view-area-update")) mIsViewAreaUpdateListened = true;
}

void CTargetBase::onTargetChanged() {
    if (!mChangeEvent.isEmpty() && mEventObject) logAndDestroy(mEventObject->runEvent(mChangeEvent));
    if (mIsViewAreaUpdateListened && mTargetObject)
        logAndDestroy(mTargetObject->runEvent("request-view-area-updates"));
}

void CTargetBase::logMissing() const {
    logFormat(CString::emptyString, "Target object not found: %s (attr: %s)", narrow(getTargetName()).cText(),
              narrow(mNameAttr).cText());
}

void* CTargetBase::resolveAs(Cast cast) {
    if (!mOwner) {
        if (isRequired) logMissing();
        return nullptr;
    }
    const CString name = getTargetName();
    CObject* found = name.isEmpty() ? nullptr : mOwner->findObject(name);
    void* typed = found ? cast(found) : nullptr;
    if (!typed) found = nullptr;
    // Example: the target is deleted and a new object under the same name gets the freed block;
    // the address equals mTargetObject but the serial differs, so the change reactions run. An
    // object that is not a T counts as none.
    const std::uint32_t serial = found ? found->getSerial() : 0;

    // Stored before the reactions run, so that a lookup made by the change
    // handler sees no further change.
    if (found != mTargetObject || (found && serial != mTargetSerial)) {
        mTargetObject = found;
        mTargetSerial = serial;
        mTarget = typed;
        onTargetChanged();
    }
    if (isRequired && !mTarget) {
        logMissing();
        logFormat(CString::emptyString, "Owner: %s", narrow(mOwner->getFullName()).cText());
    }
    return mTarget;
}

void* CTargetBase::getAs(Cast cast) {
    if (void* target = resolveAs(cast)) return target;
    logLine("NULL pointer usage detected!", true);
    if (mOwner) logFormat(CString::emptyString, "Owner: %s", narrow(mOwner->getFullName()).cText());
    logFormat(CString::emptyString, "ObjectName: %s", narrow(getTargetName()).cText());
    return nullptr;
}

void CTargetBase::reset() {
    if (!mTargetPath.isEmpty()) {
        for (auto& subscription : mListenedEvents)
            if (mOwner) mOwner->unlistenObject(mTargetPath, subscription.key);
        mTargetPath = CString();
    }
    mNameAttr = CString();
    mChangeEvent = CString();
    mEventObject = nullptr;
    isRequired = false;
    mTarget = nullptr;
    mTargetObject = nullptr;
    mTargetSerial = 0;
    mListenedEvents.clear();
    mIsViewAreaUpdateListened = false;
    mDefaultName = CString();
    mOwner = nullptr;
}
