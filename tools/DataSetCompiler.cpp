// ondalis_dsc: compiles a data set's XML source into the binary form that
// CObject::loadXMLData reads.
//
//   ondalis_dsc <input.xml> <output>
//
// Source conventions (resources/README.md):
//   - The document element is the root of the data set: its tag is not
//     stored and it has no name; its attributes become the root's.
//   - Every other element is a child record: the element name is the class
//     tag ("ui:knob"), the attribute "name" is the child's name (empty when
//     missing), every other attribute is stored in source order.
//   - <template name="N"> with exactly one element inside declares the
//     run-time template N whose class tag is that element's name (N defaults
//     to the class tag). The inner element carries no "name".
//   - Text inside an element becomes a child "content" with the attribute
//     "value": adjacent text and CDATA sections joined, leading and trailing
//     blanks and line ends removed; text of nothing else is dropped.
//
// Output format (little-endian): i32 string count, i32 table bytes, the
// offsets (i32, from the start of the offset array), the NUL-terminated
// UTF-8 strings, then the root record (u16 tag, u16 name, node). The empty
// text is string 0; every other text is numbered in order of first use while
// the records are written.

#include <pugixml.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kMaxIndex = 0xFFFF;

// A compile error: message and the byte offset in the source it refers to.
struct CompileError {
    std::string message;
    std::ptrdiff_t offset = -1;
};

// Writes the records depth first. The first error is kept; after it every
// step returns at once and the output is discarded.
class Compiler {
public:
    Compiler() {
        mStrings.push_back("");
        mIndex[""] = 0;
    }

    bool compile(const pugi::xml_node& root, std::vector<std::uint8_t>& out, CompileError& error) {
        if (root.attribute("name")) fail(root, "the root element has no name");
        std::vector<std::uint8_t> nodes;
        // The root record: tag and name are not stored (string 0).
        putU16(nodes, 0);
        putU16(nodes, 0);
        writeElementNode(nodes, root);
        if (!mFailed) writeTable(out, root);
        out.insert(out.end(), nodes.begin(), nodes.end());
        if (out.size() > 0x7FFFFFFFu) fail(root, "the compiled data set exceeds 2 GB");
        if (mFailed) {
            error = mError;
            out.clear();
            return false;
        }
        return true;
    }

private:
    void fail(const pugi::xml_node& node, const std::string& message) {
        if (mFailed) return;
        mFailed = true;
        mError = CompileError{message, node.offset_debug()};
    }

