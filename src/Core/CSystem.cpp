/*
 * Wraps POSIX file-system calls and path handling behind CString, together with the bundle
 * location, error disposal, logged notices, GUID parsing and wildcard matching. Each path handed
 * to the system goes through toFileSystemPath, which encodes it as UTF-8 and turns backslashes
 * into '/'. Each path read back (current folder, home, preferences, directory entries) is decoded
 * with setUtf8. The bundle path and folder are two CStrings built lazily in raw storage under a
 * spin lock; releaseBundlePaths destroys them, and a later read rebuilds them empty. collectFiles
 * walks folders recursively and filters file names through matchesPatterns and matchWildcard.
 */
#include "Core/CSystem.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "Core/CError.h"
#include "Core/CLog.h"
#include "Core/CMemPool.h"
#include "Core/CScopedLock.h"
#include "Core/CSpinLock.h"
#include "Platform/PlatformBundle.h"
#include "Platform/PlatformFolders.h"

// ---- Bundle ----

namespace {

// The two bundle paths live in raw storage so that their lifetime follows
// the framework's start-up and unload (their blocks come from the pools),
// not the C++ static destructors.
alignas(CString) unsigned char gBundlePathStorage[sizeof(CString)];
alignas(CString) unsigned char gBundleFolderStorage[sizeof(CString)];
// Tells whether the two storage blocks currently hold constructed strings; bundlePathRef and
// bundleFolderRef may only be used while it is true.
bool gBundlePathsBuilt = false;  // guarded by gBundleLock
CSpinLock gBundleLock;

CString& bundlePathRef() { return *std::launder(reinterpret_cast<CString*>(gBundlePathStorage)); }
CString& bundleFolderRef() { return *std::launder(reinterpret_cast<CString*>(gBundleFolderStorage)); }

// Idempotent: each public accessor calls it first, so the strings exist before any use. The lock
// keeps two threads from constructing them twice.
void buildBundlePaths() {
    CScopedLock<CSpinLock> lock(gBundleLock);
    if (gBundlePathsBuilt) return;
    ::new (static_cast<void*>(gBundlePathStorage)) CString();
    ::new (static_cast<void*>(gBundleFolderStorage)) CString();
    gBundlePathsBuilt = true;
}

}  // namespace

void CSystem::getBundlePath() {
    // Passes the address of this function's own code, so the platform lookup works from code that
    // belongs to the bundle.
    findBundlePath(reinterpret_cast<const void*>(&CSystem::getBundlePath));
}

void CSystem::findBundlePath(const void* codeAddress) {
    buildBundlePaths();
    char path[PATH_MAX];
    // On failure the previous path is kept. The folder below is derived only while it is still
    // empty, so it is computed once and keeps the trailing '/': "/opt/app/lib.so" gives
    // "/opt/app/".
    if (platformFindBundlePath(codeAddress, path, sizeof(path))) bundlePathRef().setUtf8(path);
    CString& folder = bundleFolderRef();
    const CString& bundle = bundlePathRef();
    if (folder.isEmpty()) {
        int slash = bundle.findLast("/");
        if (slash >= 0) CString::substring(folder, bundle, 0, slash + 1);
    }
}

const CString& CSystem::bundlePath() {
    buildBundlePaths();
    return bundlePathRef();
}

const CString& CSystem::bundleFolder() {
    buildBundlePaths();
    return bundleFolderRef();
}

void CSystem::releaseBundlePaths() {
    CScopedLock<CSpinLock> lock(gBundleLock);
    if (!gBundlePathsBuilt) return;
    // Destroyed in reverse order of construction, under the same lock as buildBundlePaths.
    // Clearing the flag lets a later accessor construct fresh empty strings.
    bundleFolderRef().~CString();
    bundlePathRef().~CString();
    gBundlePathsBuilt = false;
}

// ---- Paths ----

CByteBuffer CSystem::toFileSystemPath(const CString& path) {
    CByteBuffer bytes;
    path.toUtf8(bytes);
    // A "\" byte never occurs inside a multi-byte UTF-8 sequence.
    std::uint8_t* p = bytes.data();
    // Works on the encoded bytes rather than the characters, so a wide string needs no separate
    // pass. The size includes the terminating 0, which the loop passes over unchanged.
    for (std::uint32_t i = 0; i < bytes.size(); ++i)
        if (p[i] == '\\') p[i] = '/';
    return bytes;
}

namespace {

const char* fsText(const CByteBuffer& bytes) { return reinterpret_cast<const char*>(bytes.data()); }

bool isSeparator(char32_t c) { return c == '/' || c == '\\'; }

}  // namespace

