// Image sets and fonts are read by whichever thread asks for them first;
// several threads asking at once get the one set and the one font.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ResourceTestSupport.h"

namespace {

class CResourceFirstUseThreadTest : public ObjectTestFixture {
protected:
    void SetUp() override {
        ObjectTestFixture::SetUp();
        restest::registerResourceCreators();
        CImageSet set;
        // Images 0 and 3 give the set a count of 4, the value every thread must see.
        for (int id : {0, 3}) set.setImage(id, new CImage);
        resources.add("test/thread.is", set);
        CFont font;
        font.ascent = 5.0;
        // A glyph at 'a' gives the font 'a' + 1 = 98 images, the expected glyph count.
        font.setImage('a', new CImage);
        resources.add("test/thread.fnt", font);
    }

    restest::TestResources resources;
};

}  // namespace

TEST_F(CResourceFirstUseThreadTest, ConcurrentFirstUseReadsOnce) {
    constexpr int kThreads = 6;
    // Each round builds new objects and destroys them at its end, so each round races on a fresh
    // first use.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        CObject* setObject = addOnly(shared, "test:res-imageset", "is");
        ASSERT_EQ(takeErrorText(setObject->setAttribute(CString("file"), CString("test/thread.is"), false)), "");
        ASSERT_EQ(takeErrorText(runPasses(setObject)), "");
        CObject* fontObject = addOnly(shared, "test:res-font", "fonts");
        ASSERT_EQ(takeErrorText(fontObject->init()), "");
        ASSERT_EQ(takeErrorText(fontObject->initAttrs()), "");
        CObject* style = makeChild(fontObject, "core:object", "regular");
        // The child is marked as a font style, and its "file" names the font that getFont reads
        // later.
        ASSERT_EQ(takeErrorText(style->setAttribute(CString("is-font-style"), CString("true"), true)), "");
        ASSERT_EQ(takeErrorText(style->setAttribute(CString("file"), CString("test/thread.fnt"), true)), "");
        ASSERT_EQ(takeErrorText(fontObject->initChilds()), "");
        const auto* sets = static_cast<CImageSetObject*>(setObject);
        const auto* fonts = static_cast<CFontObject*>(fontObject);

        // Threads spin until go is set, so their first requests overlap; the release store pairs
        // with each acquire load.
        std::atomic<bool> go{false};
        std::vector<const CImageSet*> seenSets(kThreads);
        std::vector<const CFont*> seenFonts(kThreads);
        std::vector<int> imageCounts(kThreads), glyphCounts(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
                // Each thread writes only its own slot, so the vectors need no lock; the counts
                // are read inside the thread, with -1 for a null result.
                seenSets[i] = sets->getImageSet();
                seenFonts[i] = fonts->getFont(CFontObject::kRegular);
                imageCounts[i] = seenSets[i] ? seenSets[i]->images.count() : -1;
                glyphCounts[i] = seenFonts[i] ? seenFonts[i]->images.count() : -1;
            });
        }
        go.store(true, std::memory_order_release);
        // All threads are joined before any slot is read.
        for (std::thread& thread : threads) thread.join();

        ASSERT_NE(seenSets[0], nullptr);
        ASSERT_NE(seenFonts[0], nullptr);
        EXPECT_EQ(seenFonts[0]->ascent, 5.0);
        for (int i = 0; i < kThreads; ++i) {
            // Equal pointers in every slot show that the set and the font were each read once and
            // shared.
            EXPECT_EQ(seenSets[i], seenSets[0]);
            EXPECT_EQ(seenFonts[i], seenFonts[0]);
            EXPECT_EQ(imageCounts[i], 4);
            EXPECT_EQ(glyphCounts[i], 'a' + 1);
        }
        CObject::destroy(setObject);
        CObject::destroy(fontObject);
    }
}
