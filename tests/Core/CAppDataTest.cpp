#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Core/CAppData.h"
#include "Core/CByteBuffer.h"
#include "Core/CResourceMap.h"
#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"
#include "FileTestSupport.h"
#include "ObjectTestSupport.h"

namespace {

using filetest::fileExists;
using filetest::readFile;
using filetest::writeFile;

CString text(const std::string& s) { return CString(s.c_str()); }

CByteBuffer bufferOf(const std::string& s) { return CByteBuffer(s.data(), std::uint32_t(s.size())); }

std::string stringOf(const CByteBuffer& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

// One compressed chunk, as an item file holds it.
std::string chunkFile(const std::string& payload, std::uint32_t id) {
    CWriteSeqBuffer buffer;
    CError* error = buffer.writeCompressedData(bufferOf(payload), id);
    EXPECT_EQ(takeErrorText(error), "");
    CByteBuffer out;
    buffer.getData(out);
    return stringOf(out);
}

// A "dstr" item holding one stream string.
std::string stringItemFile(const std::string& value) {
    std::string record(4, '\0');
    record[0] = char(value.size());
    return chunkFile(record + value, CAppData::kChunkString);
}

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A preferences folder P and a folder B that holds the bundle, both in a
// fresh temporary folder.
class AppDataTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.ok());
        prefs = temp.path() + "/prefs/";
        bundle = temp.path() + "/bundle/";
        std::filesystem::create_directories(prefs);
        std::filesystem::create_directories(bundle);
    }
    // A product store on these folders.
    std::unique_ptr<CAppData> productStore(const std::string& b, const std::string& p) {
        auto store = std::make_unique<CAppDataLocal>("Tarvelo", "Audio Plug-Ins", "Ondalis");
        store->setFolderBases(text(b), text(p));
        return store;
    }
    std::string productFolder() const { return prefs + "Tarvelo/Audio Plug-Ins/Ondalis/"; }

    filetest::TempFolder temp;
    std::string prefs;
    std::string bundle;
};

class CountingListener : public CAppDataListener<int> {
public:
    explicit CountingListener(int* counter) : CAppDataListener(counter) {}
    ~CountingListener() override { detach(); }
    void onUpdate(const CUpdateInfo* info) override {
        ++*owner;
        lastSender = info->sender;
        lastId = info->updateId;
        if (action) action();
    }
    void* lastSender = nullptr;
    std::int64_t lastId = 0;
    std::function<void()> action;
};

TEST_F(AppDataTest, StoreFoldersAndPrefixes) {
    CAppDataGlobal global("Tarvelo", "Audio Plug-Ins");
    CAppDataGroup group("Tarvelo", "Audio Plug-Ins");
    CAppDataLocal local("Tarvelo", "Audio Plug-Ins", "Ondalis");
    EXPECT_EQ(utf8(global.getStoreFolderName()), "Tarvelo/");
    EXPECT_EQ(utf8(group.getStoreFolderName()), "Tarvelo/Audio Plug-Ins/");
    EXPECT_EQ(utf8(local.getStoreFolderName()), "Tarvelo/Audio Plug-Ins/Ondalis/");
    EXPECT_EQ(utf8(global.getResourcePrefix()), "AppDataGlobal_");
    EXPECT_EQ(utf8(group.getResourcePrefix()), "AppDataGroup_");
    EXPECT_EQ(utf8(local.getResourcePrefix()), "AppDataLocal_");
    EXPECT_EQ(CAppData::kChunkString, 0x72747364u);
    EXPECT_EQ(CAppData::kChunkData, 0x74616461u);
}

