// The file service as seen by the page: exists, mkdir, readTextFile (optionally with the
// `extensions` the caller expects), readBinaryFile (the same, answering the bytes as base64),
// writeTextFile, writeFile (bytes as base64). Every `path`
// argument is path text (path_text.h). File work runs through `offload`, which the window runs
// on a worker thread and answers on the main loop; tests run it inline.
#pragma once

#include <functional>

#include "bridge.h"

namespace kestrune {

using Work = std::function<nlohmann::json()>;
using Offload = std::function<void(Work work, Reply reply)>;

// Runs work at once and answers; exceptions become rejections.
void run_inline(Work work, const Reply& reply);

void install_fs_service(Bridge& bridge, Offload offload);

}  // namespace kestrune
