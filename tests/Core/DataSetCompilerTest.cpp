// The data-set compiler (tools/DataSetCompiler.cpp): its output byte for byte,
// and its source conventions as the loader sees them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "DataSetTestSupport.h"
#include "FileTestSupport.h"
#include "ObjectTestSupport.h"

namespace {

// The declaration of the run-time template "ui:value-list-manual", the
// worked example of the format.
const std::vector<std::uint8_t> kWorkedRecord = {
    0x01, 0x00, 0x02, 0x00,              // tag "template", name "ui:value-list-manual"
    0x01,                                // template node
    0x02, 0x00,                          // class tag
    0x19, 0x00, 0x00, 0x00,              // 25 bytes follow
    0x02, 0x00, 0x00, 0x00,              // stored record: tag 2, name 0
    0x00,                                // element node
    0x04, 0x00,                          // four pairs
    0x03, 0x00, 0x04, 0x00, 0x05, 0x00, 0x04, 0x00, 0x06, 0x00, 0x07, 0x00, 0x08, 0x00, 0x00, 0x00,
    0x00, 0x00,                          // no children
};

// The expected bytes are built here. They hold a 32-bit string count, the table's byte size, one
// 32-bit offset per string counted from the start of the offset array, then each string with its
// 0, all little-endian. With 9 strings the offsets start at 36; "" takes one byte, so "template"
// sits at 37 and the next string at 46.
TEST(DataSetCompiler, WorkedExampleByteForByte) {
    const std::vector<std::string> strings = {"",      "template",            "ui:value-list-manual", "add-empty-value",
                                              "false", "is-add-manual-items", "max-capacity",         "0",
                                              "separator-char"};
    std::vector<std::uint8_t> expected;
    auto put32 = [&expected](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) expected.push_back(std::uint8_t(v >> (8 * i)));
    };
    // The table size is 4 bytes of offset per string plus each string and its terminating 0; the
    // two leading 32-bit words are not counted.
    std::uint32_t tableBytes = std::uint32_t(4 * strings.size());
    for (const std::string& s : strings) tableBytes += std::uint32_t(s.size() + 1);
    put32(std::uint32_t(strings.size()));
    put32(tableBytes);
    std::uint32_t offset = std::uint32_t(4 * strings.size());
    for (const std::string& s : strings) {
        put32(offset);
        offset += std::uint32_t(s.size() + 1);
    }
    for (const std::string& s : strings) expected.insert(expected.end(), s.c_str(), s.c_str() + s.size() + 1);
    // The root record: tag and name 0, no attributes, one child.
    expected.insert(expected.end(), {0, 0, 0, 0, 0, 0, 0, 1, 0});
    // The worked record follows the root as its one child.
    expected.insert(expected.end(), kWorkedRecord.begin(), kWorkedRecord.end());

    datasettest::registerTestResources();
    // resourceBytes gives "" when the resource is missing, so an absent registration fails this
    // comparison rather than crashing.
    const std::string compiled = datasettest::resourceBytes("WorkedExample.xml");
    EXPECT_EQ(std::vector<std::uint8_t>(compiled.begin(), compiled.end()), expected);
}

#ifdef ONDALIS_DSC

