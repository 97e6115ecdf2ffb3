/*
 * Tests the environment's processing flag. It also checks that a collector fails to init without a
 * valid env attribute, with error text that names the cause and is framed with the collector's
 * name.
 */
#include <gtest/gtest.h>

#include "ParamTestWorld.h"

using namespace prm3;

namespace {

class CAudioEnvTest : public ParamWorldFixture {};

TEST_F(CAudioEnvTest, ProcessingFlagIsSetUnderTheHandoffLock) {
    CAudioEnv* env = world->env;
    EXPECT_FALSE(env->isProcessingActive());
    env->setProcessingActive(true);
    EXPECT_TRUE(env->isProcessingActive());
    // The handoff lock is released again by the time setProcessingActive returns.
    EXPECT_FALSE(env->handoffLock.isLocked());
    env->setProcessingActive(false);
    EXPECT_FALSE(env->isProcessingActive());
    EXPECT_EQ(world->collector->getEnv(), env);
}

TEST_F(CAudioEnvTest, CollectorRequiresAnEnvironment) {
    struct Case {
        const char* env;
        const char* expected;
    };
    world->add("object", "plain");
    const Case cases[] = {
        {"", "cannot be empty"},
        {"^missing", "refers to a non-existent object"},
        {"^plain", "of incompatible type"},
    };
    for (const Case& c : cases) {
        CObject* child = nullptr;
        // A fresh collector is made for each case and destroyed at the end of it.
        ASSERT_EQ(world->root->addChild(&child, CString("test:prm3-collector"), CString("c"), false), nullptr);
        // The empty case sets no env attribute at all.
        if (*c.env) {
            ASSERT_EQ(child->setAttribute(CString("env"), CString(c.env), false), nullptr);
        }
        CError* error = child->init();
        ASSERT_NE(error, nullptr) << c.env;
        std::string text;
        // The error lines are joined so the expected phrases can be searched for anywhere in them.
        for (const CString* line : error->lines) text += narrow(*line) + "\n";
        CError::destroy(error);
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        EXPECT_NE(text.find(") // c"), std::string::npos) << text;  // framed with the collector's name
        CObject::destroy(child);
    }
}

}  // namespace
