// netsim: sets up the simulated NetWare network that the programs run on.
//
//   netsim [--store FILE] load DESCRIPTION...   load description files
//   netsim [--store FILE] show                  print what the store holds
//   netsim [--store FILE] server NAME [...]     one line of a description,
//   netsim [--store FILE] station NAME [...]      e.g. "server FS1 user BOB"
//   netsim --help                               the usage and the statements
//
// The store is FILE, else the one that NETSIM names; load makes it when it
// is missing, every other command refuses a store that does not exist.
// Host directories in a description are taken relative to the
// description's own directory, on the command line to the working one. A
// store that another process holds for writing is waited for NETSIM_WAIT
// seconds (default 5); after that netsim says that it is busy.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "netware/lan.h"
#include "netware/setup.h"

namespace {

const char kUsage[] =
    "usage: netsim [--store FILE] load DESCRIPTION...\n"
    "       netsim [--store FILE] show\n"
    "       netsim [--store FILE] server NAME [OPTIONS] [STATEMENT]\n"
    "       netsim [--store FILE] station NAME [OPTIONS] [STATEMENT]\n"
    "       netsim --help\n";

const char kHelp[] =
    "\n"
    "Sets up the simulated NetWare network that the programs run on: one store\n"
    "file, which the programs find through NETSIM, and their station in it,\n"
    "NETSIM_STATION (default: the host name).\n"
    "\n"
    "Commands:\n"
    "  load DESCRIPTION...  load description files into the store (made when missing)\n"
    "  show                 print what the store holds\n"
    "  server NAME ...      run one line of a description on the store, such as\n"
    "  station NAME ...       netsim station WS1 drive G: FS1/SYS:MAIL\n"
    "\n"
    "Options:\n"
    "  --store FILE, -s FILE  the store (else the one NETSIM names); every command\n"
    "                         but load refuses a store that does not exist\n"
    "  --help, -h             this text\n"
    "\n"
    "Environment:\n"
    "  NETSIM       the store when --store is not given\n"
    "  NETSIM_WAIT  seconds to wait for a store that another process holds (default 5)\n"
    "\n"
    "Description statements ('#' starts a comment, \"double quotes\" hold blanks,\n"
    "IDs, types, security and rights in hexadecimal, host directories relative to\n"
    "the description file). A server or station line opens a block for the lines\n"
    "below it and may carry one of them on the same line:\n"
    "  server NAME [connections N] [version X.Y]\n"
    "    volume NAME HOSTDIR\n"
    "    user NAME [id ID] [identification TEXT]\n"
    "    group NAME [id ID] [members NAME...]\n"
    "    member GROUP NAME\n"
    "    equals NAME OTHER                    OTHER into NAME's SECURITY_EQUALS\n"
    "    object NAME type TYPE [id ID] [security SS]\n"
    "    property OBJECT NAME [type TYPE] [item|set] [security SS] [value TEXT]\n"
    "                         [members NAME...]\n"
    "    trustee VOLUME:DIR NAME RIGHTS\n"
    "    mask VOLUME:DIR MASK                 inherited rights mask\n"
    "  station NAME [shell on|off]\n"
    "    login SERVER [USER] [connection N] [slot N] [time \"YYYY-MM-DD HH:MM:SS\"]\n"
    "                                         (N in decimal; no USER: attached only)\n"
    "    logout SERVER\n"
    "    drive X: SERVER/VOLUME:DIR | local HOSTDIR | none\n"
    "    preferred SERVER | none\n";

int Usage() {
  std::fprintf(stderr, "%sThe store is FILE, else the one NETSIM names.\n", kUsage);
  return 2;
}

int Help() {
  std::fputs(kUsage, stdout);
  std::fputs(kHelp, stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) return Help();
  std::string store;
  if (const char* env = std::getenv("NETSIM")) store = env;
  if (args.size() >= 2 && (args[0] == "--store" || args[0] == "-s")) {
    store = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) return Help();
  if (args.empty()) return Usage();
  if (store.empty()) {
    std::fprintf(stderr, "netsim: no store: give --store FILE or set NETSIM\n");
    return 2;
  }
  const std::string& command = args[0];
  // Only a load makes a store: a command given a wrong name must not leave
  // an empty store there.
  bool create = command == "load";
  struct stat st {};
  if (!create && stat(store.c_str(), &st) != 0 && errno == ENOENT) {
    std::fprintf(stderr, "netsim: %s: no such store (netsim load makes one)\n", store.c_str());
    return 1;
  }
  std::string error;
  std::unique_ptr<netware::Lan> lan = netware::Lan::Open(
      store, create, &error, netware::BusyWaitFromText(std::getenv("NETSIM_WAIT")));
  if (!lan) {
    std::fprintf(stderr, "netsim: %s: %s\n", store.c_str(), error.c_str());
    return 1;
  }
  if (command == "show") {
    if (args.size() != 1) return Usage();
    std::cout << netware::ShowStore(*lan);
    return 0;
  }
  if (command == "load") {
    if (args.size() < 2) return Usage();
    for (std::size_t i = 1; i < args.size(); ++i) {
      std::ifstream in(args[i], std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "netsim: cannot read %s\n", args[i].c_str());
        return 1;
      }
      std::stringstream text;
      text << in.rdbuf();
      std::string base = std::filesystem::absolute(args[i]).parent_path().string();
      if (!netware::LoadDescription(*lan, text.str(), args[i], base, &error)) {
        std::fprintf(stderr, "netsim: %s\n", error.c_str());
        return 1;
      }
    }
    return 0;
  }
  if (command == "server" || command == "station") {
    std::error_code ec;
    std::string base = std::filesystem::current_path(ec).string();
    if (!netware::RunStatement(*lan, args, base, &error)) {
      std::fprintf(stderr, "netsim: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  return Usage();
}
