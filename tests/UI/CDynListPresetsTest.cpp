// The dynamic preset list without an audio side: the shared banks of
// application data as a tree or a flat list, presets that do not suit the
// channel configuration, bank-list items that are damaged, and items written
// from another thread. Banks are written here in the bank format, each item
// a u32 bank count followed by the banks.

#include "UI/CDynListPresets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "Audio/AudioParamTestSupport.h"
#include "Core/AppDataTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CByteBuffer.h"
#include "Core/EventTestSupport.h"
#include "Other/MessageBytes.h"

namespace {

// Registered in each test's `SetUp`, so `list()` can make a `CDynListPresets` by the type name
// "test:dlp-presets".
const CCreatorTableEntry kDynListPresetsTestCreators[] = {
    creatorRow<CDynListPresets>("test:dlp-presets"),
    TRV_CREATOR_END,
};

using Texts = std::vector<std::string>;
using DynListPresetsAttrs = std::vector<std::pair<const char*, const char*>>;
using msgbytes::MessageBytes;
using paramtest::bankListItem;

// Expected between the shared bank's presets and the user bank's. The cases show it only when user
// presets follow it, even if no shared presets come before it.
const char* const kSeparator = "[IMG=is.button#HR:Action]";

// Converts to UTF-8 `std::string` so whole item lists compare with one `EXPECT_EQ` and print
// readably on failure.
Texts texts(const CStringArray& array) {
    Texts out;
    for (const CString* s : array) out.push_back(utf8(*s));
    return out;
}

// A routing entry as a parameter stores it: description name, then a float
// storage record (version 1, one value per element) whose group 0 holds
// these elements, and a group 1.
CByteBuffer routingEntry(const char* name, std::initializer_list<double> group0) {
    // The element count of group 0 comes from the list's size, so `{0.0, 1.0}` writes 2 and then
    // two f64 values.
    MessageBytes b;
    b.str(name).u32(1).u32(1).u32(0).u32(2).u32(std::uint32_t(group0.size()));
    for (double v : group0) b.f64(v);
    b.u32(1).f64(5.0);
    return b.buffer();
}

// The "depth" entry takes three bytes of the name. For two-letter names such as "o1" the third
// byte is the literal's terminating null.
CAudioPreset preset(const char* name) {
    CAudioPreset p;
    p.name = name;
    p.entries[CString("depth")] = CByteBuffer(reinterpret_cast<const std::uint8_t*>(name), 3);
    return p;
}
// Each preset is copied in with `addCopy`, so the vector passed in can be reused for comparisons.
CAudioPresetBank bank(const char* name, const std::vector<CAudioPreset>& presets) {
    CAudioPresetBank b;
    b.name = name;
    for (const CAudioPreset& p : presets) b.presets.addCopy(p);
    return b;
}

// One bank's saved record. It is compared byte for byte with what the list read back, and it is
// spliced raw into damaged items.
CByteBuffer dynListPresetsBytesOf(const CAudioPresetBank& b) { return paramtest::savedRecord(b); }
std::vector<std::uint8_t> vectorOf(const CByteBuffer& bytes) { return msgbytes::toVector(bytes); }

class DynListPresetsTest : public EventTestFixture {
protected:
    // The "ui" owner's bridge holds calls posted from other threads until `deliver()` runs them
    // (see the threading test).
    void SetUp() override {
        EventTestFixture::SetUp();
        registerTestCreators(kDynListPresetsTestCreators);
        ASSERT_TRUE(appData.ok());
        ui = static_cast<TestBridgeOwner*>(makeChild(root, "test:events-owner", "ui"));
    }

