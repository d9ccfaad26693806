// The update commands as the window runs them: work on the updater's own worker threads,
// answers and "update-progress" events on the main loop.
#pragma once

#include "app.h"

namespace kestrune {

void install_update_service(App& app);

}  // namespace kestrune