    static void putU8(std::vector<std::uint8_t>& out, std::uint32_t v) { out.push_back(std::uint8_t(v)); }
    static void putU16(std::vector<std::uint8_t>& out, std::uint32_t v) {
        out.push_back(std::uint8_t(v));
        out.push_back(std::uint8_t(v >> 8));
    }
    static void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
    }

    std::uint32_t intern(const pugi::xml_node& node, const std::string& text) {
        auto found = mIndex.find(text);
        if (found != mIndex.end()) return found->second;
        if (mStrings.size() > kMaxIndex) {
            fail(node, "more than 65536 different texts");
            return 0;
        }
        const std::uint32_t index = std::uint32_t(mStrings.size());
        mStrings.push_back(text);
        mIndex[text] = index;
        return index;
    }

    static bool isTextNode(const pugi::xml_node& node) {
        return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
    }
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static std::string trimmed(const std::string& text) {
        std::size_t begin = 0, end = text.size();
        while (begin < end && isSpace(text[begin])) ++begin;
        while (end > begin && isSpace(text[end - 1])) --end;
        return text.substr(begin, end - begin);
    }

    // A child's records in order: elements, and runs of text as "content".
    struct Item {
        pugi::xml_node element;  // null for text content
        pugi::xml_node firstText;
        std::string text;
    };

    std::vector<Item> childItems(const pugi::xml_node& parent) {
        std::vector<Item> items;
        bool inText = false;
        for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
            if (child.type() == pugi::node_element) {
                items.push_back(Item{child, {}, {}});
                inText = false;
            } else if (isTextNode(child)) {
                if (!inText) items.push_back(Item{{}, child, {}});
                items.back().text += child.value();
                inText = true;
            }
            // Comments, processing instructions and declarations are skipped.
        }
        std::vector<Item> kept;
        for (Item& item : items) {
            if (!item.element) item.text = trimmed(item.text);
            if (item.element || !item.text.empty()) kept.push_back(std::move(item));
        }
        return kept;
    }

    // Kind 0: attributes in source order, then the child records.
    void writeElementNode(std::vector<std::uint8_t>& out, const pugi::xml_node& element) {
        if (mFailed) return;
        std::vector<pugi::xml_attribute> attributes;
        std::map<std::string, bool> seen;
        for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
            if (std::strcmp(a.name(), "name") == 0) continue;
            if (seen[a.name()]) fail(element, std::string("attribute '") + a.name() + "' given twice");
            seen[a.name()] = true;
            attributes.push_back(a);
        }
        if (attributes.size() > kMaxIndex) return fail(element, "more than 65535 attributes");
        putU8(out, 0);
        putU16(out, std::uint32_t(attributes.size()));
        for (const pugi::xml_attribute& a : attributes) {
            putU16(out, intern(element, a.name()));
            putU16(out, intern(element, a.value()));
        }
        const std::vector<Item> items = childItems(element);
        if (items.size() > kMaxIndex) return fail(element, "more than 65535 children");
        putU16(out, std::uint32_t(items.size()));
        for (const Item& item : items) {
            if (item.element) {
                writeChildRecord(out, item.element);
            } else {
                // Text content: a child "content" without a name.
                putU16(out, intern(item.firstText, "content"));
                putU16(out, 0);
                putU8(out, 0);
                putU16(out, 1);
                putU16(out, intern(item.firstText, "value"));
                putU16(out, intern(item.firstText, item.text));
                putU16(out, 0);
            }
        }
    }

    void writeChildRecord(std::vector<std::uint8_t>& out, const pugi::xml_node& element) {
        if (mFailed) return;
        const std::string tag = element.name();
        if (tag == "template") {
            writeTemplateRecord(out, element);
            return;
        }
        putU16(out, intern(element, tag));
        putU16(out, intern(element, element.attribute("name").value()));
        writeElementNode(out, element);
    }

    // Tag "template", the template's name, kind 1, the class tag, the size
    // of the stored record and the stored record (class tag, empty name,
    // element node).
    void writeTemplateRecord(std::vector<std::uint8_t>& out, const pugi::xml_node& holder) {
        for (pugi::xml_attribute a = holder.first_attribute(); a; a = a.next_attribute())
            if (std::strcmp(a.name(), "name") != 0)
                return fail(holder, std::string("a template takes no attribute '") + a.name() + "'");
        pugi::xml_node body;
        for (const Item& item : childItems(holder)) {
            if (!item.element) return fail(item.firstText, "a template holds one element and no text");
            if (body) return fail(item.element, "a template holds exactly one element");
            body = item.element;
        }
        if (!body) return fail(holder, "a template holds exactly one element");
        if (std::strcmp(body.name(), "template") == 0)
            return fail(body, "a template cannot be the body of a template");
        if (body.attribute("name"))
            return fail(body, "the element of a template has no name (name the template instead)");

        const std::string classTag = body.name();
        const pugi::xml_attribute nameAttr = holder.attribute("name");
        const std::string name = nameAttr ? nameAttr.value() : classTag;
        putU16(out, intern(holder, "template"));
        putU16(out, intern(holder, name));
        putU8(out, 1);
        const std::uint32_t classIndex = intern(body, classTag);
        putU16(out, classIndex);

        std::vector<std::uint8_t> stored;
        putU16(stored, classIndex);
        putU16(stored, 0);
        writeElementNode(stored, body);
        if (stored.size() > 0x7FFFFFFFu) return fail(holder, "template too large");
        putU32(out, std::uint32_t(stored.size()));
        out.insert(out.end(), stored.begin(), stored.end());
    }

    void writeTable(std::vector<std::uint8_t>& out, const pugi::xml_node& root) {
        const std::uint64_t n = mStrings.size();
        std::uint64_t tableBytes = 4 * n;
        for (const std::string& s : mStrings) tableBytes += s.size() + 1;
        if (tableBytes > 0x7FFFFFFFu) return fail(root, "the string table exceeds 2 GB");
        putU32(out, std::uint32_t(n));
        putU32(out, std::uint32_t(tableBytes));
        std::uint64_t offset = 4 * n;
        for (const std::string& s : mStrings) {
            putU32(out, std::uint32_t(offset));
            offset += s.size() + 1;
        }
        for (const std::string& s : mStrings) {
            out.insert(out.end(), s.begin(), s.end());
            out.push_back(0);
        }
    }

    std::vector<std::string> mStrings;
    std::map<std::string, std::uint32_t> mIndex;
    bool mFailed = false;
    CompileError mError;
};

int lineOf(const std::string& source, std::ptrdiff_t offset) {
    if (offset < 0) return 0;
    int line = 1;
    for (std::ptrdiff_t i = 0; i < offset && i < std::ptrdiff_t(source.size()); ++i)
        if (source[std::size_t(i)] == '\n') ++line;
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <input.xml> <output>\n", argv[0]);
        return 2;
    }
    const char* inputPath = argv[1];
    const char* outputPath = argv[2];

    std::ifstream in(inputPath, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read the file\n", inputPath);
        return 1;
    }
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    pugi::xml_document document;
    // Default parsing: entities and CDATA resolved, line ends normalised,
    // whitespace-only text dropped.
    const pugi::xml_parse_result parsed =
        document.load_buffer(source.data(), source.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        std::fprintf(stderr, "%s:%d: error: %s\n", inputPath, lineOf(source, parsed.offset), parsed.description());
        return 1;
    }
    const pugi::xml_node root = document.document_element();
    if (!root) {
        std::fprintf(stderr, "%s: error: no root element\n", inputPath);
        return 1;
    }

    Compiler compiler;
    std::vector<std::uint8_t> compiled;
    CompileError error;
    if (!compiler.compile(root, compiled, error)) {
        std::fprintf(stderr, "%s:%d: error: %s\n", inputPath, lineOf(source, error.offset), error.message.c_str());
        return 1;
    }

    std::ofstream out(outputPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(compiled.data()), std::streamsize(compiled.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write the file\n", outputPath);
        std::remove(outputPath);
        return 1;
    }
    return 0;
}
