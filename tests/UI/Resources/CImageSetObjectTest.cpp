/*
 * Tests the image-set resource object: range lookup and its log line, the static image lookup by
 * object path and range with and without fallback, the "file" attribute before and after the
 * object is built, and the reading of damaged content at first use. The fixture enters two image
 * sets made in the test, plus a four-byte resource that loads as version 2, as named resources.
 * setObject places an image-set object under the shared object and runs its passes. Several tests
 * compare the pointers from getImageSet, so they rely on the object keeping one set until another
 * file loads.
 */
#include "UI/Resources/CImageSetObject.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/CError.h"
#include "ResourceTestSupport.h"

namespace {

// An image of one 1 x 1 coverage layer.
CImage* dotImage() {
    auto* image = new CImage;
    CImageLayer* layer = image->layers.addNew();
    const std::uint8_t pixel = 255;
    layer->initFromPixels(0, 1, 1, 0, 0, 0, 0, 0, 1, -1, &pixel, 8, 2.0, 0.0);
    layer->pixelBuffer.assign(&pixel, 1);
    return image;
}

class CImageSetObjectTest : public ObjectTestFixture {
protected:
    void SetUp() override {
        ObjectTestFixture::SetUp();
        restest::registerResourceCreators();
        // A: ranges "Active" (21..28) and "Hole" (30, no image there), images
        // 5 and 21, none at 0. B: images 0 and 3, range "Hole" (7).
        CImageSet a, b;
        a.ranges[CString("Active")] = CImageRange{21, 28};
        a.ranges[CString("Hole")] = CImageRange{30, 30};
        // Image ids 5 and 21 give set a an image count of 22, one past the highest id; the ids in
        // between, and 0, hold no image.
        a.setImage(5, dotImage());
        a.setImage(21, dotImage());
        b.ranges[CString("Hole")] = CImageRange{7, 7};
        b.setImage(0, dotImage());
        b.setImage(3, dotImage());
        resources.add("test/a.is", a);
        resources.add("test/b.is", b);
        // Naming this resource as "file" fails with "Unknown image set version 2", as
        // FileAttribute checks.
        resources.add("test/v2.is", {2, 0, 0, 0});
    }

    // An image-set object below the shared object, "file" applied in its
    // attribute pass.
    CImageSetObject* setObject(const char* name, const char* file) {
        // The file is applied before the passes run, so the object's first build reads it.
        CObject* object = addOnly(shared, "test:res-imageset", name);
        if (file) {
            EXPECT_EQ(takeErrorText(object->setAttribute(CString("file"), CString(file), false)), "");
        }
        EXPECT_EQ(takeErrorText(runPasses(object)), "");
        return static_cast<CImageSetObject*>(object);
    }

    restest::TestResources resources;
};

}  // namespace