CString CSystem::getCurrentFolder() {
    CString folder;
    char local[1025];
    // The 1025-byte stack buffer covers the common case. On ERANGE the loop tries heap buffers of
    // 4096, 8192, 16384, 32768 and 65536 bytes, and it stops early at success or at any other
    // error. A failure leaves the folder empty.
    if (getcwd(local, sizeof(local))) {
        folder.setUtf8(local);
    } else if (errno == ERANGE) {
        // Deeper than the usual buffer: retry with larger ones.
        for (std::size_t size = 4096; size <= 65536; size *= 2) {
            char* buffer = static_cast<char*>(memAlloc(size));
            bool done = getcwd(buffer, size) != nullptr;
            if (done) folder.setUtf8(buffer);
            memFree(buffer);
            if (done || errno != ERANGE) break;
        }
    }
    // A non-empty result always ends in '/', so callers can append a relative path directly.
    if (!folder.isEmpty() && folder.charAt(folder.length() - 1) != '/') folder.appendChar('/');
    return folder;
}

CString CSystem::normalizePath(const CString& path) {
    if (path.isEmpty()) return CString::emptyString;
    CString text;
    // A leading '/' or '\' marks the path as absolute. Anything else is appended to the current
    // folder, which already ends in '/'. The backslashes are converted afterwards, so they are
    // also converted in the joined text.
    if (isSeparator(path.charAt(0))) text = path;
    else text = getCurrentFolder() + path;
    CString::replaceChar(text, CString(text), '\\', '/');

    int i;
    while ((i = text.find("/./")) >= 0) text.replace(i + 1, 2, "");
    while ((i = text.find("/../")) >= 0) {
        // No folder above the root: the step is dropped.
        int j = i > 0 ? text.findLast("/", i - 1) : 0;
        text.replace(j + 1, i + 4 - (j + 1), "");
    }
    return text;
}

void CSystem::cleanPath(CString& path, bool trailingSlash) {
    int length = path.length();
    int written = 0;
    int colon = -1;
    bool separatorWritten = false;
    // Compacts in place: written never exceeds read, so each character is read before its slot is
    // overwritten. Before the first separator, every space is dropped. Runs of '/' or '\' collapse
    // to one '/'. Example: "a\\b//c" becomes "a/b/c" here and "/a/b/c" after the fix-ups below.
    for (int read = 0; read < length; ++read) {
        char32_t c = path.charAt(read);
        if (c == ' ' && !separatorWritten) continue;
        if (isSeparator(c)) {
            if (written > 0 && path.charAt(written - 1) == '/') continue;
            c = '/';
            separatorWritten = true;
        }
        // Records the position in the compacted text, so the index below is valid after resize.
        // When there are several colons, the last one wins.
        if (c == ':') colon = written;
        path.setCharAt(written++, c);
    }
    path.resize(written, true);

    if (path.isEmpty()) path = "/";
    // A drive-like colon gets a slash after it ("C:" gives "C:/", "C:x" gives "C:/x"). Without a
    // colon, the path is made to start with '/'.
    if (colon >= 0) {
        if (colon == path.length() - 1) path.append("/");
        else if (path.charAt(colon + 1) != '/') path.replace(colon + 1, 0, "/");
    } else if (path.charAt(0) != '/') {
        path.replace(0, 0, "/");
    }
    if (trailingSlash && path.charAt(path.length() - 1) != '/') path.append("/");
}

CString CSystem::getFileExtension(const CString& fileName) {
    // Only the last path component can hold the extension.
    int length = fileName.length();
    int dot = -1;
    // Scans backwards and stops at the first separator, so a dot in a folder name is ignored:
    // "dir.x/file" has no extension. The result is lowercased, so "A.TXT" gives "txt".
    for (int i = length - 1; i >= 0; --i) {
        char32_t c = fileName.charAt(i);
        if (isSeparator(c)) break;
        if (c == '.') {
            dot = i;
            break;
        }
    }
    if (dot < 0) return CString();
    CString extension;
    CString::substring(extension, fileName, dot + 1, -1);
    return extension.toLower();
}

// ---- Files and folders ----

bool CSystem::isFolderExists(const CString& path) {
    // An empty path counts as an existing folder and as an existing file.
    if (path.isEmpty()) return true;
    DIR* dir = opendir(fsText(toFileSystemPath(path)));
    if (!dir) return false;
    closedir(dir);
    return true;
}

bool CSystem::isFileExists(const CString& path) {
    if (path.isEmpty()) return true;
    return access(fsText(toFileSystemPath(path)), F_OK) == 0;
}

bool CSystem::getFileTime(const CString& path, std::int64_t& seconds) {
    struct stat info;
    if (stat(fsText(toFileSystemPath(path)), &info) != 0) return false;
    // Only whole seconds of the modification time are kept.
    seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    return true;
}

