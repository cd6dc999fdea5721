// helpbuild SOURCE OUTPUT: builds a help file from its text source.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "helpbuild.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "Usage:  helpbuild source output\n";
    // Exit status 2 marks wrong usage; failures to read, build or write return 1.
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "helpbuild: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ostringstream source;
  source << in.rdbuf();
  helpbuild::BuildResult result = helpbuild::Build(source.str());
  if (!result.ok) {
    for (const std::string& e : result.errors) std::cerr << argv[1] << ": " << e << "\n";
    return 1;
  }
  // Opened only after a successful build, because trunc empties an existing file; source errors
  // leave the previous output intact.
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(result.bytes.data(), static_cast<std::streamsize>(result.bytes.size()));
  // Closing flushes buffered bytes, so a late write failure still shows in the test below.
  out.close();
  if (!out) {
    std::cerr << "helpbuild: cannot write " << argv[2] << "\n";
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