    // A list "ui.<name>" with these attributes (no interface client: the
    // path names none).
    CDynListPresets* list(const char* name, DynListPresetsAttrs attrs) {
        // "ui.client" names no object, so every list made here runs without a client. Errors from
        // single attributes are discarded; only the passes must succeed.
        attrs.push_back({"interface-client", "ui.client"});
        CObject* made = addOnly(ui, "test:dlp-presets", name);
        for (const auto& [key, text] : attrs) takeErrorText(made->setAttribute(CString(key), CString(text), false));
        LogCapture quiet;  // the missing client
        EXPECT_EQ(takeErrorText(runPasses(made)), "") << name;
        return static_cast<CDynListPresets*>(made);
    }
    // A listener "ui.<name>" counting the list's "dynamic-list-updated".
    void watch(CDynListPresets* presets, const char* name) {
        // Each "dynamic-list-updated" from the list becomes a "ui.<name>:pong" entry in
        // `eventCallNames()`.
        CObject* listener = makeChild(ui, "test:events-listener", name);
        listener->listenObject(presets->getFullName(), CString("dynamic-list-updated"), CString("pong"));
    }
    // The cached info for the list id is erased first, so the texts are rebuilt from the banks now
    // held rather than from an earlier read.
    static Texts items(CDynListPresets* presets, std::int32_t listId) {
        CStringArray out;
        presets->itemInfo.erase(listId);
        presets->getItemTexts(listId, out);
        return texts(out);
    }
    void write(const char* item, const CByteBuffer& bytes, CAppData* store = nullptr) {
        (store ? store : appData.local())->write(CString(item), bytes, nullptr, CAppData::kChunkList);
    }
    // Raw read-back of the item, used to check that the list leaves a damaged item as it was
    // written.
    std::vector<std::uint8_t> stored(const char* item) {
        CByteBuffer bytes;
        appData.local()->read(CString(item), bytes, CAppData::kChunkList, true);
        return vectorOf(bytes);
    }

    apptest::CTempAppData appData;
    TestBridgeOwner* ui = nullptr;
};

}  // namespace

TEST_F(DynListPresetsTest, TheTreeListsTheBanksAndTheirPresets) {
    const std::vector<CAudioPresetBank> banks = {bank("Pads", {preset("Pads:Warm"), preset("Bright")}),
                                                 bank("Leads", {preset("Leads:Saw:Hard")})};
    write("banks", bankListItem(banks));
    CDynListPresets* tree =
        list("tree", {{"is-show-banks", "true"}, {"store-name", "banks"}, {"param-registry", "plugin.param-registry"}});

    // List 0 holds the two fixed banks, then each shared bank. Preset texts lose everything up to
    // the first colon: "Pads:Warm" gives "Warm", "Leads:Saw:Hard" gives "Saw:Hard".
    EXPECT_EQ(items(tree, 0), (Texts{"Session Bank", "Factory ROM", "Pads", "Leads"}));
    EXPECT_EQ(items(tree, 3), (Texts{"Warm", "Bright"}));
    EXPECT_EQ(items(tree, 4), Texts{"Saw:Hard"});
    // An unknown list id yields one error text, and that item is disabled.
    EXPECT_EQ(items(tree, 7), Texts{"Invalid list identifier 7"});
    EXPECT_TRUE(tree->isItemDisabled(7, 0));
    EXPECT_FALSE(tree->isItemDisabled(3, 1));
    // The banks read back bank for bank.
    ASSERT_EQ(tree->getBankList().count(), 2);
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(vectorOf(dynListPresetsBytesOf(tree->getBankList()[k])), vectorOf(dynListPresetsBytesOf(banks[std::size_t(k)]))) << k;

    struct Sub {
        std::int32_t parent, item, list;
    };
    // Under root 0, item i opens list i + 1 (item 2 opens Pads as list 3). A parent of -1 gives
    // root 0 whatever the item. Items inside a preset list open nothing.
    for (const Sub& s : {Sub{-1, 5, 0}, Sub{0, 2, 3}, Sub{0, 3, 4}, Sub{0, 0, 1}, Sub{3, 0, -1}, Sub{1, 0, -1}})
        EXPECT_EQ(tree->getSubListId(s.parent, s.item), s.list) << s.parent << "/" << s.item;

    // No client: no subscription, so no session or factory presets.
    EXPECT_EQ(tree->getRegistryListenId(), -1);
    // Lists 1 and 2 (session and factory) stay empty without a subscription, and nothing is
    // selected in them.
    EXPECT_TRUE(items(tree, 1).empty());
    EXPECT_TRUE(items(tree, 2).empty());
    EXPECT_EQ(tree->getSelectedIndex(1), -1);
}

