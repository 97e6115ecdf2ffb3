/*
 * Tests CUpdateListener and its owned form COwnedUpdateListener, which attach to a CUpdateNotifier
 * under a key and get onUpdate whenever the notifier is given a record with the matching update
 * id. OwnerListener hands every update to its owner object. The tests check attaching, moving
 * between notifiers, and a listener that reattaches itself from within onUpdate.
 */
#include <gtest/gtest.h>

#include "Core/CUpdateListener.h"
#include "Core/CUpdateNotifier.h"

namespace {

struct Owner {
    int updates = 0;
    // -1 until the first update, so a delivered id, 0 included, can be told apart from none.
    std::int64_t lastId = -1;
};

// The owned form: the listener forwards to its owner.
class OwnerListener : public COwnedUpdateListener<Owner> {
public:
    using COwnedUpdateListener::COwnedUpdateListener;
    // Detaches so the notifier keeps no entry for a destroyed listener.
    ~OwnerListener() override { detach(); }
    void onUpdate(const CUpdateInfo* info) override {
        ++owner->updates;
        // A null record is taken as id 0.
        owner->lastId = info ? info->updateId : 0;
    }
};

// A record with a field of the sender's own after the two common words.
struct ValueInfo : CUpdateInfo {
    // The notifier gets a pointer to the base part; value shows that a longer record passes
    // through.
    double value;
};

TEST(CUpdateListener, OwnedListenerForwardsToItsOwner) {
    CUpdateNotifier notifier;
    Owner owner;
    OwnerListener listener(&owner);
    EXPECT_EQ(listener.owner, &owner);
    EXPECT_EQ(listener.getNotifier(), nullptr);
    EXPECT_EQ(listener.getUpdateId(), 0);

    // With the plain notifier the key 21 is also the id.
    listener.attach(&notifier, 21);
    EXPECT_EQ(listener.getNotifier(), &notifier);
    ValueInfo info;
    info.sender = nullptr;
    info.updateId = 21;
    info.value = 0.5;
    notifier.notify(&info);
    EXPECT_EQ(owner.updates, 1);
    EXPECT_EQ(owner.lastId, 21);
}

TEST(CUpdateListener, MovesBetweenNotifiers) {
    CUpdateNotifier first, second;
    Owner owner;
    OwnerListener listener(&owner);
    listener.attach(&first, 1);
    listener.attach(&second, 1);
    // Attaching to the second notifier took the listener out of the first.
    EXPECT_EQ(first.getListenerCount(1), 0);
    EXPECT_EQ(second.getListenerCount(1), 1);

    CUpdateInfo info{nullptr, 1};
    first.notify(&info);
    EXPECT_EQ(owner.updates, 0);
    second.notify(&info);
    EXPECT_EQ(owner.updates, 1);
}

TEST(CUpdateListener, MayReattachItselfFromItsOwnUpdate) {
    CUpdateNotifier notifier;
    struct Hopper : CUpdateListener {
        CUpdateNotifier* target = nullptr;
        int calls = 0;
        ~Hopper() override { detach(); }
        void onUpdate(const CUpdateInfo*) override {
            ++calls;
            attach(target, 2);  // the notifier is locked by this thread: recursive
        }
    } hopper;
    hopper.target = &notifier;
    // During the walk the listener moves from id 1 to id 2 of the same notifier; it must not be
    // called a second time.
    hopper.attach(&notifier, 1);
    CUpdateInfo info{nullptr, 1};
    notifier.notify(&info);
    EXPECT_EQ(hopper.calls, 1);
    EXPECT_EQ(notifier.getListenerCount(1), 0);
    EXPECT_EQ(notifier.getListenerCount(2), 1);
}

}  // namespace
