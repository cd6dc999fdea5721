// The new-mail check from start to exit: DVMBOX, the command line, the MHS
// location, the network test, the user, the hand-offs to a resident mail
// program, the verdict and the wake.
#include "mailpeek.h"

#include <cstring>
#include <string>

#include "netware/shell.h"
#include "pc.h"
#include "resident_wakeup.h"

namespace new_mail_check {

namespace {

// Every text ends at its '$', the end mark of the display-string service.
const char kBanner[] = "MAILPEEK v3.24\r\nDovrant! New Mail Checker\r\n\r\n$";
const char kProgress[] = "Checking for New Dovrant!/MHS Electronic Mail...\r$";
const char kBlanking[] = "                                                  \r$";
const char kNewMailText[] = "Dovrant!/MHS:  You Have New Electronic Mail Waiting\r\n$";
const char kNoNewMailText[] = "Dovrant!/MHS:  No New Electronic Mail\r\n$";
const char kNoMhsText[] =
    "Dovrant!/MHS cannot locate MHS.\r\nPlease SET the MV environmental variable.\r\n\a$";
const char kUnreachableText[] = "Cannot Access MHS Directory:  ";
const char kNoUserText[] = "Who Are You?  Please set the USR environmental variable!\r\n\a$";
const char kDvmboxText[] = "Invalid mailbox path:  DVMBOX=";

// The name of the resident mail program, directly followed by the user.
const char kResidentName[] = "DOVMAIL";

constexpr std::size_t kEnvironmentScan = 32768;
constexpr std::size_t kUsrLength = 8;
// Room that DOS needs behind a directory for the unique name it makes.
constexpr std::size_t kUniqueNameRoom = 13;

void Display(MailpeekRun& run, const char* text) { run.pc.dos.DisplayString(text); }

// A message that ends in a path: text, path and the end mark, printed by
// one call.
void DisplayWithPath(MailpeekRun& run, const char* text, const char* path) {
  run.message.Set(text);
  run.message.Append(path);
  run.message.Append("$");
  Display(run, run.message.c_str());
}

void ReadCommandLine(MailpeekRun& run) {
  const std::string& tail = run.pc.dos.CommandTail();
  std::size_t n = tail.size();
  std::size_t i = 0;
  while (i < n && tail[i] != '\r') {
    if (tail[i] != '/' || i + 1 >= n) {
      ++i;
      continue;
    }
    switch (tail[i + 1]) {
      case 'N':
      case 'n':
        run.no_notify = true;
        i += 2;
        break;
      case 'Q':
      case 'q':
        run.quiet = true;
        i += 2;
        break;
      case 'U':
      case 'u': {
        i += 2;
        if (i < n && tail[i] == '=') ++i;
        std::size_t start = i;
        while (i<n&& static_cast<unsigned char>(tail[i])> 0x20) ++i;
        std::string name = tail.substr(start, i - start);
        run.user.Set(name.c_str());
        break;
      }
      default:
        ++i;
        break;
    }
  }
}

// DVMBOX, before anything else. False when it names a directory in which
// no file can be made (the message is printed).
bool ReadDvmbox(MailpeekRun& run) {
  Pc& pc = run.pc;
  GetEnvValue(pc, "DVMBOX", run.work);
  run.work.Cut(3);
  if (EqualsNoCase(run.work.c_str(), "ALT")) {
    run.product_mailbox = true;
    return true;
  }
  bool fits = GetEnvValue(pc, "DVMBOX", run.dvmbox_dir);
  if (run.dvmbox_dir.empty()) return true;
  if (run.dvmbox_dir.back() != '\\') fits = run.dvmbox_dir.Append("\\") && fits;
  run.work.Set(run.dvmbox_dir.c_str());
  fits = fits && run.work.size() + kUniqueNameRoom <= FixedText<100>::kCapacity;
  dos::u16 handle = 0;
  if (!fits || pc.dos.CreateUnique(run.work.data(), 0, &handle) != dos::kOk) {
    DisplayWithPath(run, kDvmboxText, run.work.c_str());
    return false;
  }
  pc.dos.Close(handle);
  pc.dos.Delete(run.work.c_str());
  run.product_mailbox = true;
  return true;
}

// MAIL, else MV. False when neither is set.
bool LocateMhs(MailpeekRun& run) {
  Pc& pc = run.pc;
  bool fits = GetEnvValue(pc, "MAIL", run.work);
  const char* below = "";
  if (run.work.empty()) {
    fits = GetEnvValue(pc, "MV", run.work);
    if (run.work.empty()) return false;
    below = "MHS\\MAIL\\";
  }
  fits = NormalizeMailDir(run.work) && fits;
  run.postmaster_root_fits =
      fits && run.postmaster_root.Set(run.work.c_str()) && run.postmaster_root.Append("POSTMAST\\");
  run.mail_dir_fits = fits && run.mail_dir.Set(run.work.c_str()) && run.mail_dir.Append(below);
  // Exactly one backslash at the end.
  std::size_t length = run.mail_dir.size();
  while (length > 0 && run.mail_dir.c_str()[length - 1] == '\\') --length;
  run.mail_dir.Cut(length);
  run.mail_dir_fits = run.mail_dir.Append("\\") && run.mail_dir_fits;
  return true;
}

}  // namespace

bool GetEnvValue(Pc& pc, const char* name, char* result, std::size_t capacity) {
  result[0] = 0;
  const std::vector<char>& block = pc.dos.EnvironmentBlock();
  std::size_t limit = block.size() < kEnvironmentScan ? block.size() : kEnvironmentScan;
  std::size_t name_length = TextLength(name);
  std::size_t i = 0;
  while (i < limit && block[i] != 0) {
    std::size_t start = i;
    while (i < limit && block[i] != 0) ++i;
    std::size_t length = i - start;
    if (length > name_length && std::memcmp(&block[start], name, name_length) == 0 &&
        block[start + name_length] == '=') {
      std::size_t value = start + name_length + 1;
      std::size_t end = value;
      while (end < i && block[end] != ' ') ++end;
      std::size_t n = end - value;
      std::size_t copied = n < capacity - 1 ? n : capacity - 1;
      std::memcpy(result, &block[value], copied);
      result[copied] = 0;
      return copied == n;
    }
    ++i;
  }
  return true;
}

bool NormalizeMailDir(char* value, std::size_t capacity) {
  std::size_t n = TextLength(value);
  bool fits = true;
  if (!(n >= 2 && value[1] == ':') && std::memchr(value, ':', n) != nullptr) {
    if (n + 2 > capacity - 1) {
      n = capacity - 3;
      fits = false;
    }
    std::memmove(value + 2, value, n);
    value[0] = value[1] = '\\';
    n += 2;
    value[n] = 0;
    for (std::size_t i = 2; i < n; ++i) {
      if (value[i] == ':' || value[i] == '/') value[i] = '\\';
    }
  }
  if (n == 0 || value[n - 1] != '\\') {
    if (n + 1 > capacity - 1) return false;
    value[n] = '\\';
    value[n + 1] = 0;
  }
  return fits;
}

void SetPreferredServer(Pc& pc, u8 connection) { pc.net().SetPreferredConnectionCall(connection); }

int CheckNewMailMain(Pc& pc, int, char**) {
  MailpeekRun run(pc);

  if (!ReadDvmbox(run)) return kCheckFailed;
  ReadCommandLine(run);
  const bool user_given = !run.user.empty();

  if (!LocateMhs(run)) {
    if (!run.quiet) Display(run, kNoMhsText);
    return kCheckFailed;
  }
  if (!run.quiet) {
    Display(run, kBanner);
    Display(run, kProgress);
  }

  // The MHS directory file: is it there, and where does it lie?
  dos::u16 handle = 0;
  if (!run.mail_dir_fits || !run.path.Set(run.mail_dir.c_str()) ||
      !run.path.Append("PUBLIC\\NETDIR.TAB") ||
      pc.dos.Open(run.path.c_str(), dos::kOpenRead | dos::kShareDenyNone, &handle) != dos::kOk) {
    if (!run.quiet) {
      Display(run, kBlanking);
      DisplayWithPath(run, kUnreachableText, run.mail_dir.c_str());
    }
    return kCheckFailed;
  }
  bios::Regs regs;
  regs.ax = 0xDC00;
  regs.cx = 0;
  pc.net().ConnectionNumberCall(regs);
  if (regs.cx != 0) run.netware = true;

  dos::u16 device = 0, connection = 0;
  if (pc.dos.IoctlHandleRemote(handle, &device, &connection) != dos::kOk) device = 0;
  if (device & 0x8000) {
    if (connection != 0) {
      run.netware = true;
      SetPreferredServer(pc, static_cast<u8>(connection & 0xFF));
    } else if (!run.netware) {
      run.product_mailbox = true;
    }
  }
  if (run.netware) TestBigServer(run);
  pc.dos.Close(handle);

  // The name the resident is called by: its own name, then the user.
  FixedText<sizeof kResidentName + 144> resident;
  resident.Set(kResidentName);
  resident.Append(run.user.c_str());
  if (run.netware) {
    OpenResidentSemaphores(pc, resident.c_str());
    if (!user_given) FindCurrentUser(run);
  } else {
    TakeResidentLockSlot(pc, resident.c_str(), run.mail_dir.c_str());
    if (!user_given) {
      GetEnvValue(pc, "USR", run.work);
      run.user.Set(run.work.c_str(), kUsrLength);
      if (run.user.empty()) {
        run.user.Set(pc.dos.MachineName().c_str());
        TrimAtBlank(run.user.data());
      }
      if (run.user.empty()) {
        Display(run, kNoUserText);
        return kCheckFailed;
      }
    }
  }

  bool new_mail = HasNewMail(run);
  if (!run.quiet) Display(run, kBlanking);
  if (!new_mail) {
    if (!run.quiet) {
      Display(run, kBlanking);
      Display(run, kNoNewMailText);
    }
    return kNoNewMail;
  }
  if (!run.no_notify) {
    resident.Set(kResidentName);
    resident.Append(run.user.c_str());
    ResidentAnswer answer = ResidentWakeup(pc, resident.c_str());
    if (answer.answered && WakeupFlag(pc, answer) == 0) {
      SetWakeupFlag(pc, answer, 1);
      pc.dos.Idle();
      return kNewMail;
    }
  }
  if (!run.quiet) Display(run, kNewMailText);
  return kNewMail;
}

}  // namespace new_mail_check