TEST_F(DynListPresetsTest, PresetsThatDoNotSuitTheChannelsAreMarked) {
    CAudioPreset wide = preset("Onds:Wide");
    wide.entries[CString("ms-pairs")] = routingEntry("audio.ms-pairs", {0.0, 1.0});
    CAudioPreset keyed = preset("Onds:Keyed");
    keyed.entries[CString("sidechain")] = routingEntry("audio.sidechain", {0.0, 2.0, 1.0});
    write("banks", bankListItem({bank("Mixed", {preset("Onds:Plain"), wide, keyed})}));

    struct Case {
        DynListPresetsAttrs flags;
        Texts texts;
        std::vector<bool> disabled;
    };
    // Without the check nothing is marked. With it, each routed preset gets "(n/a) " and is
    // disabled unless its mode is on: mid-side allows "Wide", sidechain allows "Keyed". "Plain" is
    // never marked.
    const Case cases[] = {
        {{}, {"Plain", "Wide", "Keyed"}, {false, false, false}},
        {{{"is-check-routing-compatibility", "true"}}, {"Plain", "(n/a) Wide", "(n/a) Keyed"}, {false, true, true}},
        {{{"is-check-routing-compatibility", "true"}, {"is-mid-side", "true"}},
         {"Plain", "Wide", "(n/a) Keyed"},
         {false, false, true}},
        {{{"is-check-routing-compatibility", "true"}, {"is-sidechain", "true"}},
         {"Plain", "(n/a) Wide", "Keyed"},
         {false, true, false}},
    };
    // A distinct name per case keeps the lists under "ui" from colliding.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        DynListPresetsAttrs attrs = c.flags;
        attrs.push_back({"is-show-banks", "true"});
        attrs.push_back({"store-name", "banks"});
        CDynListPresets* presets = list(("l" + std::to_string(n++)).c_str(), attrs);
        EXPECT_EQ(items(presets, 3), c.texts);
        for (std::size_t i = 0; i < c.disabled.size(); ++i)
            EXPECT_EQ(presets->isItemDisabled(3, std::int32_t(i)), c.disabled[i]) << i;
    }
}

TEST_F(DynListPresetsTest, TheFlatListShowsTheFirstSharedBankThenTheUserBank) {
    write("two", bankListItem({bank("A", {preset("x:a1"), preset("a2")}), bank("B", {preset("b1")})}));
    write("user", bankListItem({bank("U", {preset("x:u1"), preset("u2")}), bank("V", {preset("v1")})}));
    write("user-empty", bankListItem({bank("U", {})}));
    struct Case {
        const char* shared;
        const char* user;
        Texts texts;
    };
    // Only each store's first bank is shown: B's "b1" and V's "v1" never appear. An empty or
    // unnamed user bank adds no separator. A missing shared item still leaves the separator before
    // the user presets.
    const Case cases[] = {
        {"two", "user", {"a1", "a2", kSeparator, "u1", "u2"}},
        {"missing", "user", {kSeparator, "u1", "u2"}},
        {"two", "user-empty", {"a1", "a2"}},
        {"two", "", {"a1", "a2"}},
        {"missing", "", {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shared) + "/" + c.user);
        CDynListPresets* flat =
            list(("flat" + std::to_string(n++)).c_str(), {{"store-name", c.shared}, {"store-name-user", c.user}});
        EXPECT_EQ(items(flat, 0), c.texts);
        // The flat list has no nesting, so there are no sub-lists and no list 1.
        EXPECT_TRUE(items(flat, 1).empty());
        EXPECT_EQ(flat->getSubListId(0, 0), -1);
    }
    // In the tree the second item is not read.
    CDynListPresets* tree = list("tree", {{"is-show-banks", "true"}, {"store-name", "two"}, {"store-name-user", "user"}});
    EXPECT_TRUE(tree->getUserBankList().isEmpty());
}

