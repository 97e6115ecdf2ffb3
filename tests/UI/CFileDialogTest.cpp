// File dialogs with a scripted chooser: requests run from the UI loop, the
// chooser's output comes through a watched pipe, and the outcome reaches the
// requester's listeners in the fixed argument layout.

#include "UI/CFileDialog.h"

#include <sys/stat.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Core/CAppData.h"
#include "Core/CMemoryReader.h"
#include "Core/CObjectTree.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/EventTestSupport.h"
#include "Core/FileTestSupport.h"
#include "Platform/CChildReaper.h"
#include "Platform/CMonotonicClock.h"
#include "Platform/CRunLoop.h"
#include "ScriptedLauncher.h"
#include "UI/CStdEventBridge.h"

namespace {

// Tests the file dialog service end to end with a scripted launcher that records each chooser's
// argv, plays back canned output and exit status, and pretends only the listed programs are
// installed. The fixture points the app-data stores at a temporary prefs folder and builds a
// bridge object "ui" holding a listener "req" that listens for its own "ping" event. Each run
// queues one chooser answer, calls open, and settles the loop. A request goes through these stages
// in order: open records it, a pump starts the chooser and watches its pipe, the ready watch reads
// and reaps it, and a later pump delivers the bridged result that readArgs turns into a map.
const CCreatorTableEntry kFileDialogTestCreators[] = {
    creatorRow<CStdEventBridge>("test:fdlg-bridge"),
    TRV_CREATOR_END,
};

using Args = std::map<std::string, std::string>;
using Argv = std::vector<std::string>;

// The arguments of a result event: texts as they are, integers as "#n";
// the keys that the dispatch and the bridge add are left out.
Args readArgs(CAttrMap& args) {
    Args out;
    for (auto& node : args) {
        const std::string key = utf8(node.key);
        // These keys come from the dispatch and the bridge, not from the dialog, so each case's
        // expected map lists only the dialog's own arguments and the ones the caller passed
        // through.
        if (key == "sender" || key == "event-name" || key == "listener" || key == "listener-id" ||
            key == "listener-proc")
            continue;
        // The "#" prefix keeps an integer apart from a text of the same digits: a count of 2 reads
        // "#2", while a passed-through text "3" stays "3".
        out[key] = node.value.kind() == CAttrValue::kInt ? "#" + std::to_string(node.value.getInt())
                                                          : utf8(node.value.getText());
    }
    return out;
}

// One row of a case's filter list: the extension is the key given to params.filters.set and the
// description is its value.
struct Filter {
    const char* extension;
    const char* description;
};

// Fake monotonic time, read through fakeNow once that is installed as the clock source; the
// reaping test moves it forward by 1'000'000'000 to let the child reaper act.
std::atomic<std::uint64_t> gNow{0};
std::uint64_t fakeNow() { return gNow.load(); }

// The view access of the tests: objects named "view" are views; what their
// error windows show is recorded.
std::vector<std::string> gShown;
// Only an object named exactly "view" passes, so in the picker test "ui.view" gets an error window
// while "ui.req" gets a log line.
bool testIsView(CObject* object) { return utf8(object->getName()) == "view"; }
// Records "full name: text" with one trailing line end stripped, for example "ui.view: No file
// chooser was found. Please install ...".
void testShowError(CObject* view, CError* error) {
    CString text;
    CError::takeText(error, text, false);
    std::string line = utf8(text);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    gShown.push_back(utf8(view->getFullName()) + ": " + line);
}
// Installed only by the picker test; TearDown clears it again with setViewAccess(nullptr).
const CFileDialog::ViewAccess kTestViewAccess = {&testIsView, &testShowError};

class FileDialogTest : public EventTestFixture {
protected:
    // The current stores are saved before they are replaced so TearDown can put them back.
    // baseWatches is taken before any request, so tests can check that every pipe watch has been
    // removed again.
    void SetUp() override {
        EventTestFixture::SetUp();
        registerTestCreators(kFileDialogTestCreators);
        ASSERT_TRUE(temp.ok());
        loop = CRunLoop::acquireCurrent();
        baseWatches = loop->watchCount();
        previous[0] = CAppData::globalStore();
        previous[1] = CAppData::groupStore();
        previous[2] = CAppData::localStore();
        global = std::make_unique<CAppDataGlobal>("Tarvelo", "Audio Plug-Ins");
        group = std::make_unique<CAppDataGroup>("Tarvelo", "Audio Plug-Ins");
        local = std::make_unique<CAppDataLocal>("Tarvelo", "Audio Plug-Ins", "Ondalis");
        // Every store gets its folder base inside the temp folder, so last-folder items written by
        // the dialog or the tests stay there.
        for (CAppData* store : {static_cast<CAppData*>(global.get()), static_cast<CAppData*>(group.get()),
                                static_cast<CAppData*>(local.get())})
            store->setFolderBases(CString(), CString((temp.path() + "/prefs/").c_str()));
        CAppData::installStores(global.get(), group.get(), local.get());
        ui = makeChild(root, "test:fdlg-bridge", "ui");
        requester = makeRequester(ui, "req");
        // By default only zenity counts as installed; the picker test changes this per case.
        launcher.programs = {"zenity"};
        gShown.clear();
    }
    // Settling first lets pending requests finish. The dialog is destroyed while the object tree
    // and the loop still exist, then the final pump runs the calls posted during teardown before
    // the loop is released.
    void TearDown() override {
        settle();
        dialog.reset();
        EventTestFixture::TearDown();
        loop->pump();
        loop->release();
        CAppData::installStores(previous[0], previous[1], previous[2]);
        CFileDialog::setViewAccess(nullptr);
    }