TEST_F(AppDataTest, FolderResolution) {
    struct Case {
        const char* what;
        bool withBundle, withPrefs, settingsFolder, productFolderBesideBundle;
        bool result;
        std::string first, second, third;
    };
    const std::string settingsFirst = bundle + "Tarvelo Settings/Audio Plug-Ins/Ondalis/";
    const Case cases[] = {
        {"preferences only", true, true, false, false, true, productFolder(), "", ""},
        {"product folder beside the bundle", true, true, false, true, true, productFolder(), "", bundle + "Ondalis/"},
        {"settings folder beside the bundle", true, true, true, true, true, settingsFirst, productFolder(),
         bundle + "Ondalis/"},
        {"settings folder, no preferences", true, false, true, false, true, settingsFirst, "", ""},
        {"no bundle", false, true, false, true, true, productFolder(), "", ""},
        {"nothing", false, false, false, false, false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(bundle);
        std::filesystem::create_directories(bundle);
        if (c.settingsFolder) std::filesystem::create_directories(bundle + "Tarvelo Settings");
        if (c.productFolderBesideBundle) std::filesystem::create_directories(bundle + "Ondalis");
        auto store = productStore(c.withBundle ? bundle : "", c.withPrefs ? prefs : "");
        EXPECT_EQ(store->resolveFolders(), c.result);
        EXPECT_EQ(utf8(store->getFirstFolder()), c.first);
        EXPECT_EQ(utf8(store->getSecondFolder()), c.second);
        EXPECT_EQ(utf8(store->getThirdFolder()), c.third);
    }
    // The global store never has a third folder.
    std::filesystem::create_directories(bundle + "Ondalis");
    CAppDataGlobal global("Tarvelo", "Audio Plug-Ins");
    global.setFolderBases(text(bundle), text(prefs));
    EXPECT_TRUE(global.resolveFolders());
    EXPECT_EQ(utf8(global.getFirstFolder()), prefs + "Tarvelo/");
    EXPECT_EQ(utf8(global.getThirdFolder()), "");
}

TEST_F(AppDataTest, ReadFallsBackThroughFoldersAndTheEmbeddedDefault) {
    std::filesystem::create_directories(bundle + "Tarvelo Settings/Audio Plug-Ins/Ondalis");
    std::filesystem::create_directories(bundle + "Ondalis");
    std::filesystem::create_directories(productFolder());
    const std::string first = bundle + "Tarvelo Settings/Audio Plug-Ins/Ondalis/";
    writeFile(first + "a", chunkFile("first", CAppData::kChunkData));
    writeFile(productFolder() + "a", chunkFile("second", CAppData::kChunkData));
    writeFile(productFolder() + "b", chunkFile("second", CAppData::kChunkData));
    writeFile(bundle + "Ondalis/b", chunkFile("third", CAppData::kChunkData));
    writeFile(bundle + "Ondalis/c", chunkFile("third", CAppData::kChunkData));
    const std::string embedded = chunkFile("embedded", CAppData::kChunkData);
    CResourceMap::registerResource("AppDataLocal_c", embedded.data(), std::uint32_t(embedded.size()));
    CResourceMap::registerResource("AppDataLocal_d", embedded.data(), std::uint32_t(embedded.size()));

    auto store = productStore(bundle, prefs);
    const std::pair<const char*, const char*> expected[] = {
        {"a", "first"}, {"b", "second"}, {"c", "third"}, {"d", "embedded"}, {"e", ""}};
    for (auto& [name, content] : expected) {
        CByteBuffer out;
        store->read(text(name), out, CAppData::kChunkData, false);
        EXPECT_EQ(stringOf(out), content) << name;
    }
    // The default is cached like a file.
    CResourceMap::unregisterResource("AppDataLocal_d");
    CByteBuffer out;
    store->read("d", out, CAppData::kChunkData, false);
    EXPECT_EQ(stringOf(out), "embedded");
    CResourceMap::unregisterResource("AppDataLocal_c");
}

TEST_F(AppDataTest, TextItems) {
    auto store = productStore(bundle, prefs);
    EXPECT_EQ(utf8(store->readString("missing", "fallback")), "fallback");

    std::filesystem::create_directories(productFolder());
    writeFile(productFolder() + "empty", stringItemFile(""));
    writeFile(productFolder() + "torn", chunkFile("\x05", CAppData::kChunkString));
    writeFile(productFolder() + "word", stringItemFile("hello"));
    // An empty text is a value, not a missing item; bytes that hold no
    // string read as the empty text.
    EXPECT_EQ(utf8(store->readString("empty", "fallback")), "");
    EXPECT_EQ(utf8(store->readString("torn", "fallback")), "");
    EXPECT_EQ(utf8(store->readString("word", "fallback")), "hello");

    CString wide(U"\u00e9t\u00e9 \u266b");
    store->writeString("wide", wide, nullptr);
    auto again = productStore(bundle, prefs);
    EXPECT_EQ(again->readString("wide", ""), wide);
}

TEST_F(AppDataTest, CacheRules) {
    auto store = productStore(bundle, prefs);
    store->write("item", bufferOf("one"), nullptr, CAppData::kChunkData);
    const std::string path = productFolder() + "item";
    ASSERT_TRUE(fileExists(path));

    // Served from the cache although the file changed or went.
    writeFile(path, chunkFile("changed", CAppData::kChunkData));
    CByteBuffer out;
    store->read("item", out, CAppData::kChunkData, false);
    EXPECT_EQ(stringOf(out), "one");
    // Another chunk id from the cache: nothing.
    store->read("item", out, CAppData::kChunkList, false);
    EXPECT_TRUE(out.isEmpty());
    // Reload decodes the file again and caches it.
    store->read("item", out, CAppData::kChunkData, true);
    EXPECT_EQ(stringOf(out), "changed");
    // Reload with a chunk id the file does not hold: the cached copy.
    store->read("item", out, CAppData::kChunkList, true);
    EXPECT_EQ(stringOf(out), "changed");
    std::filesystem::remove(path);
    store->read("item", out, CAppData::kChunkData, false);
    EXPECT_EQ(stringOf(out), "changed");
    // Reload without any source: the cached copy too.
    store->read("item", out, CAppData::kChunkData, true);
    EXPECT_EQ(stringOf(out), "changed");
}

TEST_F(AppDataTest, WritesNotifyTheListenersOfTheItemAfterUnlocking) {
    auto store = productStore(bundle, prefs);
    auto other = productStore(bundle, prefs);
    int heard = 0, otherHeard = 0, neighbourHeard = 0;
    CountingListener listener(&heard), otherStore(&otherHeard), neighbour(&neighbourHeard);
    CString name("volume"), neighbourName("balance");
    listener.attachItem(store.get(), name);
    otherStore.attachItem(other.get(), name);
    neighbour.attachItem(store.get(), neighbourName);

    // The store is not locked while listeners run: another thread reads it.
    std::string seenByThread;
    listener.action = [&] {
        std::thread reader([&] { seenByThread = utf8(store->readString("volume", "")); });
        reader.join();
    };
    int sender = 0;
    store->writeString(name, "11", &sender);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(listener.lastSender, &sender);
    EXPECT_EQ(listener.lastId, listener.getUpdateId());
    EXPECT_EQ(seenByThread, "11");
    EXPECT_EQ(otherHeard, 0);
    EXPECT_EQ(neighbourHeard, 0);
}

TEST_F(AppDataTest, UpdateIdsFollowFirstUse) {
    auto store = productStore(bundle, prefs);
    CByteBuffer out;
    store->read("first", out, CAppData::kChunkData, false);
    int counter = 0;
    CountingListener a(&counter), b(&counter);
    CString second("second"), first("first");
    a.attachItem(store.get(), second);
    b.attachItem(store.get(), first);
    EXPECT_EQ(b.getUpdateId(), 1);
    EXPECT_EQ(a.getUpdateId(), 2);
}

TEST_F(AppDataTest, UnwritableStoreDropsWritesUntilItsFolderCanBeMade) {
    // Preferences below a regular file: the folder cannot be made.
    writeFile(temp.path() + "/blocker", "x");
    auto store = productStore("", temp.path() + "/blocker/prefs/");
    int heard = 0;
    CountingListener listener(&heard);
    CString name("item");
    listener.attachItem(store.get(), name);
    CAppData::WriteFailure failure = CAppData::WriteFailure::kNone;
    EXPECT_FALSE(store->write(name, bufferOf("data"), nullptr, CAppData::kChunkData, &failure));
    EXPECT_EQ(failure, CAppData::WriteFailure::kNoFolder);
    EXPECT_FALSE(store->isWritable());
    EXPECT_EQ(heard, 0);
    CByteBuffer out;
    store->read(name, out, CAppData::kChunkData, false);
    EXPECT_TRUE(out.isEmpty());  // nothing cached

    // The user mends it (the file goes, a folder takes its place): the
    // next write makes the store's folder and stores the item.
    std::filesystem::remove(temp.path() + "/blocker");
    std::filesystem::create_directories(temp.path() + "/blocker");
    EXPECT_TRUE(store->write(name, bufferOf("data"), nullptr, CAppData::kChunkData, &failure));
    EXPECT_TRUE(store->isWritable());
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(readFile(temp.path() + "/blocker/prefs/Tarvelo/Audio Plug-Ins/Ondalis/item"),
              chunkFile("data", CAppData::kChunkData));

    // Without any folder, reads still work (here: nothing) and writes drop.
    auto homeless = productStore("", "");
    homeless->write(name, bufferOf("data"), nullptr, CAppData::kChunkData);
    EXPECT_FALSE(homeless->isWritable());
}

// HOME names a folder that is not there: no home folder is made up, the
// write is refused and the log says where settings could not be stored.
// Once the home is there, the next write stores. (A preferences folder
// named by XDG_CONFIG_HOME outside the home is made as before.)
TEST_F(AppDataTest, AHomeFolderThatIsNotThereIsNotMade) {
    const std::string home = temp.path() + "/no-such-home";
    struct Variable {
        const char* name;
        std::string saved;
        bool had;
    } variables[] = {{"HOME", "", false}, {"XDG_CONFIG_HOME", "", false}};
    for (Variable& v : variables)
        if (const char* value = std::getenv(v.name)) v.saved = value, v.had = true;
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    auto store = std::make_unique<CAppDataLocal>("Tarvelo", "Audio Plug-Ins", "Ondalis");
    LogCapture log;
    CAppData::WriteFailure failure = CAppData::WriteFailure::kNone;
    const bool written = store->write(CString("item"), bufferOf("data"), nullptr, CAppData::kChunkData, &failure);
    for (Variable& v : variables)
        if (v.had)
            setenv(v.name, v.saved.c_str(), 1);
        else
            unsetenv(v.name);
    EXPECT_FALSE(written);
    EXPECT_EQ(failure, CAppData::WriteFailure::kNoHome);
    EXPECT_EQ(std::string(CAppData::describe(failure)), "the home folder does not exist");
    EXPECT_FALSE(std::filesystem::exists(home));
    const std::string where = home + "/.config/Tarvelo/Audio Plug-Ins/Ondalis/";
    EXPECT_TRUE(log.contains("Settings cannot be stored in \"" + where + "\": the home folder \"" + home +
                             "/\" does not exist"))
        << (log.lines.empty() ? std::string() : log.lines.back());

    std::filesystem::create_directories(home);
    EXPECT_TRUE(store->write(CString("item"), bufferOf("data"), nullptr, CAppData::kChunkData, &failure));
    EXPECT_TRUE(fileExists(home + "/.config/Tarvelo/Audio Plug-Ins/Ondalis/item"));
}

// Environment variables set for a scope, restored after it.
class ScopedEnvironment {
public:
    void set(const char* name, const std::string& value) {
        remember(name);
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        for (auto it = mSaved.rbegin(); it != mSaved.rend(); ++it)
            if (it->had)
                setenv(it->name, it->value.c_str(), 1);
            else
                unsetenv(it->name);
    }

private:
    struct Saved {
        const char* name;
        std::string value;
        bool had;
    };
    void remember(const char* name) {
        const char* value = std::getenv(name);
        mSaved.push_back({name, value ? value : "", value != nullptr});
    }
    std::vector<Saved> mSaved;
};

// The home rule holds for the place a folder names, not for its spelling:
// a preferences folder that lies in a missing home written with repeated
// slashes, "." or ".." steps or through a symbolic link is refused as the
// plain one is, and the home is not made. A folder outside the home is made.
TEST_F(AppDataTest, AHomeThatIsNotThereIsNotMadeWhateverItsSpelling) {
    const std::string t = temp.path();
    std::filesystem::create_directories(t + "/x/other");
    std::filesystem::create_directory_symlink(t + "/x", t + "/link");
    const std::string home = t + "/x/home";
    struct Case {
        std::string home;
        std::string config;
        bool refused;
    };
    const Case cases[] = {
        {home, "/" + t + "//x//home/.config", true},
        {home, t + "/x/./home/.config/", true},
        {home, t + "/x/other/../home/.config", true},
        {home, t + "/x/gone/../home/.config", true},
        {home, t + "/link/home/.config", true},
        {t + "/link//home", t + "/x/home/.config", true},
        {home, t + "/x/home-not/.config", false},
        {home, t + "/x/other/../elsewhere/.config", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("HOME=" + c.home + " XDG_CONFIG_HOME=" + c.config);
        ScopedEnvironment environment;
        environment.set("HOME", c.home);
        environment.set("XDG_CONFIG_HOME", c.config);
        auto store = std::make_unique<CAppDataLocal>("Tarvelo", "Audio Plug-Ins", "Ondalis");
        LogCapture log;
        CAppData::WriteFailure failure = CAppData::WriteFailure::kNone;
        const bool written =
            store->write(CString("item"), bufferOf("data"), nullptr, CAppData::kChunkData, &failure);
        EXPECT_EQ(written, !c.refused);
        EXPECT_EQ(failure, c.refused ? CAppData::WriteFailure::kNoHome : CAppData::WriteFailure::kNone);
        EXPECT_FALSE(std::filesystem::exists(home));
        if (c.refused) {
            EXPECT_EQ(utf8(store->describeFor(failure)), "the home folder \"" + c.home + "/\" does not exist");
        } else {
            EXPECT_TRUE(fileExists(c.config + "/Tarvelo/Audio Plug-Ins/Ondalis/item"));
        }
    }
}

// The settings folder removed while the host runs (after a good write) is
// made again by the next change, whether a write or an update, and the
// item is stored and told to its listeners as before; so is the whole
// preferences tree. Without a home, the folder is not made again.
TEST_F(AppDataTest, ASettingsFolderRemovedAfterAGoodWriteIsMadeAgain) {
    auto store = productStore("", prefs);
    int heard = 0;
    CountingListener listener(&heard);
    CString name("item");
    listener.attachItem(store.get(), name);
    ASSERT_TRUE(store->write(name, bufferOf("first"), nullptr, CAppData::kChunkData));
    const auto change = [](const std::string& to) {
        return [to](CByteBuffer& bytes, bool) {
            bytes = bufferOf(to);
            return true;
        };
    };
    struct Case {
        const char* what;
        std::string removed;
        bool update;
    };
    const Case cases[] = {
        {"the store's folder, then a write", productFolder(), false},
        {"the store's folder, then an update", productFolder(), true},
        {"the preferences folder, then a write", prefs, false},
        {"the maker's folder, then an update", prefs + "Tarvelo", true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(c.removed);
        ASSERT_FALSE(std::filesystem::exists(productFolder()));
        const std::string value = "value " + std::to_string(++round);
        CAppData::WriteFailure failure = CAppData::WriteFailure::kOther;
        const bool stored = c.update ? store->update(name, nullptr, CAppData::kChunkData, change(value), &failure)
                                     : store->write(name, bufferOf(value), nullptr, CAppData::kChunkData, &failure);
        EXPECT_TRUE(stored);
        EXPECT_EQ(failure, CAppData::WriteFailure::kNone);
        EXPECT_EQ(heard, round + 1);
        EXPECT_EQ(readFile(productFolder() + "item"), chunkFile(value, CAppData::kChunkData));
        CByteBuffer out;
        store->read(name, out, CAppData::kChunkData, true);
        EXPECT_EQ(stringOf(out), value);
    }

    // The home itself went away: the settings folder in it is not made
    // again, and the window can say which home is missing.
    const std::string home = temp.path() + "/home";
    std::filesystem::create_directories(home);
    ScopedEnvironment environment;
    environment.set("HOME", home);
    environment.set("XDG_CONFIG_HOME", home + "/.config");
    auto homed = std::make_unique<CAppDataLocal>("Tarvelo", "Audio Plug-Ins", "Ondalis");
    ASSERT_TRUE(homed->write(name, bufferOf("first"), nullptr, CAppData::kChunkData));
    std::filesystem::remove_all(home);
    CAppData::WriteFailure failure = CAppData::WriteFailure::kNone;
    EXPECT_FALSE(homed->write(name, bufferOf("second"), nullptr, CAppData::kChunkData, &failure));
    EXPECT_EQ(failure, CAppData::WriteFailure::kNoHome);
    EXPECT_FALSE(std::filesystem::exists(home));
    EXPECT_EQ(utf8(homed->describeFor(failure)), "the home folder \"" + home + "/\" does not exist");
}

// An item whose links go round in a loop is refused as such, not as an
// item another program holds.
TEST_F(AppDataTest, AnItemWhoseLinksLoopIsRefusedAsSuch) {
    auto store = productStore("", prefs);
    ASSERT_TRUE(store->write(CString("made"), bufferOf("x"), nullptr, CAppData::kChunkData));
    ASSERT_EQ(symlink((productFolder() + "b").c_str(), (productFolder() + "a").c_str()), 0);
    ASSERT_EQ(symlink((productFolder() + "a").c_str(), (productFolder() + "b").c_str()), 0);
    LogCapture log;
    for (const bool change : {false, true}) {
        SCOPED_TRACE(change ? "update" : "write");
        CAppData::WriteFailure failure = CAppData::WriteFailure::kNone;
        const bool written =
            change ? store->update(CString("a"), nullptr, CAppData::kChunkData,
                                   [](CByteBuffer& bytes, bool) {
                                       bytes = bufferOf("data");
                                       return true;
                                   },
                                   &failure)
                   : store->write(CString("a"), bufferOf("data"), nullptr, CAppData::kChunkData, &failure);
        EXPECT_FALSE(written);
        EXPECT_EQ(failure, CAppData::WriteFailure::kBadLink);
    }
    EXPECT_EQ(std::string(CAppData::describe(CAppData::WriteFailure::kBadLink)),
              "the item is a link that leads round in a loop");
    EXPECT_TRUE(log.contains("was not written: the item is a link that leads round in a loop"));
    EXPECT_FALSE(log.contains("another program"));
    EXPECT_TRUE(std::filesystem::is_symlink(productFolder() + "a"));
}

TEST_F(AppDataTest, ItemNamesThatAreNoFileNamesAreRefused) {
    auto store = productStore(bundle, prefs);
    store->writeString("ok", "1", nullptr);  // makes the folder
    LogCapture log;
    const CString names[] = {CString("../escape"), CString("a/b"), CString("a\\b"), CString(".."), CString("."),
                             CString(), CString("nul\0x", 5)};
    for (const CString& name : names) {
        SCOPED_TRACE(utf8(name));
        EXPECT_FALSE(CAppData::isValidItemName(name));
        int heard = 0;
        CountingListener listener(&heard);
        listener.attachItem(store.get(), name);
        store->writeString(name, "bad", nullptr);
        EXPECT_EQ(heard, 0);
        EXPECT_EQ(utf8(store->readString(name, "default")), "default");
    }
    EXPECT_TRUE(log.contains("Invalid application data item name"));
    EXPECT_EQ(folderEntries(productFolder()), std::vector<std::string>{"ok"});
    EXPECT_FALSE(fileExists(prefs + "Tarvelo/Audio Plug-Ins/escape"));
    EXPECT_TRUE(CAppData::isValidItemName("a..b"));
    EXPECT_TRUE(CAppData::isValidItemName("...x"));
}

TEST_F(AppDataTest, WritesReplaceItemsAtomically) {
    auto store = productStore(bundle, prefs);
    store->writeString("item", "old", nullptr);
    const std::string path = productFolder() + "item";
    const std::string before = readFile(path);
    EXPECT_EQ(folderEntries(productFolder()), std::vector<std::string>{"item"});

    // A disk that fills up in the middle of the write: the limit on file
    // size stops the chunk halfway. The old item stays whole and no
    // temporary file is left behind.
    std::string noise(64 * 1024, '\0');
    std::uint32_t x = 12345;
    for (char& c : noise) c = char((x = x * 1103515245u + 12345u) >> 24);
    int heard = 0;
    CountingListener listener(&heard);
    CString name("item");
    listener.attachItem(store.get(), name);
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit old{}, small{};
    getrlimit(RLIMIT_FSIZE, &old);
    small.rlim_cur = 4096;
    small.rlim_max = old.rlim_max;
    setrlimit(RLIMIT_FSIZE, &small);
    store->write(name, bufferOf(noise), nullptr, CAppData::kChunkData);
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_EQ(heard, 0);
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(folderEntries(productFolder()), std::vector<std::string>{"item"});
    auto fresh = productStore(bundle, prefs);
    EXPECT_EQ(utf8(fresh->readString("item", "")), "old");
}

TEST_F(AppDataTest, DamagedItemIsReportedAndKeptWhenReplaced) {
    std::filesystem::create_directories(productFolder());
    std::filesystem::create_directories(bundle + "Tarvelo Settings/Audio Plug-Ins/Ondalis");
    const std::string first = bundle + "Tarvelo Settings/Audio Plug-Ins/Ondalis/";
    std::string damaged = stringItemFile("precious list");
    damaged[damaged.size() - 3] ^= 0x5A;
    writeFile(first + "list", damaged);
    writeFile(productFolder() + "list", stringItemFile("older copy"));

    auto store = productStore(bundle, prefs);
    LogCapture log;
    // The damaged file hides the valid one in the second folder; the read
    // reports it and falls back to the default.
    EXPECT_EQ(utf8(store->readString("list", "default")), "default");
    EXPECT_TRUE(log.contains("Application data item \"list\" could not be read"));
    // Not cached: a later read tries the file again.
    log.lines.clear();
    EXPECT_EQ(utf8(store->readString("list", "default")), "default");
    EXPECT_TRUE(log.contains("could not be read"));

    // A write replaces the item but keeps the damaged file aside.
    store->writeString("list", "new list", nullptr);
    EXPECT_EQ(readFile(first + "list.damaged"), damaged);
    auto fresh = productStore(bundle, prefs);
    EXPECT_EQ(utf8(fresh->readString("list", "")), "new list");
    EXPECT_EQ(readFile(productFolder() + "list"), stringItemFile("older copy"));

    // Later writes of the now sound item keep nothing more.
    std::filesystem::remove(first + "list.damaged");
    store->writeString("list", "newer list", nullptr);
    EXPECT_FALSE(fileExists(first + "list.damaged"));
}

// Each damage is kept: a second damaged item (a third, ...) is kept beside
// the first copy, never over it, so the bytes of every damage stay.
TEST_F(AppDataTest, EveryDamagedCopyIsKept) {
    auto store = productStore("", prefs);
    const std::string item = productFolder() + "list";
    ASSERT_TRUE(store->write(CString("list"), bufferOf("sound"), nullptr, CAppData::kChunkData));
    std::vector<std::string> damages;
    for (int i = 0; i < 3; ++i) {
        std::string damaged = chunkFile("damage " + std::to_string(i), CAppData::kChunkData);
        damaged[damaged.size() - 2] ^= 0x5A;
        damages.push_back(damaged);
        writeFile(item, damaged);
        LogCapture log;
        CByteBuffer out;
        store->read(CString("list"), out, CAppData::kChunkData, true);
        ASSERT_TRUE(store->isItemDamaged(CString("list")));
        ASSERT_TRUE(store->write(CString("list"), bufferOf("sound " + std::to_string(i)), nullptr,
                                 CAppData::kChunkData));
    }
    EXPECT_EQ(readFile(item + ".damaged"), damages[0]);
    EXPECT_EQ(readFile(item + ".damaged.2"), damages[1]);
    EXPECT_EQ(readFile(item + ".damaged.3"), damages[2]);
    EXPECT_EQ(folderEntries(productFolder()),
              (std::vector<std::string>{"list", "list.damaged", "list.damaged.2", "list.damaged.3"}));
    auto fresh = productStore("", prefs);
    CByteBuffer out;
    fresh->read(CString("list"), out, CAppData::kChunkData, false);
    EXPECT_EQ(stringOf(out), "sound 2");
}

// An item file that a user replaced by a symbolic link (to keep it in a
// synchronised folder) stays a link: writes go to the file it leads to.
TEST_F(AppDataTest, AnItemThatIsALinkStaysALink) {
    auto store = productStore("", prefs);
    ASSERT_TRUE(store->write(CString("made"), bufferOf("x"), nullptr, CAppData::kChunkData));
    const std::string elsewhere = temp.path() + "/synced/";
    std::filesystem::create_directories(elsewhere);
    writeFile(elsewhere + "list", chunkFile("before", CAppData::kChunkData));
    ASSERT_EQ(symlink((elsewhere + "list").c_str(), (productFolder() + "list").c_str()), 0);
    ASSERT_TRUE(store->write(CString("list"), bufferOf("after"), nullptr, CAppData::kChunkData));
    EXPECT_TRUE(std::filesystem::is_symlink(productFolder() + "list"));
    EXPECT_EQ(readFile(elsewhere + "list"), chunkFile("after", CAppData::kChunkData));
    EXPECT_EQ(folderEntries(elsewhere), std::vector<std::string>{"list"});
    ASSERT_TRUE(store->update(CString("list"), nullptr, CAppData::kChunkData, [](CByteBuffer& bytes, bool) {
        bytes = bufferOf(stringOf(bytes) + " and more");
        return true;
    }));
    EXPECT_TRUE(std::filesystem::is_symlink(productFolder() + "list"));
    EXPECT_EQ(readFile(elsewhere + "list"), chunkFile("after and more", CAppData::kChunkData));
}

TEST_F(AppDataTest, DamagedItemWithReloadGivesTheCachedCopy) {
    auto store = productStore(bundle, prefs);
    store->write("raw", bufferOf("cached"), nullptr, CAppData::kChunkData);
    writeFile(productFolder() + "raw", "garbage that is no chunk");
    LogCapture log;
    CByteBuffer out;
    store->read("raw", out, CAppData::kChunkData, true);
    EXPECT_EQ(stringOf(out), "cached");
    EXPECT_TRUE(log.contains("could not be read"));
}

// A name in a store folder that is not a regular file (a named pipe without
// a writer, a folder, a device) counts as absent: the read neither waits nor
// takes it for a damaged item, it is reported in the log, and the embedded
// default serves the item. The folder is this program's own preferences
// folder.
TEST(AppDataNonRegularFiles, CountAsAbsent) {
    const std::string preferences = utf8(CSystem::getUserPreferencesFolder());
    ASSERT_FALSE(preferences.empty());
    const std::string folder = preferences + "non-regular-items/";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string embedded = chunkFile("embedded", CAppData::kChunkData);
    CResourceMap::registerResource("AppDataNonRegular_item", embedded.data(), std::uint32_t(embedded.size()));

    const struct {
        const char* what;
        std::function<bool(const std::string&)> make;
    } cases[] = {
        {"named pipe", [](const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; }},
        {"folder", [](const std::string& path) { return std::filesystem::create_directory(path); }},
        {"device", [](const std::string& path) { return symlink("/dev/null", path.c_str()) == 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder + "item";
        std::filesystem::remove_all(path);
        ASSERT_TRUE(c.make(path));
        CAppData store(CString("non-regular-items/"), CString(), CString("AppDataNonRegular_"));
        store.setFolderBases(CString(), text(preferences));
        LogCapture log;
        auto reading = std::async(std::launch::async, [&store] {
            CByteBuffer out;
            store.read("item", out, CAppData::kChunkData, false);
            return stringOf(out);
        });
        if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Let the blocked open go on (it then reads nothing) before failing.
            const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) close(writer);
            reading.wait();
            ADD_FAILURE() << "the read waited on the pipe";
            continue;
        }
        EXPECT_EQ(reading.get(), "embedded");
        EXPECT_TRUE(log.contains("Application data item \"item\": \"" + path + "\" is not a regular file"));
        EXPECT_FALSE(log.contains("could not be read"));
    }
    CResourceMap::unregisterResource("AppDataNonRegular_item");
    std::filesystem::remove_all(folder);
}

}  // namespace

TEST_F(AppDataTest, WriteTellsWhetherTheItemReachedTheDisk) {
    auto store = productStore("", prefs);
    EXPECT_TRUE(store->write(CString("item"), bufferOf("data"), nullptr, CAppData::kChunkData));
    // A folder in the item's place cannot be replaced.
    std::filesystem::create_directories(productFolder() + "taken/inside");
    EXPECT_FALSE(store->write(CString("taken"), bufferOf("data"), nullptr, CAppData::kChunkData));
    // What did not reach the disk is not served either: the item's readers
    // (a later instance reading the default preset) see what is stored.
    CByteBuffer out;
    store->read(CString("taken"), out, CAppData::kChunkData, false);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(store->write(CString("a/b"), bufferOf("data"), nullptr, CAppData::kChunkData));
    // A folder that cannot be made.
    writeFile(temp.path() + "/blocker", "x");
    auto blocked = productStore("", temp.path() + "/blocker/prefs/");
    EXPECT_FALSE(blocked->write(CString("item"), bufferOf("data"), nullptr, CAppData::kChunkData));
}

TEST_F(AppDataTest, ItemsWhoseContentIsUnusableAreKeptAsideToo) {
    auto store = productStore("", prefs);
    ASSERT_TRUE(store->write(CString("list"), bufferOf("unusable"), nullptr, CAppData::kChunkData));
    const std::string kept = readFile(productFolder() + "list");
    EXPECT_FALSE(store->isItemDamaged(CString("list")));
    // A reader finds the content unusable: the next write keeps it aside.
    store->markItemDamaged(CString("list"));
    EXPECT_TRUE(store->isItemDamaged(CString("list")));
    ASSERT_TRUE(store->write(CString("list"), bufferOf("good"), nullptr, CAppData::kChunkData));
    EXPECT_EQ(readFile(productFolder() + "list.damaged"), kept);
    EXPECT_FALSE(store->isItemDamaged(CString("list")));
    // An item without a file has nothing to keep.
    store->markItemDamaged(CString("absent"));
    EXPECT_FALSE(store->isItemDamaged(CString("absent")));
    // A file that does not decode counts as damaged.
    std::string broken = readFile(productFolder() + "list");
    broken[broken.size() - 2] ^= 0x5A;
    writeFile(productFolder() + "list", broken);
    CByteBuffer out;
    LogCapture log;
    store->read(CString("list"), out, CAppData::kChunkData, true);
    EXPECT_TRUE(store->isItemDamaged(CString("list")));
}

TEST_F(AppDataTest, AnItemDeclaringMoreThanItsDataCanHoldIsDamaged) {
    auto store = productStore("", prefs);
    ASSERT_TRUE(store->write(CString("list"), bufferOf("small"), nullptr, CAppData::kChunkData));
    // 60 MiB declared over a few bytes, with a matching check value.
    std::string item = readFile(productFolder() + "list");
    const std::uint8_t size[4] = {0x00, 0x00, 0xC0, 0x03};
    const std::uint32_t check = std::uint32_t(adler32(1, size, 4));
    for (int i = 0; i < 4; ++i) {
        item[std::size_t(4 + i)] = char(size[i]);
        item[std::size_t(8 + i)] = char(std::uint8_t(check >> (8 * i)));
    }
    writeFile(productFolder() + "list", item);
    auto fresh = productStore("", prefs);
    LogCapture log;
    CByteBuffer out;
    fresh->read(CString("list"), out, CAppData::kChunkData, true);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(log.contains("declares 62914560 bytes"));
    EXPECT_TRUE(fresh->isItemDamaged(CString("list")));
}

// ---------------------------------------------------------------------------
// Two processes
// ---------------------------------------------------------------------------

namespace {

// The child side of the tests below, run as its own process in the folder
// ONDALIS_APPDATA_CHILD_PREFS: appends ONDALIS_APPDATA_CHILD_TEXT to the raw
// item "list" (update), or writes it whole (write) after a file
// ONDALIS_APPDATA_CHILD_READY has been made.
struct ChildRequest {
    std::string prefs, text, ready;
    bool whole = false;
    static bool get(ChildRequest& request) {
        const char* prefs = std::getenv("ONDALIS_APPDATA_CHILD_PREFS");
        if (!prefs) return false;
        request.prefs = prefs;
        request.text = std::getenv("ONDALIS_APPDATA_CHILD_TEXT");
        const char* ready = std::getenv("ONDALIS_APPDATA_CHILD_READY");
        request.ready = ready ? ready : "";
        request.whole = std::getenv("ONDALIS_APPDATA_CHILD_WHOLE") != nullptr;
        return true;
    }
    std::vector<std::pair<std::string, std::string>> variables() const {
        std::vector<std::pair<std::string, std::string>> out = {{"ONDALIS_APPDATA_CHILD_PREFS", prefs},
                                                                {"ONDALIS_APPDATA_CHILD_TEXT", text}};
        if (!ready.empty()) out.emplace_back("ONDALIS_APPDATA_CHILD_READY", ready);
        if (whole) out.emplace_back("ONDALIS_APPDATA_CHILD_WHOLE", "1");
        return out;
    }
};

TEST(AppDataChild, ChangesTheItem) {
    ChildRequest request;
    if (!ChildRequest::get(request)) GTEST_SKIP() << "the other process of the AppDataProcesses tests";
    CAppDataLocal store("Tarvelo", "Audio Plug-Ins", "Ondalis");
    store.setFolderBases(CString(), text(request.prefs));
    if (!request.ready.empty()) writeFile(request.ready, "ready");
    if (request.whole) {
        // What the store reports goes to the output, for the other side.
        LogCapture log;
        EXPECT_TRUE(store.write(CString("list"), bufferOf(request.text), nullptr, CAppData::kChunkData));
        for (const std::string& line : log.lines) std::printf("%s\n", line.c_str());
        return;
    }
    EXPECT_TRUE(store.update(CString("list"), nullptr, CAppData::kChunkData, [&](CByteBuffer& bytes, bool) {
        bytes = bufferOf(stringOf(bytes) + request.text);
        return true;
    }));
}

class AppDataProcesses : public AppDataTest {
protected:
    std::string itemText() {
        CByteBuffer out;
        productStore("", prefs)->read(CString("list"), out, CAppData::kChunkData, true);
        return stringOf(out);
    }
};

// Two processes change one item at once: the second waits for the first's
// lock, then changes what the first wrote, so both changes stay. The same
// holds for an item that neither has written yet, which has no file to
// lock: the first to create it wins, and the other changes what it made.
TEST_F(AppDataProcesses, ChangesOfTwoProcessesBothStay) {
    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "an item on disk" : "a new item");
        std::filesystem::remove_all(prefs);
        std::filesystem::create_directories(prefs);
        auto store = productStore("", prefs);
        if (existing) {
            ASSERT_TRUE(store->write(CString("list"), bufferOf("first"), nullptr, CAppData::kChunkData));
        }
        const std::string ready = temp.path() + "/child-ready";
        std::remove(ready.c_str());
        ChildRequest request{prefs, ",child", ready, false};
        filetest::ChildTest child("AppDataChild.ChangesTheItem", request.variables());
        bool started = false;
        bool childWrote = false;
        ASSERT_TRUE(store->update(CString("list"), nullptr, CAppData::kChunkData, [&](CByteBuffer& bytes, bool) {
            if (!started) {
                // The other process starts its change while this one is
                // half-way through. An item on disk it changes after this
                // one, whenever it comes to the lock (the pause lets it come
                // to it while this one holds it); a new item it has made
                // by the time this one goes on.
                started = child.start();
                if (existing) {
                    for (int i = 0; i < 500 && !fileExists(ready); ++i) usleep(10000);
                    usleep(300000);
                } else {
                    for (int i = 0; i < 6000 && !fileExists(productFolder() + "list"); ++i) usleep(10000);
                    childWrote = fileExists(productFolder() + "list");
                }
            }
            bytes = bufferOf(stringOf(bytes) + ",parent");
            return true;
        }));
        ASSERT_TRUE(started);
        EXPECT_TRUE(existing || childWrote) << "the other process made no item";
        EXPECT_EQ(child.wait(), 0) << child.output();
        EXPECT_EQ(itemText(), existing ? "first,parent,child" : ",child,parent");
        EXPECT_EQ(folderEntries(productFolder()), std::vector<std::string>{"list"});
    }
}

// Another process's write reaches no listener by itself: a refresh finds
// the file changed, reads it and tells the item's listeners once.
TEST_F(AppDataProcesses, ARefreshTakesAnotherProcesssWrite) {
    auto store = productStore("", prefs);
    ASSERT_TRUE(store->write(CString("list"), bufferOf("mine"), nullptr, CAppData::kChunkData));
    int heard = 0;
    CountingListener listener(&heard);
    CString name("list");
    listener.attachItem(store.get(), name);
    EXPECT_FALSE(store->refreshItem(name));

    ChildRequest request{prefs, "theirs", "", true};
    filetest::ChildTest child("AppDataChild.ChangesTheItem", request.variables());
    ASSERT_EQ(child.run(), 0) << child.output();
    CByteBuffer out;
    store->read(name, out, CAppData::kChunkData, false);
    EXPECT_EQ(stringOf(out), "mine");
    EXPECT_EQ(heard, 0);

    EXPECT_TRUE(store->refreshItem(name));
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(listener.lastSender, nullptr);
    store->read(name, out, CAppData::kChunkData, false);
    EXPECT_EQ(stringOf(out), "theirs");
    EXPECT_FALSE(store->refreshItem(name));
    EXPECT_EQ(heard, 1);
    // An item this store never read or wrote has nothing to refresh.
    EXPECT_FALSE(store->refreshItem(CString("other")));
}

// The other process of AWriteAfterAKilledWriteLeavesNoTemporary: writes
// the item "big" over and over until it is killed (for a minute at most).
TEST(AppDataChild, WritesUntilKilled) {
    const char* prefs = std::getenv("ONDALIS_APPDATA_KILLED_PREFS");
    if (!prefs) GTEST_SKIP() << "the other process of AWriteAfterAKilledWriteLeavesNoTemporary";
    CAppDataLocal store("Tarvelo", "Audio Plug-Ins", "Ondalis");
    store.setFolderBases(CString(), text(prefs));
    const CByteBuffer data = bufferOf(filetest::noise(4u << 20, 7));
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < end) store.write(CString("big"), data, nullptr, CAppData::kChunkData);
}

