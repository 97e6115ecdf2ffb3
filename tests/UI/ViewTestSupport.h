#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Core/EventTestSupport.h"
#include "UI/CDynamicPalette.h"
#include "UI/CView.h"
#include "UI/PlacementTestSupport.h"

class CColor;

// A world for the view tests: "ui" (a bridge owner, so that listeners below
// it are called at once) with "ui.window-shared-data" and the palette
// "ui.palette", whose colours the tests add by name.
class ViewTest : public EventTestFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // A view of the tag with its three passes run; a failure fails the test
    // and gives null.
    CView* view(CObject* parent, const char* name, Attrs attrs = {}, const char* tag = "test:view-view");
    // Any object of the tag with its three passes run (null on failure).
    CObject* child(CObject* parent, const char* name, const char* tag, Attrs attrs = {});
    // A root view ("is-root-view") of 400 x 300 design units.
    CView* rootView(const char* name, Attrs attrs = {});
    // The first line of the error of an object (a view by default) that
    // fails to build ("" when it builds); it is destroyed either way.
    std::string buildError(CObject* parent, const char* name, Attrs attrs = {}, const char* tag = "test:view-view");
    // Destroys "ui" with everything below it and makes it again.
    void resetWorld();
    // Adds a colour of one ramp to the palette (the fixture's by default).
    void addColor(const char* name, CDynamicPalette* target = nullptr);
    // The palette's ramp of a name.
    CColor* ramp(const char* name);
    // Sets an attribute now; the handler's error text ("" for none).
    static std::string set(CObject* object, const char* name, const char* text);
    // A plain object below the parent.
    CObject* plain(CObject* parent, const char* name);

    CObject* ui = nullptr;
    CObject* sharedData = nullptr;
    CDynamicPalette* palette = nullptr;
};

// The first line of an error text (ViewStateTestSupport.cpp).
std::string firstLine(const std::string& text);
