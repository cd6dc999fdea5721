// Resident programs on the host. A resident is a process that listens on a
// Unix socket named after it in the station's resident directory. A
// program's keyboard-service call is offered to each of them in turn
// (HostResidents, which the host machine registers with its BIOS); the
// answer carries the registers and a shared memory file that stands for
// the resident's data segment, which the caller's memory then shows at the
// answered DS. Handles that the caller opens while the resident's process
// is current travel to the resident (SCM_RIGHTS) when the caller makes
// another process current again, so their locks outlive the caller; the
// resident's handles come back with its first answer.
//
// The resident's side is HostResident: it owns the socket, the data
// segment and the handles it was given, and answers one message at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bios/bios.h"
#include "dos/dos.h"

namespace bios {

// The station's resident directory: RESIDENT_DIR when set, else
// "pc-residents/<station>" below XDG_RUNTIME_DIR (or
// "/tmp/pc-residents-<uid>/<station>"), the station being NETSIM_STATION or
// the machine name. Read from the program's environment. Callers and
// residents use it only when nobody but the user can change it or any
// directory on the way to it (see HostResidents::Answer).
std::string ResidentDirectory(const dos::Dos& dos);

// The caller's side, registered with the BIOS like any resident.
class HostResidents : public Resident {
 public:
  HostResidents(dos::Dos& dos, std::string directory);
  ~HostResidents() override;
  HostResidents(const HostResidents&) = delete;
  HostResidents& operator=(const HostResidents&) = delete;

  // Offers the call to the resident of every socket in the directory, in
  // name order, until one answers. Nothing answers when the directory, or
  // any directory or link on the way to it, could be changed by another
  // user (owned by one, or writable by others where it is not sticky). A
  // resident that takes a call and does not answer within the timeout is
  // not called again by this caller.
  bool Answer(Regs& regs, const std::string& name_at_di) override;

  // The host process of the resident that answered with this PSP.
  int HostProcess(u16 psp) const override;

  // Sends the handles of a resident's process back to it now (also done
  // whenever that process stops being the current one).
  void SendHandles(u16 psp);

 private:
  struct Known {
    std::string socket;
    int pid = 0;  // the resident's host process
    u16 segment = 0;
    void* data = nullptr;
    std::size_t size = 0;
  };
  void Forget(Known& known);

  dos::Dos& dos_;
  std::string directory_;
  std::map<u16, Known> by_psp_;
  std::set<std::string> silent_;  // sockets whose resident took a call and never answered
};

// The resident's side.
class HostResident {
 public:
  // How the resident answers a call: true with the answer in regs.
  using AnswerFunction = std::function<bool(Regs& regs, const std::string& name)>;

  // Listens on <directory>/<name>, making the directory (mode 0700) when
  // it is missing; refused when the directory is not private (as callers
  // see it). The data segment is a zeroed shared memory file of data_size
  // bytes.
  static std::unique_ptr<HostResident> Listen(const std::string& directory, const std::string& name,
                                              std::size_t data_size, std::string* error);
  ~HostResident();
  HostResident(const HostResident&) = delete;
  HostResident& operator=(const HostResident&) = delete;

  // The data segment, shared with every caller that was answered.
  unsigned char* Data() { return data_; }
  std::size_t DataSize() const { return size_; }

  // Waits up to timeout_ms for one connection and serves it: a call
  // (answered through the function) or handles given back. False when
  // nothing came or the message was not understood.
  bool ServeOne(int timeout_ms, const AnswerFunction& answer);

  // The handles the resident holds, by DOS handle number; their
  // descriptors belong to it.
  const std::map<u16, dos::HandleTransfer>& Handles() const { return handles_; }

 private:
  HostResident() = default;
  std::string path_;
  int listener_ = -1;
  int memory_fd_ = -1;
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::map<u16, dos::HandleTransfer> handles_;
};

}  // namespace bios
