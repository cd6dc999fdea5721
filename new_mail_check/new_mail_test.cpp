// Whether new mail waits for one user: the MHS inbox files first, then the
// last records of the product mailbox index MAIL.DAT.
#include "mailbox_index.h"
#include "mailbox_paths.h"
#include "mailpeek.h"
#include "pc.h"

namespace new_mail_check {

namespace {

using mailbox_cleanup::MailboxIndexRecord;

constexpr char kDeliveryNotice[] = "Subject: Communication delivered";
constexpr char kReadNotice[] = "Subject: Message Read";
constexpr char kMailServerSender[] = "Sender: -MaiSer-";
constexpr char kErrorReport[] = "Error-report: ";

bool Matches(unsigned char t, unsigned char p) { return (t | 0x20) == p || (t & 0xDF) == p; }

// One inbox file: does it count as new mail?
bool InboxFileIsNew(const char* text, std::size_t size) {
  if (size < 2) return false;
  bool smf = (text[0] == 'S' && text[1] == 'M') || (text[0] == 0x03 && text[1] == 0x0A);
  if (!smf) return false;
  if (FindTextNoCase(text, size, kDeliveryNotice) >= 0) return false;
  if (FindTextNoCase(text, size, kReadNotice) >= 0) return false;
  if (FindTextNoCase(text, size, kMailServerSender) < 0) return true;
  long behind = FindTextNoCase(text, size, kErrorReport);
  if (behind < 0) return true;
  // A report of success carries the digit 0; a report cut off right after
  // the phrase tells nothing and counts as mail.
  return static_cast<std::size_t>(behind) >= size || text[behind] != '0';
}

bool InboxHasNewMail(MailpeekRun& run) {
  dos::Dos& dos = run.pc.dos;
  FixedText<100>& inbox = run.mailbox_path;
  if (!inbox.Set(run.mail_dir.c_str()) || !inbox.Append("USERS\\") ||
      !inbox.Append(run.user.c_str()) || !inbox.Append("\\POSTMAST\\")) {
    return false;
  }
  FixedText<100> file;
  if (!file.Set(inbox.c_str()) || !file.Append("*.")) return false;
  for (dos::u16 e = dos.FindFirst(file.c_str(), 0, &run.dta); e == dos::kOk;
       e = dos.FindNext(&run.dta)) {
    if (!file.Set(inbox.c_str()) || !file.Append(run.dta.name)) continue;
    dos::u16 handle = 0;
    if (dos.Open(file.c_str(), dos::kOpenRead | dos::kShareDenyNone, &handle) != dos::kOk) {
      continue;
    }
    dos::u16 got = 0;
    dos::u16 error = dos.Read(handle, run.inbox_buffer.data(), kInboxReadSize, &got);
    dos.Close(handle);
    if (error != dos::kOk || got == 0) continue;
    if (InboxFileIsNew(run.inbox_buffer.data(), got)) return true;
  }
  return false;
}

bool IndexHasNewMail(MailpeekRun& run) {
  dos::Dos& dos = run.pc.dos;
  if (!BuildMailboxPath(run, run.mailbox_path, run.user.c_str(), "MAIL.DAT")) return false;
  dos::u16 handle = 0;
  if (dos.Open(run.mailbox_path.c_str(), dos::kOpenRead | dos::kShareDenyNone, &handle) !=
      dos::kOk) {
    return false;
  }
  bool found = false;
  dos::u32 size = 0;
  if (dos.Seek(handle, 0, dos::kSeekEnd, &size) == dos::kOk) {
    dos::u32 records = size / MailboxIndexRecord::kSize;
    if (records > kIndexRecordsRead) records = kIndexRecordsRead;
    dos::u32 position = 0;
    std::int32_t back = -static_cast<std::int32_t>(records * MailboxIndexRecord::kSize);
    if (records > 0 && dos.Seek(handle, back, dos::kSeekEnd, &position) == dos::kOk) {
      for (dos::u32 i = 0; i < records && !found; ++i) {
        dos::u16 got = 0;
        if (dos.Read(handle, run.record.data(), MailboxIndexRecord::kSize, &got) != dos::kOk ||
            got == 0) {
          break;
        }
        if (got > MailboxIndexRecord::kStatus &&
            static_cast<unsigned char>(run.record[MailboxIndexRecord::kStatus]) ==
                MailboxIndexRecord::kNewMessage) {
          found = true;
        }
      }
    }
  }
  dos.Close(handle);
  return found;
}

}  // namespace

long FindTextNoCase(const char* text, std::size_t size, const char* pattern) {
  std::size_t length = TextLength(pattern);
  if (length > size) return -1;
  for (std::size_t start = 0; start + length <= size; ++start) {
    std::size_t i = 0;
    while (i < length && Matches(static_cast<unsigned char>(text[start + i]),
                                 static_cast<unsigned char>(pattern[i]))) {
      ++i;
    }
    if (i == length) return static_cast<long>(start + length);
  }
  return -1;
}

bool EqualsNoCase(const char* text, const char* pattern) {
  std::size_t length = TextLength(pattern);
  if (TextLength(text) != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char t = static_cast<unsigned char>(text[i]);
    unsigned char p = static_cast<unsigned char>(pattern[i]);
    if (t != (p | 0x20) && t != (p & 0xDF)) return false;
  }
  return true;
}

bool BuildMailboxPath(MailpeekRun& run, FixedText<100>& result, const char* user,
                      const char* file) {
  result.Clear();
  // The user name becomes one directory of the path: it may not climb out
  // of the mailbox root or reach into another directory.
  if (!mailbox_cleanup::NamesMailbox(user)) return false;
  if (run.product_mailbox && !run.dvmbox_dir.empty()) {
    return result.Set(run.dvmbox_dir.c_str()) && result.Append(user) && result.Append("\\") &&
           result.Append(file);
  }
  if (run.product_mailbox) {
    return result.Set(run.mail_dir.c_str()) && result.Append("USERS\\") && result.Append(user) &&
           result.Append("\\DVMBOX\\") && result.Append(file);
  }
  if (!run.netware) {
    return run.postmaster_root_fits && result.Set(run.postmaster_root.c_str()) &&
           result.Append(user) && result.Append("\\") && result.Append(file);
  }
  FixedText<144> login;
  MhsNameToLogin(run, user, login);
  FixedText<49> server;
  GetServerNameOrUnknown(run, server, 48);
  u32 id = 0;
  if (GetUserObjectId(run, login.c_str(), &id) != 0 || id == 0) return false;
  std::string mailbox = mailbox_cleanup::NetWareMailbox(server.c_str(), id);
  return result.Set(mailbox.c_str()) && result.Append(file);
}

bool HasNewMail(MailpeekRun& run) {
  if (!mailbox_cleanup::NamesMailbox(run.user.c_str())) return false;
  if (InboxHasNewMail(run)) return true;
  return IndexHasNewMail(run);
}

}  // namespace new_mail_check
