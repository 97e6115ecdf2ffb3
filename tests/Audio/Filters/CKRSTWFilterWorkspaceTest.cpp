/*
 * Checks the filter workspace kept in a CFilterContext. getFilterWorkspace makes it on the first
 * call, registers it under the context's workspace key and returns that same object afterwards.
 * findOrAddKind adds each kind id once, keeps the first descriptors and state size, and keeps the
 * kind at its address as more kinds are added.
 */
#include <gtest/gtest.h>

#include "Audio/Filters/CFilterContext.h"
#include "Audio/Filters/CFilterOpDesc.h"
#include "Audio/Filters/CKRSTWFilterWorkspace.h"

TEST(CKRSTWFilterWorkspace, MadeOnceAndRegisteredUnderItsKey) {
    CFilterContext context;
    EXPECT_EQ(context.findWorkspace(CFilterContext::kFilterWorkspaceKey), nullptr);
    CKRSTWFilterWorkspace* ws = getFilterWorkspace(&context);
    ASSERT_NE(ws, nullptr);
    EXPECT_EQ(ws->getContext(), &context);
    // The literal 65535 pins the numeric value of the key the workspace is registered under.
    EXPECT_EQ(context.findWorkspace(65535), ws);
    EXPECT_EQ(getFilterWorkspace(&context), ws);
    EXPECT_EQ(ws->getKindCount(), 0);
}

TEST(CKRSTWFilterWorkspace, KindsAreAddedOnceAndStayPut) {
    CFilterContext context;
    CKRSTWFilterWorkspace* ws = getFilterWorkspace(&context);
    const CFilterOpDesc* t = filterOpTable;
    EXPECT_EQ(ws->findKind(9), nullptr);
    CFilterKind* lp = ws->findOrAddKind(9, &t[0], &t[1], &t[2], 128);
    EXPECT_EQ(lp->setUpOp, &t[0]);
    EXPECT_EQ(lp->updateOp, &t[1]);
    EXPECT_EQ(lp->processOp, &t[2]);
    EXPECT_EQ(lp->stateSize, 128);
    // an existing kind is returned unchanged
    EXPECT_EQ(ws->findOrAddKind(9, &t[1], &t[1], &t[3], 64), lp);
    EXPECT_EQ(lp->processOp, &t[2]);
    EXPECT_EQ(lp->stateSize, 128);
    // many more kinds do not move the first one
    for (int id = 100; id < 200; ++id) ws->findOrAddKind(id, &t[0], &t[1], &t[3], 128);
    EXPECT_EQ(ws->findKind(9), lp);
    EXPECT_EQ(lp->processOp, &t[2]);
    EXPECT_EQ(ws->getKindCount(), 101);
}
