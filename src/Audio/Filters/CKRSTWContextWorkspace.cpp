/*
 * Defines the pure virtual destructor, which derived destructors still call.
 */
#include "Audio/Filters/CKRSTWContextWorkspace.h"

CKRSTWContextWorkspace::~CKRSTWContextWorkspace() = default;
