#include "UI/CViewAreaUpdateHandler.h"

CViewAreaUpdateHandler::~CViewAreaUpdateHandler() = default;

CError* CViewAreaUpdateHandler::handleViewAreaUpdate(const CViewRect&, const CViewRect&) { return nullptr; }

CError* CViewAreaUpdateHandler::updateCompactSize() { return nullptr; }
