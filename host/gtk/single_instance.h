// One running copy per user data folder: two copies on one working folder would each
// save their own state over the other's.
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

namespace kestrune {

// The host's own data folder: local storage, the engine's caches' neighbour, the lock.
std::string app_data_dir();

// The id the copy registers on the session bus. The build's id for the user's standard data
// folder; another data folder (another HOME or XDG_DATA_HOME) is other data, so its id gets a
// suffix made from the folder's path and it runs as a copy of its own.
std::string instance_app_id();

// Holds an exclusive lock on the data folder for the life of the process, bus or no bus.
// False when another copy holds it.
bool lock_data_folder();

// From a start that found the copy running: hands it the files to open (absolute paths), or
// with none only brings its window forward, and returns once the message has left.
void forward_to_running_copy(GApplication* gapp, const std::vector<std::string>& files);

}  // namespace kestrune
