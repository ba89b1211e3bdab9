#pragma once
// quorbel-convert's commands: each unit of this folder registers one at start-up.
#include <ostream>
#include <string>
#include <vector>

namespace qcli {

using CommandFn = int (*)(const std::vector<std::string>& args); // returns the exit status

struct Command {
  std::string name;  // "" is the default command (conversion)
  std::string usage; // one or more lines for --help
  CommandFn run = nullptr;
  // Further help printed after every command's usage (lists built at run time).
  void (*details)(std::ostream& out) = nullptr;
};

struct CommandRegistration {
  explicit CommandRegistration(Command c);
};

const std::vector<Command>& commands();

// Every command's usage and details on standard output.
void PrintHelp();

// Exit statuses shared by every command.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

} // namespace qcli
