// Running a program as a process on the host, for the tests of this folder:
// an executable with its arguments, environment, working directory and
// standard input; its exit code and the bytes of its standard output and
// standard error. Also a program left running beside the test, and reading
// and writing host files whole.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

struct Result {
  int code = -1;  // the exit code, or -1 where the process did not exit
  std::string out, err;
};

// The whole of a host file; empty where it cannot be read.
inline std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes a host file whole, making its directories first.
inline void Spit(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A new directory below /tmp from a template such as "/tmp/btXXXXXX".
inline fs::path MakeTempDir(std::string templ) { return fs::path(mkdtemp(templ.data())); }

namespace detail {

inline std::string ReadBack(FILE* f) {
  std::string bytes;
  if (f == nullptr) return bytes;
  rewind(f);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  fclose(f);
  return bytes;
}

// The argument and environment arrays of an execve of `exe` with `args`
// after its own name and exactly `env`, with the strings they point into.
struct ExecArrays {
  ExecArrays(const std::string& exe, const std::vector<std::string>& args,
             const std::vector<std::string>& env)
      : argv_s{exe}, env_s(env) {
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& v : env_s) envp.push_back(v.data());
    envp.push_back(nullptr);
  }
  ExecArrays(const ExecArrays&) = delete;
  ExecArrays& operator=(const ExecArrays&) = delete;
  std::vector<std::string> argv_s, env_s;
  std::vector<char*> argv, envp;
};

// Starts `exe` with `args`, exactly the environment `env`, in `dir`, its
// standard streams on the descriptors given (-1 keeps the test's own).
// Returns the process id, or -1 where it could not start.
inline pid_t Spawn(const std::string& exe, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, const fs::path& dir, int in, int out,
                   int err) {
  ExecArrays arrays(exe, args, env);
  pid_t pid = fork();
  if (pid == 0) {
    if (in >= 0) dup2(in, 0);
    if (out >= 0) dup2(out, 1);
    if (err >= 0) dup2(err, 2);
    if (chdir(dir.c_str()) != 0) _exit(127);
    execve(exe.c_str(), arrays.argv.data(), arrays.envp.data());
    _exit(127);
  }
  return pid;
}

}  // namespace detail

// Runs `exe` with `args` (after its own name) and exactly the environment
// `env`, in `dir`. Standard input is `input` where given, else the test's
// own. Returns when the process has ended.
inline Result RunProcess(const std::string& exe, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, const fs::path& dir,
                         const std::optional<std::string>& input = std::nullopt) {
  FILE* in = nullptr;
  if (input) {
    in = tmpfile();
    if (in == nullptr) return Result{};
    fwrite(input->data(), 1, input->size(), in);
    fflush(in);
    rewind(in);
  }
  FILE* out = tmpfile();
  FILE* err = tmpfile();
  if (out == nullptr || err == nullptr) {
    for (FILE* f : {in, out, err}) {
      if (f != nullptr) fclose(f);
    }
    return Result{};
  }
  pid_t pid =
      detail::Spawn(exe, args, env, dir, in != nullptr ? fileno(in) : -1, fileno(out), fileno(err));
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  Result r;
  r.code = pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (in != nullptr) fclose(in);
  r.out = detail::ReadBack(out);
  r.err = detail::ReadBack(err);
  return r;
}

// Starts `exe` as RunProcess does, with its standard output and standard
// error going to the files `out` and `err` (made anew) and the test's own
// standard input, and returns at once: the process id, or -1 where it
// could not start. The caller ends it and waits for it.
inline pid_t StartProcess(const std::string& exe, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, const fs::path& dir,
                          const fs::path& out, const fs::path& err) {
  int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_t pid = detail::Spawn(exe, args, env, dir, -1, o, e);
  for (int fd : {o, e}) {
    if (fd >= 0) close(fd);
  }
  return pid;
}

}  // namespace e2e
