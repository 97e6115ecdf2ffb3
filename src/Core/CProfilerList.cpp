/*
 * Loads, extends and writes back the id list. Open parses the locked file one character at a time
 * into two maps, getId extends those maps in memory, and save writes the entries back in id order.
 * When the file is still held, save writes through the same locked descriptor.
 */
#include "Core/CProfilerList.h"

#include "Core/CError.h"
#include "Core/CTextReader.h"
#include "Core/CTextWriter.h"

const char* const CProfilerList::kPath = "d:/libtrv/Obj/profiler.lst";

namespace {
constexpr std::int32_t kListLockPauseMs = 10;
}

void CProfilerList::storeEntry(const CString& name, std::int32_t id) {
    CMap<CString, std::int32_t>::Node* node = mIdsByName.findOrInsert(name);
    node->value = id;
    // The id map points at the key stored in mIdsByName's node, so both maps share one copy of
    // each name.
    mNamesById[id] = &node->key;
    if (id > mHighestId) mHighestId = id;
}

const CString* CProfilerList::getName(std::int32_t id) const {
    const CString* const* name = mNamesById.findValue(id);
    return name ? *name : nullptr;
}

CError* CProfilerList::open(std::int32_t timeoutMs) {
    mNamesById.clear();
    mIdsByName.clear();
    mHighestId = -1;

    mFile.reset(new CFileReader());
    TRV_CHECK(mFile->open(kPath, true));
    bool locked = false;
    // The lock is taken before anything is read, so no other process holding the lock writes the
    // file during the load.
    TRV_CHECK(mFile->lock(&locked, timeoutMs, kListLockPauseMs));
    if (!locked) {
        TRV_CHECK(mFile->close());
        mFile.reset();
        return TRV_ERROR("@trvstr_CProfilerList_open File was not locked.");
    }

    CTextReader reader;
    TRV_CHECK(reader.open(*mFile, false, CTextReader::kEncodingUtf8));
    reader.setLineFeedsSignificant(true);

    // Fields of one entry: the id, the name, then any further ones (ignored).
    CString token;
    CString name;
    std::int32_t id = 0;
    int fields = 0;
    for (;;) {
        const std::int32_t c = reader.readRawChar();
        // Any character other than ';', a line feed or 0 goes into the current token, and a code
        // above 255 widens the token first; 0 ends the loop.
        if (c != ';' && c != 10 && c != 0) {
            if (c > 255 && !token.isWide()) token.widen(token.length());
            const int n = token.length();
            token.resize(n + 1, true);
            token.setCharAt(n, char32_t(std::uint32_t(c)));
            continue;
        }
        bool entryEnds;
        // Example: for the line "3;abc", the token "3" at ';' becomes the id, then "abc" at the
        // line feed becomes the name and the entry is stored. A blank line adds no field and
        // stores nothing.
        if (c != ';' && token.isEmpty()) {
            entryEnds = true;
        } else {
            if (fields == 0) id = token.toInt(0);
            else if (fields == 1) name = token;
            ++fields;
            entryEnds = c != ';';
        }
        token = CString::emptyString;
        if (entryEnds) {
            if (fields > 0) storeEntry(name, id);
            name = CString::emptyString;
            id = 0;
            fields = 0;
            if (c == 0) break;
        }
    }

    // With a negative time-out the file is released right after loading, so save later rewrites it
    // without the lock.
    if (timeoutMs < 0) {
        TRV_CHECK(mFile->close());
        mFile.reset();
    }
    return nullptr;
}

std::int32_t CProfilerList::getId(const CString& name) {
    if (const std::int32_t* id = mIdsByName.findValue(name)) return *id;
    // Example: if the highest id is 7, a new name is stored as 8 and 8 is returned.
    storeEntry(name, mHighestId + 1);
    return mHighestId;
}

CError* CProfilerList::save() {
    CTextWriter writer;
    if (mFile) {
        TRV_CHECK(writer.inherit(*mFile));
        mFile.reset();  // closed: the writer holds the descriptor and the lock now
    } else {
        TRV_CHECK(writer.open(kPath));
    }
    // Entries are written in the iteration order of mNamesById, one "<id>;<name>" line per id.
    for (auto& entry : mNamesById) {
        CString line = CString::fromInt(entry.key);
        line.append(";");
        line.append(*entry.value);
        TRV_CHECK(writer.write(line, true));
    }
    TRV_CHECK(writer.close(true));
    return nullptr;
}