// Runs the compiler on source; returns its exit status and its messages.
int compile(const filetest::TempFolder& folder, const std::string& source, std::string& messages,
            std::string& output) {
    const std::string in = folder.file("in.xml");
    output = folder.file("out.bin");
    // The output is removed first so a failing run cannot leave an earlier run's file behind;
    // SourceErrorsNameTheLine relies on this when it checks that no output exists.
    std::remove(output.c_str());
    filetest::writeFile(in, source);
    // 2>&1 sends the compiler's error stream into the pipe, so messages hold both streams.
    const std::string command = std::string(ONDALIS_DSC) + " " + in + " " + output + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[512];
    messages.clear();
    while (std::fgets(buffer, sizeof buffer, pipe)) messages += buffer;
    const int status = pclose(pipe);
    // An exit by signal, like a failed popen, reports -1, which no test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each test gets its own temporary folder for the source and output files.
class DataSetCompilerRun : public ObjectTestFixture {
protected:
    filetest::TempFolder folder;
};

TEST_F(DataSetCompilerRun, SourceConventionsAsLoaded) {
    const std::string source = R"(<?xml version="1.0"?>
<data root-attr="r">
  <!-- comments are skipped -->
  <test:dsc-plain name="box" a="1" b="&lt;x&gt;">
    Some <![CDATA[<text>]]> here
    <test:dsc-plain name="inner"/>
    <test:dsc-plain>second text</test:dsc-plain>
  </test:dsc-plain>
  <template><test:dsc-plain a="t"/></template>
  <template name="other"><test:dsc-plain a="o"/></template>
</data>
)";
    std::string messages, output;
    ASSERT_EQ(compile(folder, source, messages, output), 0) << messages;

    LogCapture log;
    CObject* target = makeChild(root, "test:dsc-target", "t");
    // An empty error text means the load succeeded.
    ASSERT_EQ(takeErrorText(target->loadXMLData(CString(output.c_str()), false)), "");
    EXPECT_EQ(utf8(target->getAttrStr("root-attr")), "r");
    // The comment node is skipped, &lt; and &gt; are decoded, the text around the CDATA section is
    // joined with it into one content child with its outer whitespace trimmed, and the unnamed
    // element is loaded with the name '#1'.
    const std::string expected =
        "test:dsc-target 't' root-attr=r\n"
        "  test:dsc-plain 'box' a=1 b=<x>\n"
        "    content '' value=Some <text> here\n"
        "    test:dsc-plain 'inner'\n"
        "    test:dsc-plain '#1'\n"
        "      content '' value=second text\n";
    const std::string tree = datasettest::dumpTree(target);
    // Only these first lines are compared; anything the dump prints after them is not checked
    // here.
    EXPECT_EQ(tree.substr(0, expected.size()), expected) << tree;

    // A template without a name is named after its class tag.
    EXPECT_TRUE(CObject::hasRunTimeTemplate(target, CString("test:dsc-plain")));
    // A named template is registered under its name, not under its class tag.
    EXPECT_TRUE(CObject::hasRunTimeTemplate(target, CString("other")));
    CObject* made = nullptr;
    // Creating from template "other" gives an object with the stored element's tag and its
    // attribute a=o.
    ASSERT_EQ(takeErrorText(target->createChild(&made, CString("other"), CString("m"), true, nullptr, nullptr)), "");
    EXPECT_EQ(utf8(made->getTag()), "test:dsc-plain");
    EXPECT_EQ(utf8(made->getAttrStr("a")), "o");
}

TEST_F(DataSetCompilerRun, SourceErrorsNameTheLine) {
    struct Case {
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        {"<data>\n<a>\n</data>", ":3: error:"},
        {"<data>\n<template name=\"t\"><a/><b/></template>\n</data>", "exactly one element"},
        {"<data>\n<template name=\"t\"></template>\n</data>", "exactly one element"},
        {"<data>\n<template>text<a/></template>\n</data>", "no text"},
        {"<data>\n<template class=\"x\"><a/></template>\n</data>", "no attribute 'class'"},
        {"<data>\n\n<template><a name=\"n\"/></template>\n</data>", ":3: error: the element of a template has no name"},
        {"<data name=\"root\"/>", "the root element has no name"},
        {"", "error"},
    };
    for (const Case& c : cases) {
        std::string messages, output;
        // Exit status 1 marks a source error, distinct from the -1 of a run that could not start
        // or was stopped by a signal.
        EXPECT_EQ(compile(folder, c.source, messages, output), 1) << c.source;
        EXPECT_NE(messages.find(c.message), std::string::npos) << c.source << "\n" << messages;
        // A failed compile must leave no output file.
        EXPECT_FALSE(filetest::fileExists(output)) << c.source;
    }
}

#endif  // ONDALIS_DSC

}  // namespace