    // A listener of its own result event "ping" that records the arguments.
    TestListener* makeRequester(CObject* parent, const char* name) {
        auto* listener = static_cast<TestListener*>(makeChild(parent, "test:events-listener", name));
        // The requester listens to its own full name on "ping", which is the resultEvent every
        // request names, so the dialog's result reaches this listener.
        listener->listenObject(listener->getFullName(), "ping", "ping");
        listener->action = [this](TestListener*, CAttrMap& args) { results.push_back(readArgs(args)); };
        return listener;
    }
    // Runs the UI loop until nothing is left: posted calls, readable pipes,
    // bridged events.
    void settle() {
        // Each round runs the ready pipe watches and then the posted calls; the first round in
        // which both report zero work ends it. The 50-round bound keeps a loop that never goes
        // idle from hanging the test.
        for (int i = 0; i < 50; ++i)
            if (loop->runReadyWatches() + loop->pump() == 0) return;
    }
    // The cases use mode 0 for open, 1 for save and 2 for folder choice, and modes 3 and -1 to
    // test invalid input. multiple is passed as 1 or 0.
    static CFileDialogParams request(std::int32_t mode, bool multiple = false) {
        CFileDialogParams params;
        params.mode = mode;
        params.multiple = multiple ? 1 : 0;
        params.resultEvent = "ping";
        return params;
    }
    // Opens with one scripted answer of the chooser and runs it to the end.
    void run(const CFileDialogParams& params, const std::string& output, int status = 0,
             TestListener* who = nullptr) {
        // The answer is queued before open so that it is there when the loop starts the chooser.
        // Status 0 with empty output stands for a chooser closed with no choice.
        launcher.answers.push_back({output, status, ""});
        ASSERT_EQ(takeErrorText(dialog->open(who ? who : requester, params)), "");
        settle();
    }
    const Argv& lastArgv() {
        static const Argv none;
        // Gives the argv of the most recently started chooser, or a static empty one when none has
        // started.
        return launcher.started.empty() ? none : launcher.started.back();
    }
    static void writeBytes(CAppData* store, const char* item, const CByteBuffer& bytes) {
        // Writes raw bytes, so a test can store contents that the folder reader rejects.
        store->write(CString(item), bytes, nullptr, CAppData::kChunkData);
    }
    static void writeFolder(CAppData* store, const char* item, const std::string& folder) {
        // Serialises the text with CWriteSeqBuffer, the form that readFolder reads back with
        // CMemoryReader.
        CWriteSeqBuffer buffer;
        ASSERT_EQ(takeErrorText(buffer.writeString(CString::fromUtf8(folder.c_str()))), "");
        CByteBuffer bytes;
        buffer.getData(bytes);
        writeBytes(store, item, bytes);
    }
    static std::string readFolder(CAppData* store, const char* item) {
        CByteBuffer bytes;
        store->read(CString(item), bytes, CAppData::kChunkData, false);
        // "(none)" and "(unreadable) ..." make a missing item and a bad item show up as distinct
        // values in EXPECT_EQ output.
        if (bytes.isEmpty()) return "(none)";
        CMemoryReader reader(bytes);
        CString text;
        if (CError* error = reader.readString(text)) return "(unreadable) " + takeErrorText(error);
        return utf8(text);
    }

