#pragma once

#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

class CError;

// One entry of a folder listing (CSystem::collectFiles), keyed by full path.
struct CFileRecord {
    CString name;           // the entry's own name, without its folder
    bool isFolder = false;  // false for files and in a newly inserted record
};

using CFileMap = CMap<CString, CFileRecord>;

// Static wrappers of the operating system for the rest of the framework.
//
// Paths are CStrings with "/" as separator; every function accepts "\" as
// well (toFileSystemPath turns it into "/" before a system call). Functions
// report success as a bool or an empty result; only collectFiles returns an
// error chain.
class CSystem {
public:
    // ---- Bundle ----
    // Locates the plug-in's bundle from the module that holds this code and
    // fills bundlePath and bundleFolder (Platform/PlatformBundle.h). Runs once
    // at start-up, before any framework thread exists. Linux has no lookup of
    // loaded bundles by identifier, so the build information's "_bundle-id"
    // is not used here.
    static void getBundlePath();
    // The same for the module that holds the given code address. When no
    // module holds it, the paths stay as they were. The bundle folder is set
    // only while it is still empty.
    static void findBundlePath(const void* codeAddress);
    // The bundle (the "Name.vst3" folder, or the module's folder outside that
    // layout) and the folder that holds it (ending in "/"). Empty until found.
    static const CString& bundlePath();
    static const CString& bundleFolder();
    // Frees both paths (unload); they read as empty afterwards.
    static void releaseBundlePaths();

    // ---- Paths ----
    // NUL-terminated UTF-8 with every "\" turned into "/". Surrogates and
    // values above 0x10FFFF are dropped; a NUL character ends the text.
    static CByteBuffer toFileSystemPath(const CString& path);
    // The process's current folder, ending in "/"; empty when unknown.
    static CString getCurrentFolder();
    // Absolute form of a path (relative ones start at the current folder)
    // with "\" turned into "/" and the "/./" and "folder/../" steps removed.
    // A "/../" at the root is dropped ("/../a" gives "/a"). A trailing "/."
    // or "/.." stays.
    static CString normalizePath(const CString& path);
    // Tidies separators in place: blanks before the first separator dropped,
    // "\" turned into "/", repeated separators merged, a "/" after a drive
    // colon or at the front; with trailingSlash a "/" at the end.
    static void cleanPath(CString& path, bool trailingSlash);
    // The text after the last "." of the name's last component, lower-cased;
    // empty when that component has no "." ("dir.old/name" has none).
    static CString getFileExtension(const CString& fileName);

    // ---- Files and folders ----
    // True when the path can be opened as a directory; true for an empty path.
    static bool isFolderExists(const CString& path);
    // True when the path exists; true for an empty path.
    static bool isFileExists(const CString& path);
    // Modification time in whole seconds; false when the path cannot be examined.
    static bool getFileTime(const CString& path, std::int64_t& seconds);
    // True when either path cannot be examined or a was modified (in whole
    // seconds) before b.
    static bool isFileOlder(const CString& a, const CString& b);
    // The per-user (perUser set) or machine-wide preferences folder, ending in
    // "/" (Platform/PlatformFolders.h); empty when the system gives none.
    static CString getPreferencesFolder(bool perUser);
    static CString getUserPreferencesFolder() { return getPreferencesFolder(true); }
    static CString getLocalPreferencesFolder() { return getPreferencesFolder(false); }
    // The user's home folder, ending in "/" (Platform/PlatformFolders.h);
    // empty when the system gives none.
    static CString getUserHomeFolder();
    // Creates the folder and each missing parent (mode 0755); true when the
    // folder exists afterwards. Stops at the first folder that cannot be
    // created; the parents created so far stay.
    static bool createFolders(const CString& path);
    // Remove a file or an empty folder; true on success.
    static bool removeFile(const CString& path);
    static bool removeFolder(const CString& path);
    static bool renameFile(const CString& oldPath, const CString& newPath);
    // Adds the files of a folder (and, when recursive, of its subfolders;
    // with addFolders also the subfolders themselves) to the map, keyed by
    // folder + "/" + name. Names beginning with "." are skipped; file names
    // pass through matchesPatterns. Symbolic links are listed as files and
    // never followed. Error: the folder (or a subfolder) cannot be opened.
    static CError* collectFiles(const CString& folder, bool recursive, bool addFolders,
                                CFileMap& files, const CStringArray& include,
                                const CStringArray& exclude);
    // The name filter of collectFiles: the lower-cased name must match no
    // exclude pattern and, when include patterns exist, one of them. The
    // patterns are used as given (a capital letter in one never matches).
    static bool matchesPatterns(const CString& name, const CStringArray& include,
                                const CStringArray& exclude);

    // ---- Errors and notices ----
    // The last stop of an error that nobody can pass on: writes it to the log
    // and destroys it. Null does nothing; the caller's pointer is not reset.
    static void showErrorMessage(CError*& error);
    // Prints the error to the standard output (when its first line is not
    // empty) and destroys it; the caller's pointer is not reset.
    static void printErrorMessage(CError*& error);
    // Every line of the error followed by a new line; destroys the error.
    // Null gives the empty string.
    static CString getErrorMessage(CError*& error);
    // A plug-in shows no dialog of its own: the notice goes to the log.
    static void showNotice(const CString& title, const CString& text, std::int32_t level);
    // The question goes to the log and is answered with the default button
    // (true).
    static bool askQuestion(const CString& title, const CString& text,
                            const CString& defaultButton, const CString& alternateButton);

    // ---- Identifiers and wildcards ----
    // Parses 'XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX' (hexadecimal digits of
    // either case; the four separator positions are not examined, characters
    // after the 36th ignored) into 16 bytes in text order. The output is
    // zeroed first; a bad digit ends the parse with false, keeping the bytes
    // filled so far; a text shorter than 36 characters gives false.
    static bool parseGUID(const CString& text, std::uint8_t out[16]);
    // Whether the text from index start on matches the whole pattern: "*"
    // stands for any run of characters (also none), "?" for one character,
    // every other character must be equal (code points, no case folding).
    // Texts and patterns of either character width mix freely.
    static bool matchWildcard(const CString& text, const char* pattern, int start = 0);
    static bool matchWildcard(const CString& text, const char32_t* pattern, int start = 0);
    static bool matchWildcard(const CString& text, const CString& pattern, int start = 0);
};
