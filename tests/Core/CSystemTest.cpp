/*
 * Tests for CSystem cover finding the bundle of a loaded module, the XDG preferences folders, path
 * conversion and cleanup, file and folder operations, folder listing with patterns, logging of
 * errors and notices, GUID parsing and wildcard matching. Filesystem cases run in a private folder
 * made by mkdtemp and removed at the end of the test. CurrentFolder and EnvOverride hold a change
 * of working folder or environment for one scope. Bundle tests release CSystem's cached paths
 * before and after each run, and the collect tests build a fixed tree in SetUp, then compare the
 * resulting CFileMap through listing.
 */
#include "Core/CSystem.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "Core/CError.h"
#include "Core/CLog.h"
#include "Core/FileTestSupport.h"
#include "ObjectTestSupport.h"

namespace fs = std::filesystem;

namespace {

CString fromUtf8(const std::string& s) { return CString::fromUtf8(s.c_str()); }

CString wide(const char32_t* text) { return CString(text); }

// A fresh folder under the system's temporary folder, removed with its
// contents at the end of the test.
class SystemTempFolder {
public:
    SystemTempFolder() {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern is copied into a writable,
        // null-terminated buffer.
        std::string pattern = (fs::temp_directory_path() / "ondalis-sys-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        char* made = mkdtemp(buffer.data());
        EXPECT_NE(made, nullptr);
        // On failure the expectation reports it and mPath stays empty.
        mPath = made ? made : "";
    }
    ~SystemTempFolder() {
        // The error_code overload keeps the destructor from throwing if removal fails.
        std::error_code ignored;
        fs::remove_all(mPath, ignored);
    }
    const std::string& path() const { return mPath; }
    std::string operator/(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

void writeTestFile(const std::string& path, const std::string& contents = "x") {
    std::ofstream(path) << contents;
}

using filetest::EnvOverride;

// Changes the current folder for one test.
class CurrentFolder {
public:
    // mOld is set before the body changes folder, so the destructor can restore it.
    explicit CurrentFolder(const std::string& path) : mOld(fs::current_path()) { fs::current_path(path); }
    ~CurrentFolder() { fs::current_path(mOld); }

private:
    fs::path mOld;
};

std::vector<std::pair<std::string, bool>> listing(const CFileMap& files) {
    std::vector<std::pair<std::string, bool>> result;
    for (auto& node : files) {
        // Each entry's name must equal the last component of its key. Keys come out in map order,
        // which the expected lists show as code point order, with "B.TXT" before "a.txt".
        EXPECT_EQ(fs::path(utf8(node.key)).filename().string(), utf8(node.value.name));
        result.emplace_back(utf8(node.key), node.value.isFolder);
    }
    return result;
}

}  // namespace

// ---- Bundle ----

class CSystemBundleTest : public ::testing::Test {
protected:
    // Bundle paths stay cached between calls, so each test starts and ends with them released.
    void SetUp() override { CSystem::releaseBundlePaths(); }
    void TearDown() override { CSystem::releaseBundlePaths(); }

    // Copies the test module to folder/file, loads it from there and looks up
    // the bundle of the code it holds.
    void findBundleOfModuleAt(const std::string& folder, const std::string& file) {
        fs::create_directories(folder);
        // The module is copied into the requested layout so that its loaded path lies there.
        fs::copy_file(ONDALIS_BUNDLE_MODULE, folder + "/" + file);
        void* module = dlopen((folder + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        // The symbol's address lies inside the loaded module, and findBundlePath works out the
        // bundle from the file that holds it.
        void* probe = dlsym(module, "ondalisBundleModuleProbe");
        ASSERT_NE(probe, nullptr);
        CSystem::findBundlePath(probe);
        // The module is unloaded only after the lookup, while the probe address is still mapped.
        dlclose(module);
    }
};

TEST_F(CSystemBundleTest, ModuleInsideVst3LayoutReportsTheBundleAndItsFolder) {
    SystemTempFolder temp;
    // A module inside X.vst3/Contents/<arch> reports X.vst3 as its bundle and the folder holding
    // X.vst3, with a trailing slash, as the bundle folder.
    findBundleOfModuleAt(temp / "X.vst3/Contents/x86_64-linux", "X.so");
    EXPECT_EQ(utf8(CSystem::bundlePath()), temp / "X.vst3");
    EXPECT_EQ(utf8(CSystem::bundleFolder()), temp.path() + "/");
}

TEST_F(CSystemBundleTest, ModuleOutsideTheLayoutReportsItsOwnFolder) {
    SystemTempFolder temp;
    // Without that layout, the bundle is the module's own folder and the bundle folder is its
    // parent.
    findBundleOfModuleAt(temp / "plain/lib", "X.so");
    EXPECT_EQ(utf8(CSystem::bundlePath()), temp / "plain/lib");
    EXPECT_EQ(utf8(CSystem::bundleFolder()), temp / "plain/");
}

TEST_F(CSystemBundleTest, FrameworkCodeOfTheTestProgramIsFoundAndFolderIsKept) {
    EXPECT_TRUE(CSystem::bundlePath().isEmpty());
    // getBundlePath looks up code linked into the test program itself, which reports the program's
    // folder and, as the bundle folder, the one above it.
    CSystem::getBundlePath();
    fs::path program = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(utf8(CSystem::bundlePath()), program.parent_path().string());
    EXPECT_EQ(utf8(CSystem::bundleFolder()), program.parent_path().parent_path().string() + "/");

    // A later lookup updates the path but keeps the folder found first.
    SystemTempFolder temp;
    findBundleOfModuleAt(temp / "Y.vst3/Contents/x86_64-linux", "Y.so");
    EXPECT_EQ(utf8(CSystem::bundlePath()), temp / "Y.vst3");
    EXPECT_EQ(utf8(CSystem::bundleFolder()), program.parent_path().parent_path().string() + "/");
}

TEST_F(CSystemBundleTest, AddressOutsideAnyModuleLeavesThePathsEmpty) {
    // Address 16 lies in no loaded module, so the lookup sets nothing.
    CSystem::findBundlePath(reinterpret_cast<const void*>(std::uintptr_t(16)));
    EXPECT_TRUE(CSystem::bundlePath().isEmpty());
    EXPECT_TRUE(CSystem::bundleFolder().isEmpty());
}

// ---- Preferences folders ----

TEST(CSystemPreferencesTest, FoldersFollowTheEnvironment) {
    SystemTempFolder temp;
    struct Case {
        std::optional<std::string> configHome, home, configDirs;
        std::string user, local;
    };
    const std::string t = temp.path();
    // XDG_CONFIG_HOME is used when it is absolute and non-empty, otherwise HOME/.config. The local
    // folder is the first absolute entry of XDG_CONFIG_DIRS, else /etc/xdg. Each result ends in
    // exactly one slash, whether or not the input had one.
    const Case cases[] = {
        {t + "/cfg", t + "/home", t + "/sys", t + "/cfg/", t + "/sys/"},
        {t + "/cfg/", t + "/home", t + "/sys/:/other", t + "/cfg/", t + "/sys/"},
        // Unset or relative values fall back (relative entries are ignored).
        {std::nullopt, t + "/home", std::nullopt, t + "/home/.config/", "/etc/xdg/"},
        {"", t + "/home/", "", t + "/home/.config/", "/etc/xdg/"},
        {"relative/cfg", t + "/home", "rel:" + t + "/second", t + "/home/.config/", t + "/second/"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh override; std::nullopt leaves the variable unset.
        EnvOverride env;
        env.set("XDG_CONFIG_HOME", c.configHome);
        env.set("HOME", c.home);
        env.set("XDG_CONFIG_DIRS", c.configDirs);
        SCOPED_TRACE(c.user);
        EXPECT_EQ(utf8(CSystem::getUserPreferencesFolder()), c.user);
        EXPECT_EQ(utf8(CSystem::getLocalPreferencesFolder()), c.local);
    }
}

TEST(CSystemPreferencesTest, NonAsciiFolderDecodesFromUtf8) {
    SystemTempFolder temp;
    EnvOverride env;
    std::string folder = temp.path() + "/Gr\xC3\xBC\xC3\x9F\xE2\x82\xAC";
    env.set("XDG_CONFIG_HOME", folder);
    // Decoding the non-ASCII UTF-8 name yields characters that need a wide string, and utf8 turns
    // it back into the same bytes plus a slash.
    CString result = CSystem::getUserPreferencesFolder();
    EXPECT_TRUE(result.isWide());
    EXPECT_EQ(utf8(result), folder + "/");
}

// ---- Paths ----

TEST(CSystemPathTest, ToFileSystemPathEncodesUtf8WithForwardSlashes) {
    // toFileSystemPath turns backslashes into forward slashes and returns a null-terminated UTF-8
    // byte buffer, read here as a C string.
    CByteBuffer bytes = CSystem::toFileSystemPath(CString("a\\b/c"));
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data()), "a/b/c");

    // Wide input is encoded character by character, including a code point beyond 16 bits.
    bytes = CSystem::toFileSystemPath(wide(U"\u00e9\\\U0001F600\xD800x"));
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data()), "\xC3\xA9/\xF0\x9F\x98\x80x");
}

TEST(CSystemPathTest, CurrentFolderEndsInSlash) {
    SystemTempFolder temp;
    CurrentFolder in(temp.path());
    // The expectation uses fs::current_path rather than temp.path(), so both sides see the same
    // spelling of the current folder.
    EXPECT_EQ(utf8(CSystem::getCurrentFolder()), fs::current_path().string() + "/");
}

TEST(CSystemPathTest, NormalizePath) {
    SystemTempFolder temp;
    CurrentFolder in(temp.path());
    const std::string cwd = fs::current_path().string() + "/";
    // '..' removes the step before it and '.' is dropped only when another step follows. Relative
    // input is first made absolute with the current folder, so "x/../y" becomes cwd + "y".
    const std::pair<std::string, std::string> cases[] = {
        {"/a/b/../c/./d", "/a/c/d"},
        {"", ""},
        {"\\a\\b\\..\\c", "/a/c"},
        {"/a/./b/./c", "/a/b/c"},
        {"/a/././b", "/a/b"},
        {"/a/b/c/../../d", "/a/d"},
        {"/a/b/../../c", "/c"},
        {"/../a", "/a"},         // no folder above the root
        {"/a/../../b", "/b"},
        {"/a/b/..", "/a/b/.."},  // a trailing step stays
        {"/a/.", "/a/."},
        {"x/../y", cwd + "y"},
        {"./x", cwd + "x"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(utf8(CSystem::normalizePath(CString(path.c_str()))), expected) << path;
}

TEST(CSystemPathTest, CleanPath) {
    // cleanPath rewrites in place. Backslashes become slashes and doubled separators collapse.
    // Blanks before the first separator are removed. A leading slash is added unless the path
    // starts with a drive such as "C:". A trailing slash is ensured when the flag is true, and an
    // empty path becomes "/".
    const std::tuple<std::string, bool, std::string> cases[] = {
        {" a\\\\b//c", false, "/a/b/c"},
        {"  x /y z", false, "/x/y z"},  // blanks count only before the first separator
        {"", false, "/"},
        {"", true, "/"},
        {"a//b", true, "/a/b/"},
        {"/a/", true, "/a/"},
        {"C:x", false, "C:/x"},
        {"C:", false, "C:/"},
        {"C:\\x\\", false, "C:/x/"},
        {"/", false, "/"},
    };
    for (const auto& [path, trailing, expected] : cases) {
        CString s(path.c_str());
        CSystem::cleanPath(s, trailing);
        EXPECT_EQ(utf8(s), expected) << '"' << path << '"';
    }
    CString w = wide(U"\u20ac\\\\d");
    // A wide path is cleaned the same way.
    CSystem::cleanPath(w, false);
    EXPECT_EQ(utf8(w), "/\xE2\x82\xAC/d");
}

TEST(CSystemPathTest, FileExtensionComesFromTheLastComponentOnly) {
    // The extension is lower-cased and taken only after a dot in the last component; "name." gives
    // nothing and ".hidden" gives "hidden".
    const std::pair<std::string, std::string> cases[] = {
        {"Preset.ABC", "abc"},
        {"name", ""},
        {"dir.old/name", ""},  // a dot in a folder name is no extension
        {"dir.old\\name", ""},
        {"dir.old/name.Tar.GZ", "gz"},
        {"/x.y/z/file.txt", "txt"},
        {"name.", ""},
        {".hidden", "hidden"},
        {"", ""},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(utf8(CSystem::getFileExtension(CString(name.c_str()))), expected) << name;
    // A wide name follows the same rule.
    EXPECT_EQ(utf8(CSystem::getFileExtension(wide(U"a.\u00c9X\u20ac"))), "\xC3\x89x\xE2\x82\xAC");
}

// ---- Files and folders ----

TEST(CSystemFileTest, ExistenceTimesRenameAndRemove) {
    SystemTempFolder temp;
    writeTestFile(temp / "f.txt");
    writeTestFile(temp / "g.txt");
    // An empty path counts both as an existing folder and as an existing file.
    EXPECT_TRUE(CSystem::isFolderExists(CString()));
    EXPECT_TRUE(CSystem::isFileExists(CString()));
    EXPECT_TRUE(CSystem::isFolderExists(fromUtf8(temp.path())));
    EXPECT_FALSE(CSystem::isFolderExists(fromUtf8(temp / "f.txt")));
    EXPECT_TRUE(CSystem::isFileExists(fromUtf8(temp / "f.txt")));
    EXPECT_FALSE(CSystem::isFileExists(fromUtf8(temp / "missing")));

    // Each pair sets the access and modification times, in seconds since the epoch, to 1000 and to
    // 2000.
    struct timeval older[2] = {{1000, 0}, {1000, 0}};
    struct timeval newer[2] = {{2000, 0}, {2000, 0}};
    ASSERT_EQ(utimes((temp / "f.txt").c_str(), older), 0);
    ASSERT_EQ(utimes((temp / "g.txt").c_str(), newer), 0);
    std::int64_t seconds = 0;
    EXPECT_TRUE(CSystem::getFileTime(fromUtf8(temp / "f.txt"), seconds));
    EXPECT_EQ(seconds, 1000);
    EXPECT_FALSE(CSystem::getFileTime(fromUtf8(temp / "missing"), seconds));
    // isFileOlder is false for equal times and true in both cases here where one file is missing.
    EXPECT_TRUE(CSystem::isFileOlder(fromUtf8(temp / "f.txt"), fromUtf8(temp / "g.txt")));
    EXPECT_FALSE(CSystem::isFileOlder(fromUtf8(temp / "g.txt"), fromUtf8(temp / "f.txt")));
    EXPECT_FALSE(CSystem::isFileOlder(fromUtf8(temp / "f.txt"), fromUtf8(temp / "f.txt")));
    EXPECT_TRUE(CSystem::isFileOlder(fromUtf8(temp / "missing"), fromUtf8(temp / "f.txt")));
    EXPECT_TRUE(CSystem::isFileOlder(fromUtf8(temp / "g.txt"), fromUtf8(temp / "missing")));

    EXPECT_TRUE(CSystem::renameFile(fromUtf8(temp / "f.txt"), fromUtf8(temp / "h.txt")));
    EXPECT_FALSE(CSystem::isFileExists(fromUtf8(temp / "f.txt")));
    // Renaming or removing a file that no longer exists fails.
    EXPECT_FALSE(CSystem::renameFile(fromUtf8(temp / "f.txt"), fromUtf8(temp / "i.txt")));
    EXPECT_TRUE(CSystem::removeFile(fromUtf8(temp / "h.txt")));
    EXPECT_FALSE(CSystem::removeFile(fromUtf8(temp / "h.txt")));
    fs::create_directories(temp / "d/e");
    EXPECT_FALSE(CSystem::removeFolder(fromUtf8(temp / "d")));  // not empty
    EXPECT_TRUE(CSystem::removeFolder(fromUtf8(temp / "d/e")));
    EXPECT_TRUE(CSystem::removeFolder(fromUtf8(temp / "d")));
}

TEST(CSystemFileTest, CreateFolders) {
    SystemTempFolder temp;
    fs::create_directory(temp / "a");
    writeTestFile(temp / "file");
    CurrentFolder in(temp.path());
    struct Case {
        std::string path;  // relative paths start at the temporary folder
        bool result;
        std::vector<std::string> exist;  // folders that exist afterwards
    };
    // Missing parents are created one by one. "u/file/v" succeeds because u/file is made as a
    // folder, while "file/w" fails at the existing regular file. In "k/file/../../file/w" the
    // folders k and k/file are made before the failure and remain.
    const Case cases[] = {
        {temp / "a/b/c", true, {"a/b", "a/b/c"}},
        {temp / "a/b/c", true, {"a/b/c"}},  // existing: nothing to create
        {temp / "a", true, {"a"}},
        {temp / "p\\q\\r", true, {"p/q/r"}},
        {temp / "s//t/", true, {"s/t"}},
        {"C:\\x", true, {"C:", "C:/x"}},  // a drive part is tested as "C:/"
        {"rel/one", true, {"rel/one"}},
        {temp / "u/file/v", true, {"u/file/v"}},
        {temp / "file/w", false, {}},  // a file in the way
        {temp / "k/file/../../file/w", false, {"k/file"}},  // parents made so far stay
        {"", false, {}},
    };
    for (const Case& c : cases) {
        // Cases run in order on the same tree, so the repeated a/b/c finds everything already
        // there.
        EXPECT_EQ(CSystem::createFolders(fromUtf8(c.path)), c.result) << c.path;
        for (const std::string& folder : c.exist) EXPECT_TRUE(fs::is_directory(temp / folder)) << folder;
    }
    // Failed attempts leave the blocking file a regular file.
    EXPECT_TRUE(fs::is_regular_file(temp / "file"));
}

class CSystemCollectTest : public ::testing::Test {
protected:
    // temp is a member, so its folder exists before SetUp fills it; dot names are placed at the
    // top and further down to check that they are skipped.
    void SetUp() override {
        base = fromUtf8(temp.path());
        writeTestFile(temp / "a.txt");
        writeTestFile(temp / "B.TXT");
        writeTestFile(temp / "notes.md");
        writeTestFile(temp / ".hidden");
        fs::create_directories(temp / "sub/deeper");
        fs::create_directories(temp / ".git");
        writeTestFile(temp / ".git/config");
        writeTestFile(temp / "sub/c.txt");
        writeTestFile(temp / "sub/.x");
        writeTestFile(temp / "sub/deeper/d.dat");
        fs::create_directory_symlink(temp / "sub", temp / "linked");  // listed as a file, never followed
    }

    CError* collect(const CString& folder, bool recursive, bool addFolders,
                    std::vector<const char*> include = {}, std::vector<const char*> exclude = {}) {
        CStringArray in, ex;
        for (const char* p : include) in.addCopy(p);
        for (const char* p : exclude) ex.addCopy(p);
        // Every call starts from an empty map, and the pattern texts become CStringArray entries.
        files.clear();
        return CSystem::collectFiles(folder, recursive, addFolders, files, in, ex);
    }

    SystemTempFolder temp;
    CString base;
    CFileMap files;
};

TEST_F(CSystemCollectTest, ListsOneFolderSkippingDotNames) {
    // A non-recursive listing skips dot names and does not list sub even with addFolders set; the
    // symlink appears as a plain file.
    ASSERT_EQ(collect(base, false, true), nullptr);
    const std::string t = temp.path();
    std::vector<std::pair<std::string, bool>> expected = {
        {t + "/B.TXT", false}, {t + "/a.txt", false}, {t + "/linked", false}, {t + "/notes.md", false}};
    EXPECT_EQ(listing(files), expected);
    // A trailing separator is not doubled.
    ASSERT_EQ(collect(base + "/", false, false), nullptr);
    EXPECT_EQ(listing(files), expected);
}

TEST_F(CSystemCollectTest, RecursiveWithAndWithoutFolders) {
    const std::string t = temp.path();
    ASSERT_EQ(collect(base, true, true), nullptr);
    // With recursion, addFolders inserts each visited folder with isFolder true; .git and sub/.x
    // stay out as dot names.
    std::vector<std::pair<std::string, bool>> expected = {
        {t + "/B.TXT", false},       {t + "/a.txt", false},         {t + "/linked", false},
        {t + "/notes.md", false},    {t + "/sub", true},            {t + "/sub/c.txt", false},
        {t + "/sub/deeper", true},   {t + "/sub/deeper/d.dat", false}};
    EXPECT_EQ(listing(files), expected);

    ASSERT_EQ(collect(base, true, false), nullptr);
    expected = {{t + "/B.TXT", false},    {t + "/a.txt", false},     {t + "/linked", false},
                {t + "/notes.md", false}, {t + "/sub/c.txt", false}, {t + "/sub/deeper/d.dat", false}};
    EXPECT_EQ(listing(files), expected);
}

TEST_F(CSystemCollectTest, PatternsFilterLowerCasedFileNames) {
    const std::string t = temp.path();
    struct Case {
        std::vector<const char*> include, exclude;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {{"*.txt"}, {}, {"/B.TXT", "/a.txt", "/sub/c.txt"}},  // names are lower-cased first
        {{"*.TXT"}, {}, {}},                                  // patterns are not
        {{"*.txt", "*.dat"}, {"c*"}, {"/B.TXT", "/a.txt", "/sub/deeper/d.dat"}},
        {{}, {"*.*"}, {"/linked"}},
        {{"?.txt"}, {"b*"}, {"/a.txt", "/sub/c.txt"}},
    };
    // Include patterns admit a name and exclude patterns then remove it. Both match the
    // lower-cased file name, not the path, so "b*" drops B.TXT and "*.*" leaves only linked.
    for (const Case& c : cases) {
        ASSERT_EQ(collect(base, true, false, c.include, c.exclude), nullptr);
        std::vector<std::pair<std::string, bool>> expected;
        for (const std::string& name : c.names) expected.emplace_back(t + name, false);
        EXPECT_EQ(listing(files), expected);
    }
}

TEST_F(CSystemCollectTest, EmptyFolderMeansTheCurrentOne) {
    CurrentFolder in(temp.path() + "/sub");
    ASSERT_EQ(collect(CString(), false, false), nullptr);
    // With an empty folder, keys start with "./" instead of an absolute path.
    std::vector<std::pair<std::string, bool>> expected = {{"./c.txt", false}};
    EXPECT_EQ(listing(files), expected);
}

TEST_F(CSystemCollectTest, MissingFolderIsAnError) {
    files.findOrInsert(CString("kept"));
    CStringArray none;
    // The map is not cleared here, so the entry "kept" has to survive the failed call.
    CError* error = CSystem::collectFiles(base + "/missing", true, true, files, none, none);
    ASSERT_NE(error, nullptr);
    ASSERT_EQ(error->lines.count(), 2);
    // The message quotes the folder with a trailing slash added.
    EXPECT_EQ(utf8(error->lines[0]), "Folder '" + temp.path() + "/missing/' cannot be opened");
    EXPECT_EQ(files.count(), 1);
    // The caller owns the returned error and destroys it.
    CError::destroy(error);
}

// ---- Errors and notices ----

TEST(CSystemNoticeTest, ErrorsAndNoticesGoToTheLog) {
    LogCapture console;
    CError* none = nullptr;
    // A null error logs nothing.
    CSystem::showErrorMessage(none);
    EXPECT_TRUE(console.lines.empty());

    // The leading @-token is dropped from the message and %1 takes the argument. Each chained link
    // adds a "file( line )" line, with " // name" when a name is given.
    CError* error = CError::chain(nullptr, CString("Core/X.cpp"), 7, CString::emptyString,
                                  CString("@trvstr_X_y Broken %1."), CString("thing"));
    error = CError::chain(error, CString("Core/Y.cpp"), 9, CString("plugin.modMain"));
    CSystem::showErrorMessage(error);
    std::vector<std::string> expected = {"Broken thing.", "Core/X.cpp( 7 )", "Core/Y.cpp( 9 ) // plugin.modMain"};
    EXPECT_EQ(console.lines, expected);

    console.lines.clear();
    CSystem::showNotice(CString("Title"), wide(U"caf\u00e9 \u20ac"), 0);
    // Here askQuestion logs its question the way a notice is logged and returns true.
    EXPECT_TRUE(CSystem::askQuestion(CString("Q"), CString("Continue?"), CString("Yes"), CString("No")));
    ASSERT_EQ(console.lines.size(), 2u);
    // Wide text reaches the log as UTF-8.
    EXPECT_NE(console.lines[0].find("Title: caf\xC3\xA9 \xE2\x82\xAC"), std::string::npos);
    EXPECT_NE(console.lines[1].find("Q: Continue?"), std::string::npos);
}

TEST(CSystemNoticeTest, GetErrorMessageConsumesTheError) {
    CError* none = nullptr;
    EXPECT_TRUE(CSystem::getErrorMessage(none).isEmpty());
    CError* error = CError::chain(nullptr, CString("Core/X.cpp"), 3, CString::emptyString, CString("Bad"));
    // The lines are joined, each followed by a newline; no destroy follows, unlike the error in
    // MissingFolderIsAnError.
    EXPECT_EQ(utf8(CSystem::getErrorMessage(error)), "Bad\nCore/X.cpp( 3 )\n");
}

// ---- Identifiers and wildcards ----

TEST(CSystemGuidTest, ParseGuid) {
    const std::uint8_t ordered[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                      0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    const std::uint8_t zero[16] = {};
    const std::uint8_t partial[16] = {0x00, 0x11, 0x22, 0x30};  // the bytes filled before the bad digit
    struct Case {
        CString text;
        bool ok;
        const std::uint8_t* bytes;
    };
    // The 36-character form is read as hex pairs at fixed positions, in either case; the four
    // separator positions and anything past 36 characters are ignored. A text that is too short
    // leaves all 16 bytes zero. A bad digit stops the parse after the bytes before it, so
    // "0011223G" keeps 00, 11 and 22 and stores the fourth byte's high nibble 3 as 0x30, with the
    // rest zero.
    const Case cases[] = {
        {CString("00112233-4455-6677-8899-AABBCCDDEEFF"), true, ordered},
        {CString("00112233-4455-6677-8899-aabbccddeeff"), true, ordered},
        {CString("00112233x4455x6677x8899xAABBCCDDEEFF"), true, ordered},  // separators not examined
        {CString("00112233-4455-6677-8899-AABBCCDDEEFF}trailing"), true, ordered},
        {wide(U"00112233-4455-6677-8899-AABBCCDDEEFF\u20ac"), true, ordered},
        {CString("00112233-4455-6677-8899-AABBCCDDEEF"), false, zero},  // 35 characters
        {CString(""), false, zero},
        {CString("0011223G-4455-6677-8899-AABBCCDDEEFF"), false, partial},
        {wide(U"0011223\u0663-4455-6677-8899-AABBCCDDEEFF"), false, partial},
    };
    for (const Case& c : cases) {
        std::uint8_t out[16];
        // Filling with 0x5A first shows that all 16 bytes are written in every case, failures
        // included.
        std::memset(out, 0x5A, sizeof(out));
        EXPECT_EQ(CSystem::parseGUID(c.text, out), c.ok) << utf8(c.text);
        EXPECT_EQ(std::memcmp(out, c.bytes, 16), 0) << utf8(c.text);
    }
}

TEST(CSystemWildcardTest, MatchTable) {
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    };
    // '*' matches any run, an empty one included, and '?' exactly one character; matching is
    // case-sensitive and a backslash is a literal, not an escape.
    const Case cases[] = {
        {"a.txt", "*.txt", true},   {".txt", "*.txt", true},   {"a.TXT", "*.txt", false},
        {"abc", "a?c", true},       {"ac", "a?c", false},      {"", "*", true},
        {"axxb", "a**b", true},     {"ab", "a**b", true},      {"axxc", "a**b", false},
        {"", "", true},             {"a", "", false},          {"", "?", false},
        {"abc", "*?", true},        {"", "*?", false},         {"abcabd", "*ab?", true},
        {"abcabc", "*ab?d", false}, {"whatsnew-2", "whatsnew*", true},
        {"100%", "*%", true},       {"compact 50%", "compact *%", true},
        {"compact", "compact *%", false}, {"a*b", "a*b", true}, {"aXb", "a\\b", false},
        {"mississippi", "m*ss*pi", true}, {"mississippi", "m*ss*px", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CSystem::matchWildcard(CString(c.text), c.pattern), c.match) << c.text << " ~ " << c.pattern;
        // The same in the three other combinations of character widths.
        CString wideText = CString(c.text);
        wideText.widen(wideText.length());
        CString widePattern = CString(c.pattern);
        widePattern.widen(widePattern.length());
        EXPECT_EQ(CSystem::matchWildcard(wideText, c.pattern), c.match) << c.text << " ~ " << c.pattern;
        EXPECT_EQ(CSystem::matchWildcard(CString(c.text), widePattern), c.match) << c.text << " ~ " << c.pattern;
        EXPECT_EQ(CSystem::matchWildcard(wideText, widePattern), c.match) << c.text << " ~ " << c.pattern;
    }
}

TEST(CSystemWildcardTest, CodePointsStartIndexAndHighBytes) {
    // 8-bit characters are compared with 32-bit ones by value.
    EXPECT_TRUE(CSystem::matchWildcard(CString("caf\xE9"), U"*\u00e9"));
    EXPECT_TRUE(CSystem::matchWildcard(wide(U"caf\u00e9"), "caf\xE9"));
    EXPECT_TRUE(CSystem::matchWildcard(wide(U"\u20ac5"), U"?5"));
    EXPECT_FALSE(CSystem::matchWildcard(wide(U"\u20ac"), "\xAC"));  // no narrowing of the text
    EXPECT_TRUE(CSystem::matchWildcard(CString("\xFF" "a"), "\xFF?"));
    // The start index skips the beginning of the text.
    EXPECT_TRUE(CSystem::matchWildcard(CString("xx.txt"), "*.txt", 2));
    EXPECT_TRUE(CSystem::matchWildcard(CString("abc"), "c", 2));
    // Without a start index the whole text must match.
    EXPECT_FALSE(CSystem::matchWildcard(CString("abc"), "bc", 0));
    // A start equal to the length leaves an empty text, which the empty pattern matches.
    EXPECT_TRUE(CSystem::matchWildcard(CString("abc"), "", 3));
}

TEST(CSystemWildcardTest, MatchesPatterns) {
    CStringArray include, exclude;
    // Empty include and exclude lists admit any name.
    EXPECT_TRUE(CSystem::matchesPatterns(CString("Any"), include, exclude));
    include.addCopy("*.txt");
    // The name is lower-cased before matching, so READ.TXT passes *.txt.
    EXPECT_TRUE(CSystem::matchesPatterns(CString("READ.TXT"), include, exclude));
    EXPECT_FALSE(CSystem::matchesPatterns(CString("read.md"), include, exclude));
    exclude.addCopy("read*");
    // An exclude match overrides an include match.
    EXPECT_FALSE(CSystem::matchesPatterns(CString("Read.txt"), include, exclude));
    EXPECT_TRUE(CSystem::matchesPatterns(CString("other.txt"), include, exclude));
}
