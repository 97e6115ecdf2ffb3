/*
 * Tests a console window that keeps only its newest lines, takes log output only while it is the
 * installed log console, and runs a thread named "console" that ends on stop or when the object is
 * deleted.
 */
#include "Core/CConsoleWindow.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/CError.h"

namespace {

std::string lineAt(const CStringArray& lines, int i) { return lines[i].cText(); }

}  // namespace

TEST(CConsoleWindowTest, KeepsTheNewestLines) {
    CConsoleWindow console;
    for (int i = 1; i <= 300; ++i) console.writeLine(("line " + std::to_string(i)).c_str());
    CStringArray lines;
    console.copyLines(lines);
    ASSERT_EQ(lines.count(), CConsoleWindow::kMaxLines);
    EXPECT_EQ(lineAt(lines, 0), "line 51");
    EXPECT_EQ(lineAt(lines, 249), "line 300");

    console.clear();
    EXPECT_EQ(console.getLineCount(), 0);
    console.writeLine("after");
    console.copyLines(lines);
    ASSERT_EQ(lines.count(), 1);
    EXPECT_EQ(lineAt(lines, 0), "after");
}

TEST(CConsoleWindowTest, ReceivesLogLinesWhileInstalled) {
    CConsoleWindow* console = new CConsoleWindow;  // pool memory through the class operators
    // The returned console is put back below, after which "not kept" must not reach this window.
    CConsole* previous = setLogConsole(console);
    logLine("first", true);
    logFormat(CString("plugin.modMain"), "value %d", 7);
    // clearLog drops "first" and the formatted line, leaving only "second".
    clearLog();
    logLine("second", true);
    setLogConsole(previous);
    logLine("not kept", true);

    CStringArray lines;
    console->copyLines(lines);
    ASSERT_EQ(lines.count(), 1);
    EXPECT_EQ(lineAt(lines, 0), "second");
    CConsole* base = console;
    delete base;  // through the console interface
}

TEST(CConsoleWindowTest, ThreadIsNamedConsoleAndEndsWithTheObject) {
    CConsoleWindow* console = new CConsoleWindow;
    EXPECT_EQ(std::string(console->getName().cText()), "console");
    CError* error = console->runThread(false);
    ASSERT_EQ(error, nullptr);
    EXPECT_TRUE(console->isRunning());
    EXPECT_TRUE(CThread::getThreadName(console->getHandle()).equals("console"));
    console->signal();  // a wake-up does not end it
    console->writeLine("while running");
    EXPECT_EQ(console->getLineCount(), 1);
    console->stop();
    EXPECT_FALSE(console->isRunning());

    // Destroying a running console window stops its thread first.
    ASSERT_EQ(console->runThread(false), nullptr);
    CThread* thread = console;
    // Deleting through the CThread base must stop the running thread before the object goes.
    delete thread;
}
