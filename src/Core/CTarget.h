#pragma once

#include <cstdint>
#include <type_traits>

#include "Core/CCheckedObject.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "Core/CStringMap.h"

// A named reference from an owner object to another object of its tree: the
// owner never keeps a pointer to the target, it keeps the target's name
// (one of its own attributes, or a default name) and looks it up at every
// use.
//
//   class CKnob : public CView {
//       CTarget<CValueList> mValueList;
//       CError* initChilds() override {
//           mValueList.init(this, "", "value-list-changed", nullptr, "value-list");
//           mValueList.isRequired = true;
//           mValueList.listen("list-updated", "update-labels");
//           ...
//       }
//       void use() { if (CValueList* list = mValueList.get()) ...; }
//   };
//
// A change of the object found (another object, none any more, or a new one
// under the same name, told apart by address and serial) runs the change
// event on the change-event object. Subscriptions are made under the full
// name of the target name at binding time; they follow a replaced object
// (they are held by name) but move to another name only when init runs
// again. Nothing is returned as an error: misses are logged when the
// reference is required, and get() always logs a null result. One thread
// only (the owner's).
//
// The behaviour lives in the non-template core CTargetBase; CTarget<T> adds
// the type test of the object found (a dynamic cast: a down-cast for a
// CObject subclass, a cross-cast for an interface; none for CObject).
class CTargetBase : public CCheckedObject {
public:
    CTargetBase() = default;
    CTargetBase(const CTargetBase&) = delete;
    CTargetBase& operator=(const CTargetBase&) = delete;
    // reset(): the owner stops listening to the target.
    ~CTargetBase() override;

    // Binds (or binds again): name from the owner's attribute nameAttr, or
    // defaultName when nameAttr is empty; the change event runs on
    // eventObject (null: the owner). Moves every recorded subscription from
    // the previous bound name to the current one, clears isRequired and
    // the remembered target, and runs the change reactions.
    void init(CObject* owner, const CString& defaultName, const CString& changeEvent, CObject* eventObject,
              const CString& nameAttr);
    // Keeps the owner's handler subscribed to an event of the target:
    // recorded for the next init, and subscribed at once when a name is
    // known.
    void listen(const CString& eventName, const CString& handlerName);
    // The current target name: the owner's attribute nameAttr as text ("" when
    // the owner has none), or the default name.
    CString getTargetName() const;
    // Runs the change event, and "request-view-area-updates" on the target
    // when "view-area-update" is listened to; errors are logged.
    void onTargetChanged();
    // Unsubscribes and clears everything but the bound name.
    void reset();

    const CString& getTargetPath() const { return mTargetPath; }
    const CString& getBoundName() const { return mBoundName; }
    CObject* getOwner() const { return mOwner; }

    // Set by the owner after init when the target must exist: a lookup that
    // finds nothing is logged.
    bool isRequired = false;

protected:
    // The typed pointer of an object (as void*), or null when it is not a T.
    using Cast = void* (*)(CObject* object);
    void* resolveAs(Cast cast);
    void* getAs(Cast cast);

private:
    void logMissing() const;

    CString mNameAttr;
    CString mChangeEvent;
    CObject* mEventObject = nullptr;
    CString mTargetPath;  // subscriptions are registered under it
    void* mTarget = nullptr;  // the typed pointer of the remembered target
    CStringMap mListenedEvents;  // event of the target -> handler of the owner
    bool mIsViewAreaUpdateListened = false;
    CString mDefaultName;
    CString mBoundName;  // target name at the last init
    CObject* mOwner = nullptr;
    // Identity of the remembered target: a freed object's block is handed
    // out again first, so a replacement often has the same address.
    CObject* mTargetObject = nullptr;
    std::uint32_t mTargetSerial = 0;
};

template <typename T>
class CTarget : public CTargetBase {
public:
    // Looks the target up now; null when missing or not a T.
    T* resolve() { return static_cast<T*>(resolveAs(&castTo)); }
    // resolve(), and a null result is logged as a misuse.
    T* get() { return static_cast<T*>(getAs(&castTo)); }

private:
    static void* castTo(CObject* object) {
        if constexpr (std::is_same_v<T, CObject>)
            return object;
        else
            return static_cast<void*>(dynamic_cast<T*>(object));
    }
};