// A writer killed in the middle of a write leaves its temporary behind;
// the next write into the folder, by another process, removes it. The item
// the killed writer was replacing is whole.
TEST_F(AppDataProcesses, AWriteAfterAKilledWriteLeavesNoTemporary) {
    auto store = productStore("", prefs);
    ASSERT_TRUE(store->write(CString("list"), bufferOf("mine"), nullptr, CAppData::kChunkData));
    filetest::ChildTest child("AppDataChild.WritesUntilKilled", {{"ONDALIS_APPDATA_KILLED_PREFS", prefs}});
    ASSERT_TRUE(filetest::killDuringWrite(child, productFolder(), ".appdata-")) << child.output();
    ASSERT_TRUE(store->write(CString("list"), bufferOf("again"), nullptr, CAppData::kChunkData));
    EXPECT_EQ(filetest::namesStartingWith(productFolder(), ".appdata-"), std::vector<std::string>{});
    auto fresh = productStore("", prefs);
    CByteBuffer out;
    fresh->read(CString("big"), out, CAppData::kChunkData, true);
    EXPECT_FALSE(fresh->isItemDamaged(CString("big")));
    EXPECT_EQ(itemText(), "again");
}

// A damaged item on disk that this process never read is not lost when
// it writes the item whole (as a second host, the render host, or a
// default preset, scale or palette write does): the file is looked at
// under the item's lock, kept aside and reported.
TEST_F(AppDataProcesses, ADamagedItemIsKeptByAProcessThatNeverReadIt) {
    std::filesystem::create_directories(productFolder());
    std::string damaged = chunkFile("precious", CAppData::kChunkData);
    damaged[damaged.size() - 2] ^= 0x5A;
    writeFile(productFolder() + "list", damaged);
    ChildRequest request{prefs, "theirs", "", true};
    filetest::ChildTest child("AppDataChild.ChangesTheItem", request.variables());
    ASSERT_EQ(child.run(), 0) << child.output();
    EXPECT_EQ(readFile(productFolder() + "list.damaged"), damaged);
    EXPECT_NE(child.output().find("was kept as"), std::string::npos) << child.output();
    EXPECT_EQ(itemText(), "theirs");
    // The same in this process, for a second damage.
    writeFile(productFolder() + "list", damaged);
    auto store = productStore("", prefs);
    LogCapture log;
    EXPECT_TRUE(store->write(CString("list"), bufferOf("mine"), nullptr, CAppData::kChunkData));
    EXPECT_EQ(readFile(productFolder() + "list.damaged.2"), damaged);
    EXPECT_TRUE(log.contains("list.damaged.2"));
    EXPECT_EQ(itemText(), "mine");
}

}  // namespace

