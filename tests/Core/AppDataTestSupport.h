#pragma once

// The three application-data stores in a fresh temporary folder, for tests
// that read and write application data without touching the user's.

#include <memory>

#include "Core/CAppData.h"
#include "Core/FileTestSupport.h"

namespace apptest {

// Installs fresh stores for its life; the stores installed before come back
// after. Create it before the objects that use the stores, so that they go
// first.
class CTempAppData {
public:
    CTempAppData()
        : mGlobal(std::make_unique<CAppDataGlobal>("Tarvelo", "Audio Plug-Ins")),
          mGroup(std::make_unique<CAppDataGroup>("Tarvelo", "Audio Plug-Ins")),
          mLocal(std::make_unique<CAppDataLocal>("Tarvelo", "Audio Plug-Ins", "Ondalis")) {
        for (CAppData* store : {static_cast<CAppData*>(mGlobal.get()), static_cast<CAppData*>(mGroup.get()),
                                static_cast<CAppData*>(mLocal.get())})
            store->setFolderBases(CString(), CString((mFolder.path() + "/").c_str()));
        CAppData::installStores(mGlobal.get(), mGroup.get(), mLocal.get());
    }
    ~CTempAppData() { CAppData::installStores(mPrevious[0], mPrevious[1], mPrevious[2]); }
    CTempAppData(const CTempAppData&) = delete;
    CTempAppData& operator=(const CTempAppData&) = delete;

    bool ok() const { return mFolder.ok(); }
    CAppData* global() const { return mGlobal.get(); }
    CAppData* group() const { return mGroup.get(); }
    CAppData* local() const { return mLocal.get(); }
    // Texts of the product's store and the maker family's.
    void setLocal(const char* name, const char* text) { mLocal->writeString(CString(name), CString(text), nullptr); }
    void setGroup(const char* name, const char* text) { mGroup->writeString(CString(name), CString(text), nullptr); }

private:
    CAppData* mPrevious[3] = {CAppData::globalStore(), CAppData::groupStore(), CAppData::localStore()};
    filetest::TempFolder mFolder;
    std::unique_ptr<CAppData> mGlobal;
    std::unique_ptr<CAppData> mGroup;
    std::unique_ptr<CAppData> mLocal;
};

}  // namespace apptest