bool CSystem::isFileOlder(const CString& a, const CString& b) {
    std::int64_t timeA = 0, timeB = 0;
    // When either time cannot be read, a is reported as older. Files modified within the same
    // second are not older than each other.
    if (!getFileTime(a, timeA) || !getFileTime(b, timeB)) return true;
    return timeA < timeB;
}

CString CSystem::getPreferencesFolder(bool perUser) {
    CString folder;
    char path[PATH_MAX];
    if (platformPreferencesFolder(perUser, path, sizeof(path))) folder.setUtf8(path);
    return folder;
}

CString CSystem::getUserHomeFolder() {
    CString folder;
    char path[PATH_MAX];
    if (platformHomeFolder(path, sizeof(path))) folder.setUtf8(path);
    return folder;
}

bool CSystem::createFolders(const CString& path) {
    int length = path.length();
    if (length == 0) return false;
    CString accumulated;
    int position = 0;
    // Builds the path one component at a time. An empty component (a leading or doubled separator)
    // adds only a '/'. Example "/a/b": "/" first, then "/a" is created if missing, then "/a/b".
    while (position < length) {
        int separator = position;
        while (separator < length && !isSeparator(path.charAt(separator))) ++separator;
        if (separator == position) {
            accumulated.appendChar('/');
            ++position;
            continue;
        }
        CString segment;
        CString::substring(segment, path, position, separator - position);
        accumulated.append(segment);
        bool drive = accumulated.charAt(accumulated.length() - 1) == ':';
        // A component ending in ':' is checked as "C:/" rather than "C:". It already carries its
        // slash, so the slash is not appended a second time.
        if (drive) accumulated.appendChar('/');
        // Stops at the first component that cannot be created. Folders made before that point stay
        // in place.
        if (!isFolderExists(accumulated) && mkdir(fsText(toFileSystemPath(accumulated)), 0755) != 0)
            return false;
        if (!drive) accumulated.appendChar('/');
        position = separator + 1;
    }
    return true;
}

bool CSystem::removeFile(const CString& path) {
    return remove(fsText(toFileSystemPath(path))) == 0;
}

bool CSystem::removeFolder(const CString& path) {
    return remove(fsText(toFileSystemPath(path))) == 0;
}

bool CSystem::renameFile(const CString& oldPath, const CString& newPath) {
    return rename(fsText(toFileSystemPath(oldPath)), fsText(toFileSystemPath(newPath))) == 0;
}

CError* CSystem::collectFiles(const CString& folder, bool recursive, bool addFolders,
                              CFileMap& files, const CStringArray& include,
                              const CStringArray& exclude) {
    CString base;
    if (folder.isEmpty()) {
        // The base always ends in a separator, so base + name is a full path. Results are keyed by
        // that full path, and repeated calls merge into the same map.
        base = "./";
    } else {
        base = folder;
        if (!isSeparator(folder.charAt(folder.length() - 1))) base.appendChar('/');
    }
    DIR* dir = opendir(fsText(toFileSystemPath(base)));
    if (!dir) return TRV_ERROR("@trvstr_CSystem_collectFiles_FolderError Folder '%1' cannot be opened", base);

    while (struct dirent* entry = readdir(dir)) {
        CString name;
        name.setUtf8(entry->d_name);
        // Skips every name starting with '.', which covers "." and ".." as well as hidden entries.
        if (name.isEmpty() || name.charAt(0) == '.') continue;
        // Type codes as the listing reports them: bit 8 for regular files
        // (and links and sockets), bit 4 for folders (and block devices).
        int type = platformEntryType(dirfd(dir), entry->d_name, entry->d_type);
        if (type & 8) {
            if (matchesPatterns(name, include, exclude)) files.findOrInsert(base + name)->value.name = name;
        } else if ((type & 4) && recursive) {
            CString path = base + name;
            if (addFolders) {
                CFileRecord& record = files.findOrInsert(path)->value;
                record.name = name;
                record.isFolder = true;
            }
            path.appendChar('/');
            // The listing is closed before an error from a subfolder is passed up, with this frame
            // added.
            if (CError* error = collectFiles(path, true, addFolders, files, include, exclude)) {
                closedir(dir);
                return TRV_FRAME(error);
            }
        }
    }
    closedir(dir);
    return nullptr;
}

bool CSystem::matchesPatterns(const CString& name, const CStringArray& include,
                              const CStringArray& exclude) {
    // Only the name is lowercased, not the patterns, so patterns must be written in lower case to
    // match. An exclude match always wins. An empty include list accepts every name that is not
    // excluded.
    CString lower = name.toLower();
    for (int i = 0; i < exclude.count(); ++i)
        if (exclude.at(i) && matchWildcard(lower, *exclude.at(i))) return false;
    if (include.isEmpty()) return true;
    for (int i = 0; i < include.count(); ++i)
        if (include.at(i) && matchWildcard(lower, *include.at(i))) return true;
    return false;
}