TEST_F(CImageSetObjectTest, FindRange) {
    CImageSetObject* a = setObject("a", "test/a.is");
    ASSERT_NE(a->getImageSet(), nullptr);
    struct Case {
        const char* name;
        std::int32_t first;
        const char* logged;  // null: no line
    };
    // An unknown name gives 0 and exactly one log line; the empty name also gives 0 but logs
    // nothing.
    const Case cases[] = {
        {"Active", 21, nullptr},
        {"Missing", 0, "Range not found <Missing>"},
        {"", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A capture per case, so each case sees only its own lines.
        LogCapture log;
        EXPECT_EQ(a->getImageSet()->findRange(CString(c.name)), c.first);
        if (c.logged) {
            ASSERT_EQ(log.lines.size(), 1u);
            EXPECT_EQ(log.lines[0], c.logged);
        } else {
            EXPECT_TRUE(log.lines.empty());
        }
    }
}

TEST_F(CImageSetObjectTest, FindImageWithAndWithoutFallback) {
    const CImageSet& a = *setObject("a", "test/a.is")->getImageSet();
    const CImageSet& b = *setObject("b", "test/b.is")->getImageSet();
    // "empty" has no file, "plain" is not an image-set object and "nothing" does not exist; each
    // gives null even with fallback.
    setObject("empty", nullptr);
    makeChild(shared, "core:object", "plain");
    struct Case {
        const char* path;
        const char* range;
        bool fallback;
        const CImage* expected;
    };
    // The "Hole" cases: a's range starts at 30, which has no image, and a has no image 0 to fall
    // back to, so both give null; b's range starts at 7, also empty, so only the fallback reaches
    // b's image 0.
    const Case cases[] = {
        {"a", "Active", false, a.images.at(21)},
        {"a", "Hole", false, nullptr},
        {"a", "Hole", true, nullptr},  // fallback to entry 0, which is empty
        {"b", "Hole", false, nullptr},
        {"b", "Hole", true, b.images.at(0)},
        {"b", "Missing", false, b.images.at(0)},  // a missing range counts as range 0
        {"empty", "Active", true, nullptr},
        {"plain", "Active", true, nullptr},
        {"nothing", "Active", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.range + (c.fallback ? " fallback" : ""));
        EXPECT_EQ(CImageSetObject::findImage(CString(c.path), CString(c.range), c.fallback), c.expected);
    }
}

// Before the object is built: an empty name keeps the set, a set that fails
// to load keeps it and returns the error; once built, "file" changes nothing.
TEST_F(CImageSetObjectTest, FileAttribute) {
    CObject* object = addOnly(shared, "test:res-imageset", "is");
    auto* is = static_cast<CImageSetObject*>(object);
    // The object is initialised first, so the later "file" values land before it counts as built.
    ASSERT_EQ(takeErrorText(object->init()), "");
    const auto setFile = [&](const char* name) {
        return takeErrorText(object->setAttribute(CString("file"), CString(name), true));
    };
    ASSERT_EQ(setFile("test/a.is"), "");
    const CImageSet* loaded = is->getImageSet();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->images.count(), 22);

    // An empty name keeps the set already loaded, same pointer.
    EXPECT_EQ(setFile(""), "");
    EXPECT_EQ(is->getImageSet(), loaded);
    // A missing resource and an unknown version both fail; the error names the source file and
    // ends with the object name " // is", and the set loaded before stays, with its 22 images.
    for (const char* bad : {"test/no-such.is", "test/v2.is"}) {
        SCOPED_TRACE(bad);
        const std::string error = setFile(bad);
        EXPECT_NE(error.find(std::string(bad) == "test/v2.is" ? "Unknown image set version 2"
                                                               : "Unable to open file 'test/no-such.is'"),
                  std::string::npos)
            << error;
        EXPECT_NE(error.find("UI/Resources/CImageSetObject.cpp("), std::string::npos) << error;
        EXPECT_NE(error.find(" // is"), std::string::npos) << error;
        EXPECT_EQ(is->getImageSet(), loaded);
        EXPECT_EQ(is->getImageSet()->images.count(), 22);
    }

    ASSERT_EQ(setFile("test/b.is"), "");
    // Set b's highest image id is 3, so its count is 4.
    ASSERT_EQ(is->getImageSet()->images.count(), 4);
    // Once attributes and children are initialised the object is built, and the "test/a.is" given
    // afterwards leaves set b's 4 images in place.
    ASSERT_EQ(takeErrorText(object->initAttrs()), "");
    ASSERT_EQ(takeErrorText(object->initChilds()), "");
    const CImageSet* built = is->getImageSet();
    EXPECT_EQ(setFile("test/a.is"), "");
    EXPECT_EQ(is->getImageSet(), built);
    EXPECT_EQ(is->getImageSet()->images.count(), 4);
}

// The images are read when the set is first asked for. Content that turns
// out damaged then is logged once, and the set named before stays.
TEST_F(CImageSetObjectTest, DamagedContentLoggedAtFirstUse) {
    // Version 1 is accepted when "file" is set; the bytes after the first four fail only when the
    // images are read.
    resources.add("test/damaged.is", {1, 0, 0, 0, 0xde, 0xad, 0xbe, 0xef, 7});
    CObject* object = addOnly(shared, "test:res-imageset", "is");
    auto* is = static_cast<CImageSetObject*>(object);
    ASSERT_EQ(takeErrorText(object->init()), "");
    const auto setFile = [&](const char* name) {
        return takeErrorText(object->setAttribute(CString("file"), CString(name), true));
    };

    ASSERT_EQ(setFile("test/damaged.is"), "");  // version read, content not yet
    {
        LogCapture log;
        // The first request reads, fails, returns null and logs a line naming the object.
        EXPECT_EQ(is->getImageSet(), nullptr);
        EXPECT_TRUE(log.contains(" // is")) << (log.lines.empty() ? "" : log.lines[0]);
        log.lines.clear();
        // A second request returns null again without logging, so the failure is reported once.
        EXPECT_EQ(is->getImageSet(), nullptr);
        EXPECT_TRUE(log.lines.empty());
    }

    ASSERT_EQ(setFile("test/a.is"), "");
    const CImageSet* loaded = is->getImageSet();
    ASSERT_NE(loaded, nullptr);
    // With set a already loaded, naming the damaged file keeps set a: the next request returns the
    // same pointer and 22 images, and the failure is still logged.
    ASSERT_EQ(setFile("test/damaged.is"), "");
    LogCapture log;
    EXPECT_EQ(is->getImageSet(), loaded);
    EXPECT_EQ(is->getImageSet()->images.count(), 22);
    EXPECT_FALSE(log.lines.empty());
}
