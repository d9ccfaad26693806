// Command line of kestrune-server: serving, and the operator's commands on the same data.
#pragma once

#include <string>
#include <vector>

#include "releases.h"
#include "settings.h"

namespace kestrune::server {

struct Command {
  enum Kind {
    Serve,
    Approve,
    Devices,
    Revoke,
    LiveDevices,
    LiveRemove,
    DeviceName,
    Release,
    Help,
    Version
  } kind = Serve;
  Settings settings;
  std::vector<std::string> args;  // approve, revoke: EMAIL DEVICE; devices: EMAIL; device: ID NAME; live-remove: ID
  ReleaseRequest release;
};

// Throws SettingsError on a wrong command line; reads --config into the settings.
Command parse_command(int argc, char** argv);

std::string help_text();

// Runs the command; the process's exit code.
int run_command(Command& cmd);

}  // namespace kestrune::server
