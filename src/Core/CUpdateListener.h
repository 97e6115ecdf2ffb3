#pragma once

#include <atomic>
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CRecursiveMutex.h"

class CUpdateNotifier;
struct CUpdateInfo;

// An observer of one update id of one CUpdateNotifier. Usually a member of
// the object that wants to hear (COwnedUpdateListener<T>), attached with a
// key that the notifier turns into an update id.
//
//   class CMyListener : public COwnedUpdateListener<CMyOwner> {
//   public:
//       using COwnedUpdateListener::COwnedUpdateListener;
//       ~CMyListener() override { detach(); }
//       void onUpdate(const CUpdateInfo* info) override { owner->itemChanged(info); }
//   };
//   mListener.attach(store, key);   // leaves any earlier attachment
//   mListener.detach();             // before the owner's state goes
//
// onUpdate runs on the notifying thread while the notifier is locked. An
// owner detaches its listener before it tears down what onUpdate uses; the
// most derived listener class detaches in its destructor, so that no call
// reaches a half-destroyed listener.
class CUpdateListener : public CCheckedObject {
public:
    CUpdateListener() = default;
    // Detaches when the remembered notifier is still alive.
    ~CUpdateListener() override;
    CUpdateListener(const CUpdateListener&) = delete;
    CUpdateListener& operator=(const CUpdateListener&) = delete;

    virtual void onUpdate(const CUpdateInfo* info) = 0;

    // Leaves the current notifier (when it is still alive), then files this
    // listener in notifier under notifier->getUpdateId(key). A null notifier
    // only detaches (the update id keeps its value); a notifier that is no
    // longer alive is remembered but nothing is filed.
    void attach(CUpdateNotifier* notifier, std::uint64_t key);
    void detach() { attach(nullptr, 0); }

    CUpdateNotifier* getNotifier();
    std::int64_t getUpdateId();

private:
    friend class CUpdateNotifier;

    // Leaves the remembered notifier; the caller holds mMutex once.
    void leaveLocked();

    CRecursiveMutex mMutex;
    CUpdateNotifier* mNotifier = nullptr;
    std::int64_t mUpdateId = 0;
    // Set while the listener is filed in mNotifier; a notifier that is
    // being destroyed clears it together with mNotifier.
    std::atomic<bool> mFiled{false};
};

// A listener that belongs to an object of class T; concrete listeners
// derive from it and forward onUpdate to the owner.
template <typename T>
class COwnedUpdateListener : public CUpdateListener {
public:
    explicit COwnedUpdateListener(T* ownerObject) : owner(ownerObject) {}

    T* const owner;
};
