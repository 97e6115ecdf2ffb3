#pragma once

// Shared by the resource-object tests: the two classes under test tags, and
// image sets and fonts made in the test and entered as named resources.

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CClassInfo.h"
#include "Core/CDataSet.h"
#include "Core/CResourceMap.h"
#include "Core/CString.h"
#include "Core/ObjectTestSupport.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"

namespace restest {

// "test:res-font" and "test:res-imageset".
inline void registerResourceCreators() {
    static const CCreatorTableEntry kCreators[] = {
        creatorRow<CFontObject>("test:res-font"),
        creatorRow<CImageSetObject>("test:res-imageset"),
        TRV_CREATOR_END,
    };
    registerTestCreators(kCreators);
}

// Resources entered for one test and removed at its end.
class TestResources {
public:
    ~TestResources() {
        for (const Entry& entry : mEntries) CResourceMap::unregisterResource(CString(entry.name.c_str()));
    }
    // The stored form of a data set under name.
    void add(const std::string& name, CDataSet& dataSet) {
        CByteBuffer bytes;
        CError* error = dataSet.saveToBuffer(bytes);
        EXPECT_EQ(takeErrorText(error), "") << name;
        add(name, std::vector<std::uint8_t>(bytes.data(), bytes.data() + bytes.size()));
    }
    void add(const std::string& name, std::vector<std::uint8_t> bytes) {
        mEntries.push_back(Entry{name, std::move(bytes)});
        const Entry& entry = mEntries.back();
        CResourceMap::registerResource(CString(name.c_str()), entry.bytes.data(), std::uint32_t(entry.bytes.size()));
    }

private:
    struct Entry {
        std::string name;
        std::vector<std::uint8_t> bytes;
    };
    std::list<Entry> mEntries;  // entries never move
};

}  // namespace restest