// ---- Errors and notices ----

void CSystem::showErrorMessage(CError*& error) {
    if (!error) return;
    CError::log(error);
    CError::destroy(error);
}

void CSystem::printErrorMessage(CError*& error) {
    if (!error) return;
    // The error is printed only when its first line has text. It is destroyed in every case.
    if (error->lines.count() > 0 && error->lines.at(0) && !error->lines[0].isEmpty())
        CError::print(error);
    CError::destroy(error);
}

CString CSystem::getErrorMessage(CError*& error) {
    if (!error) return CString::emptyString;
    CString text = CError::getText(error);
    CError::destroy(error);
    return text;
}

namespace {

// "<title>: <text>" as UTF-8 into the log.
void logNotice(const char* prefix, const CString& title, const CString& text) {
    CString line(prefix);
    line.append(title);
    line.append(": ");
    line.append(text);
    CByteBuffer utf8;
    line.toUtf8(utf8);
    // The text is converted to UTF-8 because the log takes bytes; the data includes the
    // terminating 0.
    logLine(reinterpret_cast<const char*>(utf8.data()), true);
}

}  // namespace

void CSystem::showNotice(const CString& title, const CString& text, std::int32_t) {
    logNotice("Notice: ", title, text);
}

bool CSystem::askQuestion(const CString& title, const CString& text, const CString&, const CString&) {
    // No dialog is shown. The question is logged, and true is always returned; the two answer
    // labels are ignored.
    logNotice("Question (default answer taken): ", title, text);
    return true;
}

// ---- Identifiers and wildcards ----

namespace {

int hexDigit(char32_t c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    return -1;
}

}  // namespace

bool CSystem::parseGUID(const CString& text, std::uint8_t out[16]) {
    std::memset(out, 0, 16);
    // Expects the 8-4-4-4-12 layout in the first 36 characters. Positions 8, 13, 18 and 23 are
    // skipped, and the other 32 characters are hex digits paired into 16 bytes, high nibble first.
    // Anything after 36 characters is ignored.
    if (text.length() < 36) return false;
    int digit = 0;
    for (int position = 0; position < 36; ++position) {
        if (position == 8 || position == 13 || position == 18 || position == 23) continue;
        int value = hexDigit(text.charAt(position));
        if (value < 0) return false;
        if (digit % 2 == 0) out[digit / 2] = static_cast<std::uint8_t>(value << 4);
        else out[digit / 2] |= static_cast<std::uint8_t>(value);
        ++digit;
    }
    return true;
}

namespace {

inline char32_t codeOf(char c) { return static_cast<unsigned char>(c); }
inline char32_t codeOf(char32_t c) { return c; }

// The text is given as characters of its own width and a length; the
// pattern ends at its 0.
template <typename T, typename P>
bool matchFrom(const T* text, int length, int i, const P* pattern) {
    for (;;) {
        char32_t c = codeOf(*pattern);
        // At the end of the pattern, the match succeeds only if the whole text has been consumed.
        if (c == 0) return i >= length;
        if (c == '*') {
            while (codeOf(*pattern) == '*') ++pattern;
            char32_t next = codeOf(*pattern);
            if (next == 0) return true;
            if (next == '?') {
                for (int at = i; at < length; ++at)
                    if (matchFrom(text, length, at, pattern)) return true;
                return false;
            }
            for (int at = i; at < length; ++at)
                if (codeOf(text[at]) == next && matchFrom(text, length, at, pattern)) return true;
            return false;
        }
        if (i >= length) return false;
        // '?' matches any single character. Any other character must equal the text's code point
        // exactly, so matching is case-sensitive.
        if (c != '?' && codeOf(text[i]) != c) return false;
        ++i;
        ++pattern;
    }
}

template <typename P>
bool matchText(const CString& text, const P* pattern, int start) {
    // A null pattern is treated as empty, so it matches only from the end of the text.
    if (!pattern) pattern = reinterpret_cast<const P*>(U"");
    if (text.isWide()) return matchFrom(text.wideData(), text.length(), start, pattern);
    return matchFrom(text.narrowData(), text.length(), start, pattern);
}

}  // namespace

bool CSystem::matchWildcard(const CString& text, const char* pattern, int start) {
    return matchText(text, pattern, start);
}

bool CSystem::matchWildcard(const CString& text, const char32_t* pattern, int start) {
    return matchText(text, pattern, start);
}

bool CSystem::matchWildcard(const CString& text, const CString& pattern, int start) {
    if (pattern.isWide()) return matchText(text, pattern.wideData(), start);
    return matchText(text, pattern.narrowData(), start);
}