    filetest::TempFolder temp;
    std::unique_ptr<CAppData> global, group, local;
    // Holds the global, group and local stores, in that order, as they were before SetUp.
    CAppData* previous[3] = {};
    ScriptedLauncher launcher;
    // A fresh service for each test; ChildReapedAfterItsPipeClosed destroys it early.
    std::unique_ptr<CFileDialog> dialog = std::make_unique<CFileDialog>();
    CRunLoop* loop = nullptr;
    int baseWatches = 0;
    CObject* ui = nullptr;
    TestListener* requester = nullptr;
    // One map per delivered result event, appended by every requester made through makeRequester.
    std::vector<Args> results;
};

// A single choice gives "path" ending in a slash plus "filename". With multiple set, the result
// has "count" and numbered keys, even for one file. A folder choice gives the path without a slash
// and an empty filename. A name with no extension gets the given default extension, or else the
// first filter key in order, so "/x/Mine" with filters aprs and abnk becomes "Mine.abnk".
TEST_F(FileDialogTest, ResultLayout) {
    struct Case {
        const char* what;
        std::int32_t mode;
        bool multiple;
        const char* defaultExtension;
        std::vector<Filter> filters;
        Args resultArgs;
        std::string output;
        Args expected;
    };
    // Worked case: from "/x/a.aprs", "/y/b.aprs", "/x/sub/c.aprs" and "/x/d.aprs", the path is the
    // first file's folder "/x/", so only a and d are kept (count "#2"). c is dropped because it
    // lies in a subfolder.
    const std::vector<Case> cases = {
        {"open one file", 0, false, "", {}, {}, "/x/y/Preset.aprs\n",
         {{"path", "/x/y/"}, {"filename", "Preset.aprs"}}},
        {"open one file, numbered layout", 0, true, "", {}, {}, "/x/y/Preset.aprs\n",
         {{"path", "/x/y/"}, {"count", "#1"}, {"0", "Preset.aprs"}}},
        {"open two files", 0, true, "", {}, {}, "/x/a.aprs\n/x/b.aprs\n",
         {{"path", "/x/"}, {"count", "#2"}, {"0", "a.aprs"}, {"1", "b.aprs"}}},
        {"choose a folder", 2, false, "", {}, {}, "/x/y\n", {{"path", "/x/y"}, {"filename", ""}}},
        {"the smallest filter is the default extension", 1, false, "", {{"aprs", "Preset"}, {"abnk", "Bank"}}, {},
         "/x/Mine\n", {{"path", "/x/"}, {"filename", "Mine.abnk"}}},
        {"a given default extension wins", 0, false, "aprs", {{"abnk", "Bank"}}, {}, "/x/Mine\n",
         {{"path", "/x/"}, {"filename", "Mine.aprs"}}},
        {"a name with an extension keeps it", 1, false, "", {{"aprs", "Preset"}}, {}, "/x/Mine.txt\n",
         {{"path", "/x/"}, {"filename", "Mine.txt"}}},
        {"numbered names get the extension too", 0, true, "", {{"aprs", "Preset"}}, {}, "/x/a\n/x/b.abnk\n",
         {{"path", "/x/"}, {"count", "#2"}, {"0", "a.aprs"}, {"1", "b.abnk"}}},
        {"result arguments ride along", 0, false, "", {}, {{"slot", "3"}, {"target", "bank"}}, "/x/y/P.aprs\n",
         {{"path", "/x/y/"}, {"filename", "P.aprs"}, {"slot", "3"}, {"target", "bank"}}},
        {"a file at the root", 0, false, "", {}, {}, "/a.aprs\n", {{"path", "/"}, {"filename", "a.aprs"}}},
        {"UTF-8 names, a character above 0xFFFF included", 0, false, "", {}, {},
         "/x/Pr\xC3\xA9sets/\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80.aprs\n",
         {{"path", "/x/Pr\xC3\xA9sets/"}, {"filename", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80.aprs"}}},
        {"files outside the first file's folder are left out", 0, true, "", {}, {},
         "/x/a.aprs\n/y/b.aprs\n/x/sub/c.aprs\n/x/d.aprs\n",
         {{"path", "/x/"}, {"count", "#2"}, {"0", "a.aprs"}, {"1", "d.aprs"}}},
        {"empty and relative lines are dropped", 0, false, "", {}, {}, "\nrelative.aprs\n/x/a.aprs\n",
         {{"path", "/x/"}, {"filename", "a.aprs"}}},
        {"an output without a closing line end", 2, false, "", {}, {}, "/x/y", {{"path", "/x/y"}, {"filename", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFileDialogParams params = request(c.mode, c.multiple);
        params.defaultExtension = c.defaultExtension;
        for (const Filter& filter : c.filters) params.filters.set(filter.extension, filter.description);
        for (const auto& [key, value] : c.resultArgs)
            params.resultArgs.getOrCreate(key.c_str())->value.setText(CString(value.c_str()));
        results.clear();
        LogCapture log;
        run(params, c.output);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0], c.expected);
        // Once the result is sent, the request record is gone.
        EXPECT_EQ(dialog->getRequestCount(), 0);
    }
    // What was left out or dropped is in the log.
    LogCapture log;
    // Dropped and left-out lines are logged with their text, while the result still goes out for
    // the lines that were kept.
    run(request(0, true), "/x/a.aprs\n/y/b.aprs\n");
    EXPECT_TRUE(log.contains("/y/b.aprs")) << ::testing::PrintToString(log.lines);
    run(request(0), "relative.aprs\n/x/a.aprs\n");
    EXPECT_TRUE(log.contains("relative.aprs")) << ::testing::PrintToString(log.lines);
}

// None of these outputs yields a result. In every case the record and the pipe watch are removed.
// A cancel (status 1) or a close with no output is silent, and each other failure is logged. 137
// is 128 plus signal 9, which is how a chooser ended by that signal reports its exit status.
TEST_F(FileDialogTest, NoChoiceSendsNothing) {
    struct Case {
        const char* what;
        std::string output;
        int status;
        const char* logged;  // null: nothing logged
    };
    const std::vector<Case> cases = {
        {"cancelled", "", 1, nullptr},
        {"closed with no choice", "", 0, nullptr},
        {"only lines that name no file", "\nPreset.aprs\nx/y\n", 0, "no absolute path"},
        {"a line that is not UTF-8", "/x/\xFF\xFE.aprs\n", 0, "not UTF-8"},
        {"a chooser that failed", "/x/a.aprs\n", 3, "exit status 3"},
        {"a chooser ended by a signal", "", 128 + 9, "exit status 137"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        results.clear();
        LogCapture log;
        run(request(0), c.output, c.status);
        EXPECT_TRUE(results.empty());
        EXPECT_EQ(dialog->getRequestCount(), 0);
        EXPECT_EQ(loop->watchCount(), baseWatches);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << ::testing::PrintToString(log.lines);
        } else {
            EXPECT_TRUE(log.lines.empty()) << ::testing::PrintToString(log.lines);
        }
    }
}

// buildChooserArgs is called directly, with the start folder passed apart from the params. Filters
// come out ordered by extension key (abnk before aprs), with the descriptions in the same order.
// zenity gets one "--filename=" made of the folder, a slash added, and the name. kdialog gets the
// folder as a positional argument, or "." when there is none, followed by "desc (patterns)".
// Folder mode gets no filter and ignores the file name.
TEST_F(FileDialogTest, ChooserArguments) {
    struct Case {
        const char* what;
        const char* chooser;
        std::int32_t mode;
        bool multiple;
        const char* startFolder;
        const char* fileName;
        Argv expected;
    };
    const std::vector<Case> cases = {
        {"zenity open, several files", "zenity", 0, true, "/start/here", "",
         {"zenity", "--file-selection", "--multiple", "--separator=\n", "--file-filter=Bank, Preset | *.abnk *.aprs",
          "--filename=/start/here/"}},
        {"zenity save with a name and no folder", "zenity", 1, false, "", "My.aprs",
         {"zenity", "--file-selection", "--save", "--confirm-overwrite",
          "--file-filter=Bank, Preset | *.abnk *.aprs", "--filename=My.aprs"}},
        {"zenity save, UTF-8 name in a folder", "zenity", 1, false, "/start/", "Pr\xC3\xA9set \xF0\x9F\x98\x80",
         {"zenity", "--file-selection", "--save", "--confirm-overwrite",
          "--file-filter=Bank, Preset | *.abnk *.aprs", "--filename=/start/Pr\xC3\xA9set \xF0\x9F\x98\x80"}},
        {"zenity folder: no filter, no name", "zenity", 2, false, "/start/here", "ignored",
         {"zenity", "--file-selection", "--directory", "--filename=/start/here/"}},
        {"zenity open with nothing to start from", "zenity", 0, false, "", "",
         {"zenity", "--file-selection", "--file-filter=Bank, Preset | *.abnk *.aprs"}},
        {"kdialog open, several files", "kdialog", 0, true, "/start/here", "",
         {"kdialog", "--getopenfilename", "/start/here/", "Bank, Preset (*.abnk *.aprs)", "--multiple",
          "--separate-output"}},
        {"kdialog save with nothing to start from", "kdialog", 1, false, "", "",
         {"kdialog", "--getsavefilename", ".", "Bank, Preset (*.abnk *.aprs)"}},
        {"kdialog folder", "kdialog", 2, false, "/start/here", "",
         {"kdialog", "--getexistingdirectory", "/start/here/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFileDialogParams params = request(c.mode, c.multiple);
        params.filters.set("aprs", "Preset");
        params.filters.set("abnk", "Bank");
        params.fileName = CString::fromUtf8(c.fileName);
        CStringArray argv;
        CFileDialog::buildChooserArgs(c.chooser, params, CString::fromUtf8(c.startFolder), argv);
        Argv got;
        for (int i = 0; i < argv.count(); ++i) got.push_back(utf8(argv[i]));
        EXPECT_EQ(got, c.expected);
    }
    // Filter keys that would break the one filter argument are left out;
    // descriptions lose the chooser's separator and repeats.
    CFileDialogParams params = request(0);
    // A key with a space and an empty key are dropped. Both remaining descriptions become "Preset
    // file", with the "|" blanked between its spaces, and the repeat is merged into one. Both
    // patterns stay.
    params.filters.set("a b", "Spaced");
    params.filters.set("aprs", "Preset | file");
    params.filters.set("abnk", "Preset | file");
    params.filters.set("", "Nothing");
    CStringArray argv;
    CFileDialog::buildChooserArgs("zenity", params, CString(), argv);
    // The three arguments are the program, --file-selection and the filter. Open mode with no
    // start folder and no name gets no --filename.
    ASSERT_EQ(argv.count(), 3);
    EXPECT_EQ(utf8(argv[2]), "--file-filter=Preset   file | *.abnk *.aprs");
}

TEST_F(FileDialogTest, SaveModeBlanksCharactersThatNoFileNameHolds) {
    struct Case {
        std::int32_t mode;
        const char* expected;
    };
    const Case cases[] = {
        {1, "--filename=a b c d e f g h i:j.aprs"},
        {0, "--filename=a|b\\c/d*e\"f>g<h?i:j.aprs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CFileDialogParams params = request(c.mode);
        params.fileName = "a|b\\c/d*e\"f>g<h?i:j.aprs";
        run(params, "");
        EXPECT_EQ(lastArgv().back(), c.expected);
    }
}

// zenity wins when both programs are present, and kdialog is used when it is the only one. With
// neither, a view requester gets the message in its error window and any other requester gets only
// a log line. No result and no record remain in any of these cases.
TEST_F(FileDialogTest, PicksZenityElseKdialogElseTellsTheRequester) {
    CFileDialog::setViewAccess(&kTestViewAccess);
    // The name "view" makes testIsView accept it, so its full name "ui.view" starts the shown
    // line.
    TestListener* view = makeRequester(ui, "view");
    struct Case {
        std::set<std::string> programs;
        TestListener* who;
        const char* started;      // argv[0], or null
        const char* shown;        // in the view's error window
        const char* logged;
    };
    const Case cases[] = {
        {{"zenity", "kdialog"}, requester, "zenity", nullptr, nullptr},
        {{"kdialog"}, requester, "kdialog", nullptr, nullptr},
        {{}, view, nullptr, "ui.view: No file chooser was found. Please install \"zenity\" (or \"kdialog\").", nullptr},
        {{}, requester, nullptr, nullptr, "Please install \"zenity\" (or \"kdialog\")."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.started ? c.started : c.shown ? "view" : "no view");
        launcher.programs = c.programs;
        launcher.started.clear();
        gShown.clear();
        LogCapture log;
        run(request(0), "", 1, c.who);
        ASSERT_EQ(launcher.started.size(), c.started ? 1u : 0u);
        if (c.started) {
            EXPECT_EQ(launcher.started[0][0], c.started);
        }
        EXPECT_EQ(gShown, c.shown ? std::vector<std::string>{c.shown} : std::vector<std::string>{});
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << ::testing::PrintToString(log.lines);
        }
        EXPECT_EQ(dialog->getRequestCount(), 0);
        EXPECT_TRUE(results.empty());
    }
}

// An item name with a leading "/" uses the global store under the name without the slash; any
// other name uses the local store. The same name holds folderB in the other store to prove it is
// not read or written. The folders are created because stored folders are checked before use.
TEST_F(FileDialogTest, LastFolderStoreFollowsTheItemName) {
    const std::string folderA = temp.path() + "/a", folderB = temp.path() + "/b";
    ASSERT_EQ(mkdir(folderA.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folderB.c_str(), 0755), 0);
    struct Case {
        const char* item;
        bool global;
        const char* stored;  // the item's name in its store
    };
    const Case cases[] = {{"/dlg-folder", true, "dlg-folder"}, {"dlg-place", false, "dlg-place"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        CAppData* chosen = c.global ? static_cast<CAppData*>(global.get()) : local.get();
        CAppData* other = c.global ? static_cast<CAppData*>(local.get()) : global.get();
        writeFolder(chosen, c.stored, folderA);
        writeFolder(other, c.stored, folderB);
        CFileDialogParams params = request(0);
        params.fileName = "P.aprs";
        params.lastFolderItem = c.item;
        run(params, "/x/y/Q.aprs\n");
        // The stored folderA is the start folder, joined to the name with a slash.
        EXPECT_EQ(lastArgv().back(), "--filename=" + folderA + "/P.aprs");
        ASSERT_EQ(results.size(), 1u);
        results.clear();
        // The chosen file's folder "/x/y/" replaces folderA in the chosen store only.
        EXPECT_EQ(readFolder(chosen, c.stored), "/x/y/");
        EXPECT_EQ(readFolder(other, c.stored), folderB);
    }
    // A folder choice is remembered without a closing slash.
    CFileDialogParams params = request(2);
    // A folder choice "/x/z" is stored as it came, without a closing slash.
    params.lastFolderItem = "dlg-place";
    run(params, "/x/z\n");
    EXPECT_EQ(readFolder(local.get(), "dlg-place"), "/x/z");
}

// An item that does not read makes open itself return an error, so no record is kept and no
// chooser starts. A folder that reads but is missing, relative or a plain file is skipped and
// logged, and the name alone is passed.
TEST_F(FileDialogTest, LastFolderIsCheckedBeforeUse) {
    const std::string file = temp.file("plain-file");
    filetest::writeFile(file, "x");
    // A stored item that does not read fails the open; nothing starts.
    const std::vector<std::string> unreadable = {std::string("\xFF\xFF\xFF\xFF" "x", 5), std::string("\x05\0\0\0a", 5)};
    for (const std::string& bytes : unreadable) {
        writeBytes(local.get(), "dlg-bad", CByteBuffer(bytes.data(), std::uint32_t(bytes.size())));
        CFileDialogParams params = request(0);
        params.lastFolderItem = "dlg-bad";
        EXPECT_NE(takeErrorText(dialog->open(requester, params)), "");
        EXPECT_EQ(dialog->getRequestCount(), 0);
        settle();
        EXPECT_TRUE(launcher.started.empty());
    }
    // A stored folder that is no existing folder is not given to the chooser.
    const std::vector<std::string> notFolders = {"/no/such/folder/anywhere", "relative/folder", file};
    for (const std::string& folder : notFolders) {
        SCOPED_TRACE(folder);
        writeFolder(local.get(), "dlg-odd", folder);
        CFileDialogParams params = request(1);
        params.fileName = "P.aprs";
        params.lastFolderItem = "dlg-odd";
        LogCapture log;
        run(params, "");
        EXPECT_EQ(lastArgv().back(), "--filename=P.aprs");
        EXPECT_TRUE(log.contains(folder)) << ::testing::PrintToString(log.lines);
    }
}

// Steps through one request by hand. open only records it, under id 1 with the requester's full
// name and tree id. The chooser starts on the next pump.
TEST_F(FileDialogTest, RequestRunsFromTheLoopAndReadsThePipe) {
    launcher.answers.push_back({"/x/y/P.aprs\n", 0, ""});
    ASSERT_EQ(takeErrorText(dialog->open(requester, request(0))), "");
    // Nothing happens within the current event.
    EXPECT_TRUE(launcher.started.empty());
    EXPECT_EQ(dialog->getRequestCount(), 1);
    const std::int32_t id = 1;
    EXPECT_EQ(utf8(dialog->getRequest(id).requesterName), "ui.req");
    EXPECT_EQ(dialog->getRequest(id).treeId, requester->getTreeId());

    // The loop starts the chooser and watches its pipe.
    loop->pump();
    ASSERT_EQ(launcher.started.size(), 1u);
    // One watch is added for the chooser's pipe.
    EXPECT_EQ(loop->watchCount(), baseWatches + 1);
    EXPECT_TRUE(results.empty());

    // The pipe's end: read, reaped, record gone; the event goes through the
    // bridge.
    EXPECT_EQ(loop->runReadyWatches(), 1);
    EXPECT_EQ(loop->watchCount(), baseWatches);
    EXPECT_EQ(dialog->getRequestCount(), 0);
    EXPECT_EQ(dialog->getRequest(id).id, 0);
    EXPECT_TRUE(results.empty());
    loop->pump();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].at("filename"), "P.aprs");
}

TEST_F(FileDialogTest, ChildReapedAfterItsPipeClosed) {
    // The fake clock lets the test control when the reaper looks at held children again.
    CMonotonicClock::Source previousClock = CMonotonicClock::setSource(&fakeNow);
    gNow = 5'000'000'000'000ull;
    // holdChildren keeps the child running after its pipe closes, so the request waits in the
    // reaper with its record still counted.
    launcher.holdChildren = true;
    run(request(0), "/x/y/P.aprs\n");
    // The pipe is closed, the child still runs: the request waits for it.
    EXPECT_EQ(loop->watchCount(), baseWatches);
    EXPECT_EQ(dialog->getRequestCount(), 1);
    EXPECT_EQ(CChildReaper::pendingCount(), 1);
    EXPECT_TRUE(results.empty());

    launcher.holdChildren = false;
    // Once the clock is advanced and the child is released, the next settle reaps it and only then
    // sends the result.
    gNow += 1'000'000'000ull;
    settle();
    EXPECT_EQ(CChildReaper::pendingCount(), 0);
    EXPECT_EQ(dialog->getRequestCount(), 0);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].at("path"), "/x/y/");

    // A service that ends while a chooser runs asks it to end and still
    // reaps it.
    launcher.holdChildren = true;
    run(request(0), "");
    // Destroying the service while a held chooser runs sends it one terminate and leaves it
    // pending in the reaper until it ends.
    dialog.reset();
    ASSERT_EQ(launcher.terminated.size(), 1u);
    EXPECT_EQ(CChildReaper::pendingCount(), 1);
    launcher.holdChildren = false;
    gNow += 1'000'000'000ull;
    settle();
    EXPECT_EQ(CChildReaper::pendingCount(), 0);
    // The previous clock source is restored, so later tests see real time.
    CMonotonicClock::setSource(previousClock);
}

// A requester destroyed after its chooser started gets no result, and nothing is logged. A
// separate root tree destroyed before the loop ran means its chooser never starts: the started
// count stays at 1, the chooser from the first half.
TEST_F(FileDialogTest, GoneRequesterGetsNothing) {
    // The requester destroyed while its chooser is open.
    launcher.answers.push_back({"/x/a.aprs\n", 0, ""});
    ASSERT_EQ(takeErrorText(dialog->open(requester, request(0))), "");
    loop->pump();
    CObject::destroy(requester);
    requester = nullptr;
    LogCapture log;
    settle();
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(dialog->getRequestCount(), 0);
    EXPECT_TRUE(log.lines.empty()) << ::testing::PrintToString(log.lines);

    // A whole editor tree closed before its chooser started: none starts.
    CObject* editor = new CObject();
    editor->initRootLinks(new CObjectTree());
    CObject* editorUi = makeChild(editor, "test:fdlg-bridge", "ui");
    TestListener* inEditor = makeRequester(editorUi, "req");
    launcher.answers.push_back({"/x/b.aprs\n", 0, ""});
    ASSERT_EQ(takeErrorText(dialog->open(inEditor, request(0))), "");
    CObject::destroy(editor);
    settle();
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(dialog->getRequestCount(), 0);
    EXPECT_EQ(launcher.started.size(), 1u);
}

// An invalid mode is accepted by open and then fails on the loop: it is logged, ends the record
// and starts nothing. A launcher answer whose third field holds an error text stands for a chooser
// that cannot start; that text is logged and the record ends.
TEST_F(FileDialogTest, FailuresEndTheRequest) {
    // An invalid mode is an error and no longer leaves the request pending.
    for (std::int32_t mode : {3, -1}) {
        SCOPED_TRACE(mode);
        LogCapture log;
        ASSERT_EQ(takeErrorText(dialog->open(requester, request(mode))), "");
        settle();
        EXPECT_TRUE(log.contains("Invalid file dialog mode.")) << ::testing::PrintToString(log.lines);
        EXPECT_EQ(dialog->getRequestCount(), 0);
        EXPECT_TRUE(launcher.started.empty());
    }
    // A chooser that does not start.
    LogCapture log;
    launcher.answers.push_back({"", 0, "the chooser cannot start"});
    ASSERT_EQ(takeErrorText(dialog->open(requester, request(0))), "");
    settle();
    EXPECT_TRUE(log.contains("the chooser cannot start")) << ::testing::PrintToString(log.lines);
    EXPECT_EQ(dialog->getRequestCount(), 0);
    EXPECT_TRUE(results.empty());
    // A requester outside every object tree.
    EXPECT_NE(takeErrorText(dialog->open(shared, request(0))), "");
}

}  // namespace
