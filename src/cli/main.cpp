// quorbel-convert: the headless converter.
#include "Command.h"

#include <clocale>
#include <cstdio>
#include <exception>
#include <iostream>

namespace qcli {

// The list is built on the first call, so a registration object in another source file can add to
// it during static initialisation, whichever file is initialised first.
static std::vector<Command>& registry() {
  static std::vector<Command> r;
  return r;
}
CommandRegistration::CommandRegistration(Command c) {
  registry().push_back(std::move(c));
}
const std::vector<Command>& commands() {
  return registry();
}

static void printHelp() {
  std::cout << "quorbel-convert " QUORBEL_VERSION
               " - turns plain text and source code into formatted documents\n\n"
               "Usage:\n";
  // Two passes put the usage of a command without a name first, wherever it stands in the
  // registration order.
  for (const auto& c : commands())
    if (c.name.empty())
      std::cout << c.usage;
  for (const auto& c : commands())
    if (!c.name.empty())
      std::cout << c.usage;
  std::cout << "  quorbel-convert --help       show this help\n"
               "  quorbel-convert --version    show the version\n";
  for (const auto& c : commands())
    if (c.details)
      c.details(std::cout);
}

} // namespace qcli

int main(int argc, char** argv) {
  using namespace qcli;
  // Sheet cells are classified with the user's separators and currency; everything written into a
  // file formats its numbers without the C library, so the rest may stay in the C locale.
  for (int category : {LC_NUMERIC, LC_MONETARY, LC_TIME})
    std::setlocale(category, "");
  std::vector<std::string> args(argv + 1, argv + argc);
  // This must come before args[0] is read below. The help is the same as for --help, but the exit
  // code reports a usage error.
  if (args.empty()) {
    printHelp();
    return kExitUsage;
  }
  if (args[0] == "--help" || args[0] == "-h") {
    printHelp();
    return kExitOk;
  }
  if (args[0] == "--version") {
    std::cout << "quorbel-convert " QUORBEL_VERSION "\n";
    return kExitOk;
  }
  // Exceptions that a command does not handle itself end here as a message and a failure code.
  try {
    for (const auto& c : commands())
      if (!c.name.empty() && c.name == args[0])
        return c.run(std::vector<std::string>(args.begin() + 1, args.end()));
    // A command without a name is the fallback and gets every argument, since args[0] is not a
    // command name here. The error below is reached only when no such command is registered.
    for (const auto& c : commands())
      if (c.name.empty())
        return c.run(args);
    std::cerr << "quorbel-convert: unknown command '" << args[0] << "' (see --help)\n";
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << "quorbel-convert: " << e.what() << "\n";
    return kExitFailed;
  }
}
