// Bank lists written from another thread while an editor shows them: a
// writer thread replaces the shared bank-list item again and again while the
// editor thread runs its loop and reads the preset list, which reloads on
// the editor thread only. Built into the ThreadSanitizer program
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
#include "UI/CDynListPresets.h"

using linktest::EditorLink;
using wrappertest::errorLines;
using wrappertest::toStd;

namespace {

constexpr int kWrites = 200;

// An item of one bank named "Bank <n>" with one preset.
CByteBuffer bankList(int n) {
    CAudioPresetBank bank;
    bank.name = CString(("Bank " + std::to_string(n)).c_str());
    bank.presets.addNew()->name = CString("Onds:Only");
    return paramtest::bankListItem({bank});
}

std::string lastBank(CDynListPresets* list) {
    CStringArray texts;
    list->itemInfo.clear();
    list->getItemTexts(0, texts);
    return texts.count() > 0 ? toStd(texts[texts.count() - 1]) : std::string();
}

}  // namespace

TEST(DynListPresetsConcurrency, BankListsWrittenElsewhereReloadOnTheEditorThread) {
    ASSERT_FALSE(productStartFailed());
    wrappertest::CTempAppData appData;
    ASSERT_TRUE(appData.ok());
    CAppData::localStore()->write(CString("shared-banks"), bankList(0), nullptr, CAppData::kChunkList);
    auto w = wrappertest::makeBoundWrapper();
    ASSERT_TRUE(w);
    {
        EditorLink editor(*w);
        CAttrMap attrs;
        attrs.getOrCreate("interface-client")->value.setFromText(CString("ui.interface-client"));
        attrs.getOrCreate("is-show-banks")->value.setFromText(CString("true"));
        attrs.getOrCreate("store-name")->value.setFromText(CString("shared-banks"));
        CDynListPresets* list = nullptr;
        ASSERT_EQ(errorLines(editor.ui->createChild(&list, CString("ui:dynlist-presets"), CString("presets"), false,
                                                       nullptr, &attrs)),
                  "");
        ASSERT_EQ(lastBank(list), "Bank 0");
        const int reads = linktest::pumpWhileWriting(
            kWrites,
            [](int n) {
                CAppData::localStore()->write(CString("shared-banks"), bankList(n), nullptr, CAppData::kChunkList);
            },
            [&] { return !lastBank(list).empty(); });
        EXPECT_GT(reads, 0);
        EXPECT_EQ(lastBank(list), "Bank " + std::to_string(kWrites));
    }
    w.reset();
}
