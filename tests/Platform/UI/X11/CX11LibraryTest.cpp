// The X libraries of the back-end, loaded at run time: the process's table,
// and tables bound from libraries that are missing or lack a function.

// gtest first: Xlib's macros (None, Bool, Status) would break its headers.
#include <gtest/gtest.h>

#include "Platform/UI/X11/CX11Library.h"

#include <string>

namespace {

// The names of the entries that are null (empty: none), and the number
// that are not.
std::string nullEntries(const CX11Library& table) {
    std::string names;
#define ONDALIS_NULL_ENTRY(library, name) \
    if (!table.name) names += " " #name;
    ONDALIS_X11_FUNCTIONS(ONDALIS_NULL_ENTRY)
#undef ONDALIS_NULL_ENTRY
    return names;
}

int boundEntries(const CX11Library& table) {
    int count = 0;
#define ONDALIS_BOUND_ENTRY(library, name) \
    if (table.name) ++count;
    ONDALIS_X11_FUNCTIONS(ONDALIS_BOUND_ENTRY)
#undef ONDALIS_BOUND_ENTRY
    return count;
}

int onTestError(Display*, XErrorEvent*) { return 0; }

TEST(CX11LibraryTest, TheProcessTableBindsEveryFunctionOfTheProcesssOwnXlib) {
    ASSERT_TRUE(CX11Library::load()) << CX11Library::loadError();
    EXPECT_STREQ(CX11Library::loadError(), "");
    const CX11Library& table = CX11Library::process();
    EXPECT_EQ(nullEntries(table), "");
    // This program links libX11 itself: the table calls that same instance,
    // so a handler set through the program's own link is the one that the
    // table's call finds (and puts back).
    const XErrorHandler before = XSetErrorHandler(&onTestError);
    EXPECT_EQ(table.XSetErrorHandler(before), &onTestError);
}

TEST(CX11LibraryTest, AMissingLibraryOrFunctionLeavesTheWholeTableEmpty) {
    char error[512];
    CX11Library table;
    ASSERT_TRUE(table.bind(CX11Library::kLibraryNames, error, sizeof error)) << error;

    // A library that cannot be loaded: the message names it.
    const char* const missingLibrary[] = {"libX11.so.6", "libXext.so.6", "libXfixes.so.3",
                                          "libOndalisNoSuchLibrary.so.1"};
    EXPECT_FALSE(table.bind(missingLibrary, error, sizeof error));
    EXPECT_NE(std::string(error).find("libOndalisNoSuchLibrary.so.1"), std::string::npos) << error;
    EXPECT_EQ(boundEntries(table), 0);

    // A library that loads but lacks the functions asked of it (the C
    // library in place of libXfixes): the message names it and an XFixes
    // function, and nothing bound from the other libraries is left either.
    ASSERT_TRUE(table.bind(CX11Library::kLibraryNames, error, sizeof error)) << error;
    const char* const missingFunctions[] = {"libX11.so.6", "libXext.so.6", "libc.so.6", "libXrandr.so.2"};
    EXPECT_FALSE(table.bind(missingFunctions, error, sizeof error));
    EXPECT_NE(std::string(error).find("libc.so.6"), std::string::npos) << error;
    EXPECT_NE(std::string(error).find("XFixes"), std::string::npos) << error;
    EXPECT_EQ(boundEntries(table), 0);
}

}  // namespace
