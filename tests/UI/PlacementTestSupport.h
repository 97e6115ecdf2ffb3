#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Core/ObjectTestSupport.h"
#include "UI/CViewBasePlacement.h"
#include "UI/CViewRect.h"

// Helpers of the placement tests: a concrete view over the placement base
// and a small world with "ui" and its window shared data.

// A view that records what the view class would do: the sectors it is asked
// to repaint (on the root view), the layout-and-hover runs (which run the
// layout, as a view does), "mouse-exit", the calls that pass the disabled
// state down, and its area's reports.
class TestPlacementView : public CViewBasePlacement {
    TRV_OBJECT_CLASS(TestPlacementView, CViewBasePlacement)
public:
    struct SectorCall {
        CViewRect rect;
        CViewBasePlacement* view;
    };
    void invalidateViewSectors(const CViewRect& rect, CViewBasePlacement* view) override {
        sectorCalls.push_back({rect, view});
    }
    CError* updateLayoutAndHover() override {
        ++hoverCalls;
        return updateLayout();
    }
    CError* propagateDisabled() override {
        ++propagations;
        return CViewBasePlacement::propagateDisabled();
    }
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override {
        ++reports;
        lastTotal = total;
        lastClip = clip;
        return CViewAreaUpdateHandler::handleViewAreaUpdate(total, clip);
    }
    virtual CError* onMouseExit() {
        ++mouseExits;
        return nullptr;
    }

    std::vector<SectorCall> sectorCalls;
    int hoverCalls = 0;
    int propagations = 0;
    int mouseExits = 0;
    int reports = 0;
    CViewRect lastTotal;
    CViewRect lastClip;
};

// Attributes of a new object, set before its passes run.
using Attrs = std::initializer_list<std::pair<const char*, const char*>>;

// "ui" (a plain object) with "ui.window-shared-data" below the instance
// root; views are made under it or loaded from the test data sets.
class PlacementTest : public ObjectTestFixture {
protected:
    void SetUp() override;
    // Destroys "ui" with everything below it and makes it again.
    void resetWorld();

    // A view of tag "test:placement-view" with its three passes run; a
    // failure fails the test and gives null.
    TestPlacementView* view(CObject* parent, const char* name, Attrs attrs = {});
    // A root view (is-root-view) of design size width x height.
    TestPlacementView* rootView(const char* name, const char* width = "400", const char* height = "300");
    // The error text of a view that fails to build ("" when it builds; it
    // is destroyed either way).
    std::string buildError(CObject* parent, const char* name, Attrs attrs = {});
    // Loads a data set of tests/data/UI below "ui".
    void load(const char* dataSet);
    // The view at a path below "ui" ("main.content").
    TestPlacementView* at(const char* path);

    // Sets an attribute now; the handler's error text ("" for none).
    static std::string set(CObject* object, const char* name, const char* text);
    // The scales as the window sets them: the scale record, then the solver.
    static void setScales(CViewBasePlacement* anyView, double layoutScale, double pixelRatio);
    // Takes the tree's redraw queue as the frame does, clearing the marks of
    // every view in it; the views taken.
    static std::vector<CViewBasePlacement*> takeRedraws(CViewBasePlacement* anyView);

    CObject* ui = nullptr;
    CObject* sharedData = nullptr;
};

// "(x y; width x height)" for messages.
std::string rectText(const CViewRect& r);

// The scales of a view tree as the window sets them: the scale record, then
// the solver.
void setTreeScales(CViewBasePlacement* anyView, double layoutScale, double pixelRatio);