// Temporaries in the settings folder: those of writers that run stay,
// those that killed writers left go at the next write, and nothing else
// in the folder is touched.
TEST_F(AppDataTest, OnlyTemporariesOfKilledWritersAreRemoved) {
    auto store = productStore("", prefs);
    ASSERT_TRUE(store->write(CString("list"), bufferOf("a"), nullptr, CAppData::kChunkData));
    const std::string folder = productFolder();
    const pid_t running = fork();
    if (running == 0) {
        pause();
        _exit(0);
    }
    ASSERT_GT(running, 0);
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    waitpid(ended, nullptr, 0);
    auto temporary = [&](pid_t pid, int n) {
        return ".appdata-" + std::to_string(pid) + "-" + std::to_string(n) + ".tmp";
    };
    struct Case {
        std::string name;
        std::string content;
        bool stays;
    };
    const Case cases[] = {
        {temporary(running, 1), "data", true},   // its writer runs
        {temporary(ended, 1), "data", false},    // left by a writer that ended
        {temporary(ended, 2), "held", true},     // held by a writer (another pid namespace)
        {temporary(ended, 3), "", true},         // empty and new: its writer may not hold it yet
        {".appdata-x.tmp", "data", true},        // no temporary of ours
        {"notes.tmp", "data", true},
    };
    for (const Case& c : cases) writeFile(folder + c.name, c.content);
    const int held = open((folder + temporary(ended, 2)).c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    struct flock hold {};
    hold.l_type = F_WRLCK;
    hold.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(held, F_OFD_SETLK, &hold), 0);

    ASSERT_TRUE(store->write(CString("list"), bufferOf("b"), nullptr, CAppData::kChunkData));
    for (const Case& c : cases) EXPECT_EQ(fileExists(folder + c.name), c.stays) << c.name;
    close(held);
    kill(running, SIGKILL);
    waitpid(running, nullptr, 0);
}

