#pragma once

// Another process writing application data, as a second host with its own
// copy of the plug-in does: this test program run again, whose own store on
// the same folder writes the item through CAppData::write.
//
//   ASSERT_TRUE(otherprocess::writeItem(appData.local(), "shared-banks", bytes, CAppData::kChunkList));

#include <cstdint>
#include <string>

#include "Core/CAppData.h"
#include "Core/CByteBuffer.h"

namespace otherprocess {

// Writes bytes as the item name of the store whose first folder is the
// first folder of store, from another process. True when that process
// wrote it; its output goes to *output.
bool writeItem(CAppData* store, const char* name, const CByteBuffer& bytes, std::uint32_t chunkId,
               std::string* output = nullptr);

}  // namespace otherprocess
