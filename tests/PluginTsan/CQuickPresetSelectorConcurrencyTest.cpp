// Colour scheme lists written from another thread while an editor shows
// them: a writer thread replaces the user list item again and again while
// the editor thread runs its loop and reads the selector's entries, which
// reload on the editor thread only. Built into the ThreadSanitizer program
// (-DONDALIS_TSAN=ON), where any unsynchronised access fails the test.

#include <gtest/gtest.h>

#include <string>

#include "Audio/AudioParamTestSupport.h"
#include "Audio/CAudioPresetBank.h"
#include "Core/CAppData.h"
#include "Core/CStringArray.h"
#include "Plugin/EditorLinkTestSupport.h"
#include "Plugin/WrapperParamSupport.h"
#include "Product/ProductStartup.h"
#include "UI/Controls/CQuickPresetSelector.h"

using linktest::EditorLink;
using wrappertest::errorLines;
using wrappertest::toStd;

namespace {

constexpr int kSelectorWrites = 200;

// An item of one bank with the scheme "Oncl:Scheme <n>".
CByteBuffer schemeList(int n) {
    CAudioPresetBank bank;
    bank.name = CString("Schemes");
    bank.presets.addNew()->name = CString(("Oncl:Scheme " + std::to_string(n)).c_str());
    return paramtest::bankListItem({bank});
}

std::string lastEntry(CQuickPresetSelector* selector) {
    CStringArray texts;
    selector->getItemTexts(0, texts);
    return texts.count() > 0 ? toStd(texts[texts.count() - 1]) : std::string();
}

}  // namespace

TEST(QuickPresetSelectorConcurrency, SchemeListsWrittenElsewhereReloadOnTheEditorThread) {
    ASSERT_FALSE(productStartFailed());
    wrappertest::CTempAppData appData;
    ASSERT_TRUE(appData.ok());
    CAppData::globalStore()->write(CString("schemes-user"), schemeList(0), nullptr, CAppData::kChunkList);
    auto w = wrappertest::makeBoundWrapper();
    ASSERT_TRUE(w);
    {
        EditorLink editor(*w);
        // The view world a root view needs: window shared data and a palette.
        struct Part {
            const char* tag;
            const char* name;
            const char* colorList;
        };
        for (const Part& part : {Part{"ui:window-shared-data", "window-shared-data", nullptr},
                                 Part{"ui:value-list-manual", "color-list", nullptr},
                                 Part{"ui:dynamic-palette", "palette", "ui.color-list"}}) {
            CAttrMap partAttrs;
            if (part.colorList) partAttrs.getOrCreate("color-list")->value.setFromText(CString(part.colorList));
            CObject* made = nullptr;
            ASSERT_EQ(errorLines(editor.ui->createChild(&made, CString(part.tag), CString(part.name), false,
                                                           nullptr, &partAttrs)),
                      "");
        }
        CAttrMap rootAttrs;
        rootAttrs.getOrCreate("is-root-view")->value.setFromText(CString("true"));
        CObject* main = nullptr;
        ASSERT_EQ(errorLines(editor.ui->createChild(&main, CString("ui:view"), CString("main"), false, nullptr,
                                                       &rootAttrs)),
                  "");
        CAttrMap attrs;
        attrs.getOrCreate("interface-client")->value.setFromText(CString("ui.interface-client"));
        attrs.getOrCreate("param-registry")->value.setFromText(CString("plugin.param-registry-uicolor"));
        attrs.getOrCreate("store-name-user")->value.setFromText(CString("schemes-user"));
        attrs.getOrCreate("is-global-data")->value.setFromText(CString("true"));
        CQuickPresetSelector* selector = nullptr;
        ASSERT_EQ(errorLines(main->createChild(&selector, CString("ui:quick-preset-selector"), CString("selector"),
                                                  false, nullptr, &attrs)),
                  "");
        ASSERT_EQ(lastEntry(selector), "Scheme 0");
        const int reads = linktest::pumpWhileWriting(
            kSelectorWrites,
            [](int n) {
                CAppData::globalStore()->write(CString("schemes-user"), schemeList(n), nullptr, CAppData::kChunkList);
            },
            [&] { return !lastEntry(selector).empty(); });
        EXPECT_GT(reads, 0);
        EXPECT_EQ(lastEntry(selector), "Scheme " + std::to_string(kSelectorWrites));
    }
    w.reset();
}
