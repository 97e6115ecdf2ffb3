#pragma once

// Helpers of the data-set, template and resource tests: the compiled test
// data sets (tests/data/DataSets, embedded as gTestResources at build time),
// a writer for hand-made compiled data and a text dump of a tree.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Core/CObject.h"
#include "Core/CResourceMap.h"
#include "Core/CResourceTable.h"
#include "Core/CRunTimeTemplate.h"
#include "ObjectTestSupport.h"

extern const CResourceTableEntry gTestResources[];

namespace datasettest {

// Enters the embedded test data sets into the resource map (again).
inline void registerTestResources() { CResourceTable::registerAll(gTestResources); }

// The bytes of a registered resource ("" when there is none).
inline std::string resourceBytes(const char* name) {
    const CResourceEntry* entry = CResourceMap::find(CString(name));
    return entry ? std::string(reinterpret_cast<const char*>(entry->data), entry->size) : std::string();
}

// Writes compiled data by hand: strings are numbered on first use ("" is 0),
// node bytes are appended in order, bytes() puts the table in front.
class DataSetWriter {
public:
    std::uint16_t str(const std::string& text) {
        for (std::size_t i = 0; i < mStrings.size(); ++i)
            if (mStrings[i] == text) return std::uint16_t(i);
        mStrings.push_back(text);
        return std::uint16_t(mStrings.size() - 1);
    }
    void u8(unsigned v) { nodes.push_back(char(v)); }
    void u16(unsigned v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) u8((v >> (8 * i)) & 0xFF);
    }
    // A record's tag and name.
    void record(const std::string& tag, const std::string& name) {
        u16(str(tag));
        u16(str(name));
    }
    // An element node's head: kind 0, the attributes, the child count (the
    // children follow).
    void element(const std::vector<std::pair<std::string, std::string>>& attributes, unsigned childCount) {
        u8(0);
        u16(unsigned(attributes.size()));
        for (const auto& [name, value] : attributes) {
            u16(str(name));
            u16(str(value));
        }
        u16(childCount);
    }
    // A template node: kind 1, class tag and a size patched by endTemplate;
    // the stored record is written in between.
    std::size_t beginTemplate(const std::string& classTag) {
        u8(1);
        u16(str(classTag));
        const std::size_t at = nodes.size();
        u32(0);
        return at;
    }
    void endTemplate(std::size_t at) {
        const std::uint32_t size = std::uint32_t(nodes.size() - at - 4);
        for (int i = 0; i < 4; ++i) nodes[at + std::size_t(i)] = char((size >> (8 * i)) & 0xFF);
    }
    std::string bytes() const {
        std::string out;
        auto put32 = [&out](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
        };
        std::uint32_t tableBytes = std::uint32_t(4 * mStrings.size());
        for (const std::string& s : mStrings) tableBytes += std::uint32_t(s.size() + 1);
        put32(std::uint32_t(mStrings.size()));
        put32(tableBytes);
        std::uint32_t offset = std::uint32_t(4 * mStrings.size());
        for (const std::string& s : mStrings) {
            put32(offset);
            offset += std::uint32_t(s.size() + 1);
        }
        for (const std::string& s : mStrings) out.append(s.c_str(), s.size() + 1);
        return out + nodes;
    }
    // Offset in bytes() where the node stream begins.
    std::size_t tableSize() const {
        std::size_t n = 8 + 4 * mStrings.size();
        for (const std::string& s : mStrings) n += s.size() + 1;
        return n;
    }

    std::string nodes;

private:
    std::vector<std::string> mStrings{""};
};

// One line per object, indented by depth: tag, name segment, the attributes
// but "full-name" in key order, and for a holder its class tag and stored
// record bytes.
inline void dumpTree(const CObject* object, std::string& out, int depth = 0) {
    out += std::string(std::size_t(depth) * 2, ' ') + utf8(object->getTag()) + " '" + utf8(object->getName()) + "'";
    for (const auto& entry : object->attributes()) {
        if (entry.key.equals("full-name")) continue;
        out += " " + utf8(entry.key) + "=" + utf8(entry.value.getText());
    }
    if (const CRunTimeTemplate* record = object->getTemplateRecord()) {
        out += " <template " + utf8(record->getClassTag()) + " ";
        out += std::string(reinterpret_cast<const char*>(record->getNode()), record->getSize());
        out += ">";
    }
    out += "\n";
    for (int i = 0; i < object->getChildCount(); ++i) dumpTree(object->getChild(i), out, depth + 1);
}

inline std::string dumpTree(const CObject* object) {
    std::string out;
    dumpTree(object, out);
    return out;
}

}  // namespace datasettest
