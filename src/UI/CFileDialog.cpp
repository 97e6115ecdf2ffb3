#include "UI/CFileDialog.h"

CFileDialog* CFileDialog::sInstance = nullptr;

CFileDialog::CFileDialog() : mDefaultFolder(".") {}

CError* CFileDialog::init(const CString& applicationName) {
    (void)applicationName;
    mInitialised = false;
    return nullptr;
}

void CFileDialog::createInstance() {
    if (!sInstance) sInstance = new CFileDialog();
}

void CFileDialog::releaseInstance() {
    delete sInstance;
    sInstance = nullptr;
}