// An item file keeps its permission bits through a write (a user who made
// it read-only keeps it read-only).
TEST_F(AppDataTest, AnItemKeepsItsPermissionBits) {
    auto store = productStore("", prefs);
    const std::string item = productFolder() + "list";
    for (const mode_t mode : {mode_t(0444), mode_t(0600), mode_t(0640)}) {
        ASSERT_TRUE(store->write(CString("list"), bufferOf("before"), nullptr, CAppData::kChunkData));
        ASSERT_EQ(chmod(item.c_str(), mode), 0);
        ASSERT_TRUE(store->write(CString("list"), bufferOf("after"), nullptr, CAppData::kChunkData));
        struct stat info {};
        ASSERT_EQ(stat(item.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_EQ(readFile(item), chunkFile("after", CAppData::kChunkData));
    }
}

// A write that fails says why, in the log and to the caller; the item
// stays as it was and no temporary is left.
TEST_F(AppDataTest, AFailedWriteNamesItsCause) {
    auto store = productStore("", prefs);
    ASSERT_TRUE(store->write(CString("list"), bufferOf("kept"), nullptr, CAppData::kChunkData));
    std::filesystem::create_directories(productFolder() + "taken/inside");
    LogCapture log;
    CAppData::WriteFailure failure = CAppData::WriteFailure::kNone;
    EXPECT_FALSE(store->write(CString("taken"), bufferOf("data"), nullptr, CAppData::kChunkData, &failure));
    EXPECT_EQ(failure, CAppData::WriteFailure::kItemIsFolder);
    EXPECT_TRUE(log.contains("Application data item \"taken\" was not written: the item is a folder"));
    EXPECT_TRUE(std::filesystem::is_directory(productFolder() + "taken/inside"));
    EXPECT_EQ(folderEntries(productFolder()), (std::vector<std::string>{"list", "taken"}));

    // A file where the store's folder belongs.
    writeFile(temp.path() + "/blocker", "x");
    auto blocked = productStore("", temp.path() + "/blocker/prefs/");
    log.lines.clear();
    EXPECT_FALSE(blocked->write(CString("item"), bufferOf("data"), nullptr, CAppData::kChunkData, &failure));
    EXPECT_EQ(failure, CAppData::WriteFailure::kNoFolder);
    EXPECT_TRUE(log.contains("cannot be made"));
    EXPECT_EQ(std::string(CAppData::describe(failure)), "the settings folder cannot be made");
    EXPECT_EQ(utf8(blocked->describeFor(failure)),
              "the settings folder \"" + temp.path() + "/blocker/prefs/Tarvelo/Audio Plug-Ins/Ondalis/\" cannot be "
              "made");
}

// The same on a disk that is read-only, or full: made as a small file
// system of its own, where this process may mount one.
TEST_F(AppDataTest, AWriteToAReadOnlyOrFullDiskNamesItsCause) {
    std::filesystem::create_directories(productFolder());
    {
        filetest::SmallDisk probe(productFolder(), 64 * 1024);
        if (!probe.ok()) GTEST_SKIP() << "no small file system can be mounted here: " << probe.error();
    }
    struct Case {
        const char* what;
        bool readOnly;
        CAppData::WriteFailure failure;
        const char* logged;
    };
    const Case cases[] = {
        {"read-only", true, CAppData::WriteFailure::kReadOnly, "was not written: the settings folder is read-only"},
        {"full", false, CAppData::WriteFailure::kDiskFull, "was not written: the disk is full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        filetest::SmallDisk disk(productFolder(), 64 * 1024);
        ASSERT_TRUE(disk.ok());
        auto store = productStore("", prefs);
        ASSERT_TRUE(store->write(CString("list"), bufferOf("kept"), nullptr, CAppData::kChunkData));
        const std::string before = readFile(productFolder() + "list");
        ASSERT_TRUE(c.readOnly ? disk.makeReadOnly() : disk.fill());
        LogCapture log;
        CAppData::WriteFailure failure = CAppData::WriteFailure::kNone;
        EXPECT_FALSE(store->write(CString("list"), bufferOf(filetest::noise(32 * 1024, 3)), nullptr,
                                  CAppData::kChunkData, &failure));
        EXPECT_EQ(failure, c.failure);
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_EQ(readFile(productFolder() + "list"), before);
        EXPECT_EQ(filetest::namesStartingWith(productFolder(), ".appdata-"), std::vector<std::string>{});
        // What is served is what is on disk.
        CByteBuffer out;
        store->read(CString("list"), out, CAppData::kChunkData, false);
        EXPECT_EQ(stringOf(out), "kept");
    }
}