TEST_F(DynListPresetsTest, ADamagedBankListKeepsTheBanksShownBefore) {
    const std::vector<CAudioPresetBank> banks = {bank("Pads", {preset("Warm")}), bank("Leads", {preset("Saw")})};
    write("banks", bankListItem(banks));
    CDynListPresets* tree = list("tree", {{"is-show-banks", "true"}, {"store-name", "banks"}});
    watch(tree, "watcher");
    const Texts shown = {"Session Bank", "Factory ROM", "Pads", "Leads"};
    ASSERT_EQ(items(tree, 0), shown);

    const CByteBuffer good = bankListItem(banks);
    const CByteBuffer leads = dynListPresetsBytesOf(banks[1]);
    // Concatenates raw buffers into one item, so a bad header can be put in front of a valid bank.
    auto join = [](std::initializer_list<CByteBuffer> parts) {
        std::vector<std::uint8_t> all;
        for (const CByteBuffer& p : parts) all.insert(all.end(), p.data(), p.data() + p.size());
        return CByteBuffer(all.data(), std::uint32_t(all.size()));
    };
    struct Case {
        const char* what;
        CByteBuffer item;
        const char* logged;  // null: nothing logged
    };
    // The cases are an empty item, a bank count of the maximum u32 followed by a single bank, a
    // valid item cut short by three bytes, and one bank claiming 1000 presets with none present.
    // Only the empty item logs nothing.
    const Case cases[] = {
        {"an empty item", CByteBuffer(), nullptr},
        {"a count no data can hold", join({MessageBytes().u32(0xFFFFFFFFu).buffer(), leads}),
         "Bank count 4294967295 exceeds the data."},
        {"cut in the second bank", CByteBuffer(good.data(), good.size() - 3), "The bank list 'banks' is damaged"},
        {"a preset count beyond its bank", join({MessageBytes().u32(1).str("Pads").u32(1000).buffer()}),
         "The bank list 'banks' is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("banks", c.item);
        clearEventCalls();
        LogCapture log;
        ASSERT_EQ(takeErrorText(tree->runEvent(CString("shared-banks-update"))), "");
        // For each damaged case the banks shown before stay, and no update is announced.
        EXPECT_EQ(items(tree, 0), shown);
        EXPECT_TRUE(eventCallNames().empty());
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        } else {
            EXPECT_TRUE(log.lines.empty());
        }
        // The item itself stays as written.
        EXPECT_EQ(stored("banks"), vectorOf(c.item));
    }

    // A list of no banks is a list.
    write("banks", bankListItem({}));
    clearEventCalls();
    ASSERT_EQ(takeErrorText(tree->runEvent(CString("shared-banks-update"))), "");
    EXPECT_EQ(items(tree, 0), (Texts{"Session Bank", "Factory ROM"}));
    EXPECT_EQ(eventCallNames(), Texts{"ui.watcher:pong"});
}

TEST_F(DynListPresetsTest, AWriteFromAnotherThreadOnlyPostsTheReload) {
    write("banks", bankListItem({bank("Old", {preset("o1")})}));
    // "elsewhere" reads the global store, so the later local write must not touch it.
    write("banks", bankListItem({bank("Global", {preset("g1")})}), appData.global());
    CDynListPresets* one = list("one", {{"is-show-banks", "true"}, {"store-name", "banks"}});
    CDynListPresets* two = list("two", {{"store-name", "banks"}});
    CDynListPresets* elsewhere =
        list("elsewhere", {{"is-show-banks", "true"}, {"store-name", "banks"}, {"is-global-data", "true"}});
    CDynListPresets* gone = list("gone", {{"store-name", "banks"}});
    // Destroyed before the write, so it must not be among the posted reloads.
    CObject::destroy(gone);
    watch(one, "watch-one");
    watch(two, "watch-two");
    watch(elsewhere, "watch-elsewhere");
    ASSERT_EQ(items(elsewhere, 0), (Texts{"Session Bank", "Factory ROM", "Global"}));

    // Written off the main thread: the lists only post a reload to the bridge and change nothing
    // themselves.
    std::thread writer([this] { write("banks", bankListItem({bank("New", {preset("n1"), preset("n2")})})); });
    writer.join();
    // Only posted: nothing changed yet.
    EXPECT_EQ(ui->bridge()->pendingCount(), 2);
    EXPECT_EQ(items(one, 0), (Texts{"Session Bank", "Factory ROM", "Old"}));
    EXPECT_EQ(items(two, 0), Texts{"o1"});
    EXPECT_TRUE(eventCallNames().empty());

    // `deliver()` runs both reloads on this thread. The order is not asserted, so the fired names
    // are sorted before comparing.
    EXPECT_EQ(ui->bridge()->deliver(), 2);
    EXPECT_EQ(items(one, 0), (Texts{"Session Bank", "Factory ROM", "New"}));
    EXPECT_EQ(items(two, 0), (Texts{"n1", "n2"}));
    EXPECT_EQ(items(elsewhere, 0), (Texts{"Session Bank", "Factory ROM", "Global"}));
    Texts fired = eventCallNames();
    std::sort(fired.begin(), fired.end());
    EXPECT_EQ(fired, (Texts{"ui.watch-one:pong", "ui.watch-two:pong"}));
}
