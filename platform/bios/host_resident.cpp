#include "bios/host_resident.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dos/ascii.h"

namespace bios {

namespace {

// Message kinds.
constexpr char kCall = 'C';
constexpr char kAnswer = 'A';
constexpr char kHandles = 'H';
constexpr char kThanks = 'K';

constexpr std::size_t kMaxMessage = 65536;
constexpr std::size_t kMaxDescriptors = 64;
// A file handle travels as its descriptor, whose description carries the
// handle's sharing mode and locks; an answer carries the memory file too.
constexpr std::size_t kMaxHandles = kMaxDescriptors - 1;
constexpr int kTimeoutSeconds = 2;

class Writer {
 public:
  void U8(unsigned v) { bytes_.push_back(static_cast<char>(v & 0xFF)); }
  void U16(unsigned v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(std::uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void Text(const std::string& s) {
    U16(static_cast<unsigned>(s.size()));
    bytes_.insert(bytes_.end(), s.begin(), s.end());
  }
  void Regs(const bios::Regs& r) {
    for (u16 v : {r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.ds, r.es}) U16(v);
  }
  void Handle(const dos::HandleTransfer& h) {
    U16(h.handle);
    U8((h.readable ? 1 : 0) | (h.writable ? 2 : 0) | (h.remote ? 8 : 0) | (h.written ? 16 : 0));
    U8(h.share);
    U8(h.connection);
    U16(static_cast<unsigned>(h.drive + 1));
    Text(h.host_path);
    U16(static_cast<unsigned>(h.locks.size()));
    for (const auto& [offset, length] : h.locks) {
      U32(offset);
      U32(length);
    }
  }
  const std::vector<char>& bytes() const { return bytes_; }

 private:
  std::vector<char> bytes_;
};

class Reader {
 public:
  Reader(const char* data, std::size_t size) : data_(data), size_(size) {}
  bool ok() const { return ok_; }
  unsigned U8() {
    if (pos_ + 1 > size_) {
      ok_ = false;
      return 0;
    }
    return static_cast<unsigned char>(data_[pos_++]);
  }
  unsigned U16() {
    unsigned lo = U8();
    return lo | U8() << 8;
  }
  std::uint32_t U32() {
    std::uint32_t lo = U16();
    return lo | std::uint32_t(U16()) << 16;
  }
  std::string Text() {
    std::size_t n = U16();
    if (!ok_ || pos_ + n > size_) {
      ok_ = false;
      return std::string();
    }
    std::string s(data_ + pos_, n);
    pos_ += n;
    return s;
  }
  bios::Regs Regs() {
    bios::Regs r;
    for (u16* v : {&r.ax, &r.bx, &r.cx, &r.dx, &r.si, &r.di, &r.ds, &r.es}) {
      *v = static_cast<u16>(U16());
    }
    return r;
  }
  dos::HandleTransfer Handle() {
    dos::HandleTransfer h;
    h.handle = static_cast<u16>(U16());
    unsigned flags = U8();
    h.readable = flags & 1;
    h.writable = flags & 2;
    h.remote = flags & 8;
    h.written = flags & 16;
    h.share = static_cast<dos::u8>(U8());
    h.connection = static_cast<dos::u8>(U8());
    h.drive = static_cast<int>(U16()) - 1;
    h.host_path = Text();
    unsigned locks = U16();
    for (unsigned i = 0; i < locks && ok_; ++i) {
      std::uint32_t offset = U32();
      h.locks.emplace_back(offset, U32());
    }
    return h;
  }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

void CloseAll(const std::vector<int>& fds) {
  for (int fd : fds) {
    if (fd >= 0) close(fd);
  }
}

bool SendMessage(int socket_fd, const std::vector<char>& bytes, const std::vector<int>& fds) {
  iovec iov{const_cast<char*>(bytes.data()), bytes.size()};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  std::vector<char> control;
  if (!fds.empty()) {
    control.assign(CMSG_SPACE(sizeof(int) * fds.size()), 0);
    msg.msg_control = control.data();
    msg.msg_controllen = control.size();
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
  }
  ssize_t n;
  do {
    n = sendmsg(socket_fd, &msg, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(bytes.size());
}

// One message and the descriptors that came with it. *timed_out: nothing
// came within the socket's timeout.
bool ReceiveMessage(int socket_fd, std::vector<char>* bytes, std::vector<int>* fds,
                    bool* timed_out = nullptr) {
  bytes->assign(kMaxMessage, 0);
  fds->clear();
  iovec iov{bytes->data(), bytes->size()};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  std::vector<char> control(CMSG_SPACE(sizeof(int) * kMaxDescriptors), 0);
  msg.msg_control = control.data();
  msg.msg_controllen = control.size();
  ssize_t n;
  do {
    n = recvmsg(socket_fd, &msg, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (timed_out) *timed_out = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    std::vector<int> got(count);
    std::memcpy(got.data(), CMSG_DATA(c), count * sizeof(int));
    fds->insert(fds->end(), got.begin(), got.end());
  }
  if (n <= 0 || (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) {
    CloseAll(*fds);
    fds->clear();
    return false;
  }
  bytes->resize(static_cast<std::size_t>(n));
  return true;
}

void SetTimeouts(int socket_fd) {
  timeval tv{kTimeoutSeconds, 0};
  setsockopt(socket_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(socket_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool SocketAddress(const std::string& path, sockaddr_un* address) {
  *address = sockaddr_un{};
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// True when the process at the other end of a connected socket runs as
// the user this program runs as: descriptors and memory go to no one else.
// *pid: that process.
bool PeerIsOwnUser(int socket_fd, int* pid = nullptr) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) {
    return false;
  }
  if (pid) *pid = peer.pid;
  return peer.uid == geteuid();
}

int Connect(const std::string& path, int* pid = nullptr) {
  sockaddr_un address;
  if (!SocketAddress(path, &address)) return -1;
  int s = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  SetTimeouts(s);
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      !PeerIsOwnUser(s, pid)) {
    close(s);
    return -1;
  }
  return s;
}

bool TrustedOwner(uid_t uid) { return uid == 0 || uid == geteuid(); }

// Whether nobody but this user (and the system) can change what the path
// names: every directory on the way belongs to root or this user and is
// writable by nobody else, unless it is sticky (as /tmp is: others cannot
// move or remove what is ours there); a symbolic link on the way belongs to
// root or this user too, and the way goes on through its target. The
// directory itself is this user's own and writable by nobody else. *why
// says where the way fails.
bool PrivateDirectory(const std::string& path, std::string* why) {
  if (path.empty() || path[0] != '/') {
    *why = path + " is not an absolute path";
    return false;
  }
  auto parts_of = [](const std::string& text) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= text.size()) {
      std::size_t j = text.find('/', i);
      if (j == std::string::npos) j = text.size();
      if (j > i) parts.push_back(text.substr(i, j - i));
      i = j + 1;
    }
    return parts;
  };
  std::vector<std::string> todo = parts_of(path);
  std::reverse(todo.begin(), todo.end());  // the next part at the back
  std::string current = "/";
  struct stat st;
  if (lstat("/", &st) != 0 || !TrustedOwner(st.st_uid) ||
      ((st.st_mode & 022) && !(st.st_mode & S_ISVTX))) {
    *why = "/ can be changed by others";
    return false;
  }
  int links = 0;
  while (!todo.empty()) {
    std::string part = todo.back();
    todo.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      std::size_t cut = current.find_last_of('/');
      current = cut == 0 || cut == std::string::npos ? "/" : current.substr(0, cut);
      continue;
    }
    std::string next = current == "/" ? "/" + part : current + "/" + part;
    if (lstat(next.c_str(), &st) != 0) {
      *why = next + ": " + std::strerror(errno);
      return false;
    }
    if (!TrustedOwner(st.st_uid)) {
      *why = next + " belongs to another user";
      return false;
    }
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      ssize_t n = readlink(next.c_str(), target, sizeof target - 1);
      if (n <= 0 || ++links > 40) {
        *why = next + ": a link that cannot be followed";
        return false;
      }
      std::string text(target, static_cast<std::size_t>(n));
      std::vector<std::string> more = parts_of(text);
      for (auto it = more.rbegin(); it != more.rend(); ++it) todo.push_back(*it);
      if (text[0] == '/') current = "/";
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      *why = next + " is not a directory";
      return false;
    }
    bool last = todo.empty();
    if ((st.st_mode & 022) && (last || !(st.st_mode & S_ISVTX))) {
      *why = next + " is writable by others";
      return false;
    }
    current = next;
  }
  if (lstat(current.c_str(), &st) != 0 || st.st_uid != geteuid()) {
    *why = current + " belongs to another user";
    return false;
  }
  return true;
}

std::string UpperStation(std::string name) {
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char& c : name) {
    c = dos::ToUpperAscii(c);
    if (c == '/' || c == '.' || static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  return name.empty() ? "STATION" : name;
}

bool MakeDirectories(const std::string& path) {
  std::size_t i = 1;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(0, j);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    i = j + 1;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string ResidentDirectory(const dos::Dos& dos) {
  const char* given = dos.GetEnv("RESIDENT_DIR");
  if (given && *given) return given;
  const char* station = dos.GetEnv("NETSIM_STATION");
  std::string name = UpperStation(station && *station ? station : dos.MachineName());
  const char* runtime = dos.GetEnv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') return std::string(runtime) + "/pc-residents/" + name;
  return "/tmp/pc-residents-" + std::to_string(geteuid()) + "/" + name;
}

// --- The caller's side.

HostResidents::HostResidents(dos::Dos& dos, std::string directory)
    : dos_(dos), directory_(std::move(directory)) {
  dos_.SetPspHook([this](u16 from, u16) {
    if (by_psp_.count(from)) SendHandles(from);
  });
}

HostResidents::~HostResidents() {
  dos_.SetPspHook(nullptr);
  for (auto& [psp, known] : by_psp_) Forget(known);
}

void HostResidents::Forget(Known& known) {
  if (!known.data) return;
  dos_.Mem().RemoveOverlay(known.segment);
  munmap(known.data, known.size);
  known.data = nullptr;
}

int HostResidents::HostProcess(u16 psp) const {
  auto it = by_psp_.find(psp);
  return it == by_psp_.end() ? 0 : it->second.pid;
}

bool HostResidents::Answer(Regs& regs, const std::string& name_at_di) {
  std::string why;
  if (!PrivateDirectory(directory_, &why)) return false;
  std::vector<std::string> sockets;
  if (DIR* d = opendir(directory_.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string path = directory_ + "/" + e->d_name;
      struct stat st;
      if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) sockets.push_back(path);
    }
    closedir(d);
  }
  std::sort(sockets.begin(), sockets.end());
  for (const std::string& path : sockets) {
    // A resident that took a call and never answered it is stopped: it is
    // waited for once in a run, not at every call.
    if (silent_.count(path)) continue;
    int pid = 0;
    int s = Connect(path, &pid);
    if (s < 0) continue;
    Writer call;
    call.U8(kCall);
    call.Regs(regs);
    call.Text(name_at_di);
    std::vector<char> reply;
    std::vector<int> fds;
    bool timed_out = false;
    bool got = SendMessage(s, call.bytes(), {}) && ReceiveMessage(s, &reply, &fds, &timed_out);
    close(s);
    if (timed_out) silent_.insert(path);
    if (!got) continue;
    Reader in(reply.data(), reply.size());
    bool answered = in.U8() == static_cast<unsigned char>(kAnswer) && in.U8() == 1;
    Regs answer = in.Regs();
    std::size_t size = in.U32();
    unsigned count = in.U16();
    std::vector<dos::HandleTransfer> handles;
    for (unsigned i = 0; i < count && in.ok(); ++i) handles.push_back(in.Handle());
    // The caller's own process is no resident's, and the data segment
    // must lie wholly within the memory file (a page behind its end would
    // fault when touched).
    u16 psp = answer.cx ? answer.cx : answer.ds;
    struct stat memory;
    if (!answered || !in.ok() || fds.size() != 1 + handles.size() || size == 0 ||
        psp == dos_.OwnPsp() || fstat(fds[0], &memory) != 0 || !S_ISREG(memory.st_mode) ||
        static_cast<std::uint64_t>(memory.st_size) < size) {
      CloseAll(fds);
      continue;
    }
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fds[0], 0);
    close(fds[0]);
    if (data == MAP_FAILED) {
      CloseAll(std::vector<int>(fds.begin() + 1, fds.end()));
      continue;
    }
    regs = answer;
    Known& known = by_psp_[psp];
    bool first = known.socket.empty();
    Forget(known);
    known.socket = path;
    known.pid = pid;
    known.segment = answer.ds;
    known.data = data;
    known.size = size;
    dos_.Mem().Overlay(answer.ds, static_cast<dos::u8*>(data), size);
    for (std::size_t i = 0; i < handles.size(); ++i) {
      handles[i].fd = fds[i + 1];
      // The handles this program has for the resident are the newer ones.
      if (first) {
        dos_.AdoptHandle(psp, handles[i]);
      } else {
        close(fds[i + 1]);
      }
    }
    return true;
  }
  return false;
}

void HostResidents::SendHandles(u16 psp) {
  auto it = by_psp_.find(psp);
  if (it == by_psp_.end()) return;
  std::vector<dos::HandleTransfer> handles = dos_.ProcessHandles(psp);
  if (handles.size() > kMaxHandles) handles.resize(kMaxHandles);
  Writer message;
  message.U8(kHandles);
  message.U16(static_cast<unsigned>(handles.size()));
  std::vector<int> fds;
  for (const dos::HandleTransfer& h : handles) {
    message.Handle(h);
    fds.push_back(h.fd);
  }
  if (silent_.count(it->second.socket)) return;
  int s = Connect(it->second.socket);
  if (s < 0) return;
  std::vector<char> reply;
  std::vector<int> none;
  bool timed_out = false;
  if (SendMessage(s, message.bytes(), fds) && ReceiveMessage(s, &reply, &none, &timed_out)) {
    CloseAll(none);
  }
  if (timed_out) silent_.insert(it->second.socket);
  close(s);
}

// --- The resident's side.

std::unique_ptr<HostResident> HostResident::Listen(const std::string& directory,
                                                   const std::string& name, std::size_t data_size,
                                                   std::string* error) {
  std::unique_ptr<HostResident> r(new HostResident());
  if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') {
    *error = "not a resident name: " + name;
    return nullptr;
  }
  if (!MakeDirectories(directory)) {
    *error = "cannot make " + directory + ": " + std::strerror(errno);
    return nullptr;
  }
  // Callers trust only a directory that nobody else can change, nor move
  // about, and so does the resident.
  std::string why;
  if (!PrivateDirectory(directory, &why)) {
    *error = directory + " is not private: " + why;
    return nullptr;
  }
  r->path_ = directory + "/" + name;
  sockaddr_un address;
  if (!SocketAddress(r->path_, &address)) {
    *error = "socket path too long: " + r->path_;
    r->path_.clear();
    return nullptr;
  }
  int other = Connect(r->path_);
  if (other >= 0) {
    close(other);
    *error = name + " is resident already";
    r->path_.clear();
    return nullptr;
  }
  unlink(r->path_.c_str());
  r->listener_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (r->listener_ < 0 ||
      bind(r->listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(r->listener_, 8) != 0) {
    *error = "cannot listen on " + r->path_ + ": " + std::strerror(errno);
    return nullptr;
  }
  r->memory_fd_ = memfd_create("resident-data", MFD_CLOEXEC);
  if (r->memory_fd_ < 0 || ftruncate(r->memory_fd_, static_cast<off_t>(data_size)) != 0) {
    *error = std::string("cannot make the data segment: ") + std::strerror(errno);
    return nullptr;
  }
  void* data = mmap(nullptr, data_size, PROT_READ | PROT_WRITE, MAP_SHARED, r->memory_fd_, 0);
  if (data == MAP_FAILED) {
    *error = std::string("cannot map the data segment: ") + std::strerror(errno);
    return nullptr;
  }
  r->data_ = static_cast<unsigned char*>(data);
  r->size_ = data_size;
  return r;
}

HostResident::~HostResident() {
  for (auto& [number, h] : handles_) CloseAll({h.fd});
  if (data_) munmap(data_, size_);
  if (memory_fd_ >= 0) close(memory_fd_);
  if (listener_ >= 0) close(listener_);
  if (!path_.empty()) unlink(path_.c_str());
}

bool HostResident::ServeOne(int timeout_ms, const AnswerFunction& answer) {
  pollfd p{listener_, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  int s = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (s < 0) return false;
  if (!PeerIsOwnUser(s)) {
    close(s);
    return false;
  }
  SetTimeouts(s);
  std::vector<char> bytes;
  std::vector<int> fds;
  bool served = false;
  if (ReceiveMessage(s, &bytes, &fds)) {
    Reader in(bytes.data(), bytes.size());
    char kind = static_cast<char>(in.U8());
    if (kind == kCall && fds.empty()) {
      Regs regs = in.Regs();
      std::string name = in.Text();
      if (in.ok()) {
        bool answered = answer(regs, name);
        Writer out;
        out.U8(kAnswer);
        out.U8(answered ? 1 : 0);
        out.Regs(regs);
        std::vector<int> give;
        if (answered) {
          out.U32(static_cast<std::uint32_t>(size_));
          out.U16(static_cast<unsigned>(handles_.size()));
          give.push_back(memory_fd_);
          for (const auto& [number, h] : handles_) {
            out.Handle(h);
            give.push_back(h.fd);
          }
        } else {
          out.U32(0);
          out.U16(0);
        }
        served = SendMessage(s, out.bytes(), give);
      }
    } else if (kind == kHandles) {
      unsigned count = in.U16();
      std::vector<dos::HandleTransfer> given;
      for (unsigned i = 0; i < count && in.ok(); ++i) given.push_back(in.Handle());
      if (in.ok() && given.size() == fds.size()) {
        std::map<u16, dos::HandleTransfer> table;
        for (std::size_t i = 0; i < given.size(); ++i) {
          given[i].fd = fds[i];
          auto [it, fresh] = table.emplace(given[i].handle, given[i]);
          if (!fresh) CloseAll({fds[i]});
        }
        fds.clear();
        // The new descriptors are in hand before the old ones go, so a lock
        // that both share is never dropped.
        for (auto& [number, h] : handles_) CloseAll({h.fd});
        handles_ = std::move(table);
        Writer out;
        out.U8(kThanks);
        served = SendMessage(s, out.bytes(), {});
      }
    }
    CloseAll(fds);
  }
  close(s);
  return served;
}

}  // namespace bios
