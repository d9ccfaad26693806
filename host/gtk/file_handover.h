// Files handed from the desktop to the page, read by the host (file_handover.cpp).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app.h"

namespace kestrune {

// Reads the files at `paths` on a worker thread and hands their bytes to the page in parts,
// then runs in the page the call that `finish` makes from the list of the files, a JSON array
// of { name, key } for a file sent, { name, path } for a tile package (the host reads it in
// place), { name } for a kind the page does not load, { name, key, error } for a file not read.
void hand_files_to_page(App* app, std::vector<std::string> paths,
                        std::function<std::string(const std::string& list)> finish);

}  // namespace kestrune
