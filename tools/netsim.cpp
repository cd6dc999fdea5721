// netsim: sets up the simulated NetWare network that the programs run on.
//
//   netsim [--store FILE] load DESCRIPTION...   load description files
//   netsim [--store FILE] show                  print what the store holds
//   netsim [--store FILE] server NAME [...]     one line of a description,
//   netsim [--store FILE] station NAME [...]      e.g. "server FS1 user BOB"
//
// The store is FILE, else the one that NETSIM names; it is made when
// missing. Host directories in a description are taken relative to the
// description's own directory, on the command line to the working one. A
// store that another process holds for writing is waited for NETSIM_WAIT
// seconds (default 5); after that netsim says that it is busy.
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

int Usage() {
  std::fprintf(stderr,
               "usage: netsim [--store FILE] load DESCRIPTION...\n"
               "       netsim [--store FILE] show\n"
               "       netsim [--store FILE] server NAME [OPTIONS] [STATEMENT]\n"
               "       netsim [--store FILE] station NAME [OPTIONS] [STATEMENT]\n"
               "The store is FILE, else the one NETSIM names.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string store;
  if (const char* env = std::getenv("NETSIM")) store = env;
  if (args.size() >= 2 && (args[0] == "--store" || args[0] == "-s")) {
    store = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty() || args[0] == "--help" || args[0] == "-h") return Usage();
  if (store.empty()) {
    std::fprintf(stderr, "netsim: no store: give --store FILE or set NETSIM\n");
    return 2;
  }
  std::string error;
  std::unique_ptr<netware::Lan> lan = netware::Lan::Open(
      store, true, &error, netware::BusyWaitFromText(std::getenv("NETSIM_WAIT")));
  if (!lan) {
    std::fprintf(stderr, "netsim: %s: %s\n", store.c_str(), error.c_str());
    return 1;
  }
  const std::string& command = args[0];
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
