// Text-mode streams over DOS handles, as the C runtime of DOS gives them:
// LF written as CR LF; CR LF or LF read as LF; Ctrl-Z ends a text file. A
// read that fails ends the stream too, but is kept apart from the end.
#include <cstdarg>
#include <cstring>

#include "dos/dos.h"
#include "dos/format.h"

namespace dos {

namespace {
constexpr std::size_t kChunk = 512;
}

// Text still held in the buffer reaches the file here, but a failed write goes unreported; a
// caller that must know calls Close itself.
TextFile::~TextFile() {
  if (open_) Close();
}

u16 TextFile::Open(const char* path, const char* mode) { return Open(path, mode, kShareCompat); }

// Only the first letter of the mode and a 'b' anywhere in it count; a null or empty mode reads as
// text.
u16 TextFile::Open(const char* path, const char* mode, u8 share) {
  if (open_) Close();
  std::string m = mode ? mode : "r";
  text_ = m.find('b') == std::string::npos;
  buffer_.clear();
  pos_ = 0;
  buffer_offset_ = 0;
  eof_ = false;
  read_error_ = 0;
  ctrl_z_offset_ = -1;
  u16 e;
  switch (m.empty() ? 'r' : m[0]) {
    case 'r':
      writing_ = false;
      e = dos_.OpenShared(path, static_cast<u8>(kOpenRead | share), 0, &handle_);
      break;
    case 'w':
      writing_ = true;
      e = dos_.OpenShared(path, static_cast<u8>(kOpenWrite | share), 2, &handle_);
      break;
    case 'a':
      writing_ = true;
      e = dos_.OpenShared(path, static_cast<u8>(kOpenWrite | share), 1, &handle_);
      if (e == kOk) e = dos_.Seek(handle_, 0, kSeekEnd, nullptr);
      break;
    default:
      return kErrInvalidAccess;
  }
  if (e) return e;
  open_ = true;
  return kOk;
}

u16 TextFile::Fill() {
  // Moves on by the old chunk's length, so it must come before the resize; buffer_offset_ is then
  // the file offset of buffer_[0].
  buffer_offset_ += static_cast<long>(buffer_.size());
  buffer_.resize(kChunk);
  u16 got = 0;
  u16 e = dos_.Read(handle_, buffer_.data(), static_cast<u16>(kChunk), &got);
  if (e) {
    // Not the end of the file: what lies behind the failed read is unknown.
    read_error_ = e;
    got = 0;
  }
  buffer_.resize(got);
  pos_ = 0;
  // A short read does not end the stream, only one of no bytes or a failed one.
  if (e || got == 0) eof_ = true;
  return e;
}

int TextFile::GetChar() {
  if (!open_ || writing_) return -1;
  auto next = [this]() -> int {
    if (pos_ >= buffer_.size()) {
      if (eof_) return -1;
      Fill();
      if (pos_ >= buffer_.size()) return -1;
    }
    return static_cast<unsigned char>(buffer_[pos_++]);
  };
  int c = next();
  if (!text_ || c < 0) return c;
  if (c == 0x1A) {
    // next() has already stepped past the Ctrl-Z, hence the minus one: as third byte of the second
    // full chunk it gives 512 + 3 - 1 = 514.
    ctrl_z_offset_ = buffer_offset_ + static_cast<long>(pos_) - 1;
    eof_ = true;
    buffer_offset_ += static_cast<long>(buffer_.size());
    buffer_.clear();
    pos_ = 0;
    return -1;
  }
  if (c == '\r') {
    int d = next();
    if (d == '\n') return '\n';
    // This holds across chunks too: if next() refilled the buffer, pos_ is 1 and goes back to 0. A
    // lone CR is returned as it is.
    if (d >= 0) --pos_;  // keep it for the next call
  }
  return c;
}

// A last line without LF still counts as a line. After a failed read the result is false, though
// line may hold the part read before it.
bool TextFile::GetLine(std::string* line) {
  line->clear();
  int c = GetChar();
  if (c < 0) return false;
  while (c >= 0 && c != '\n') {
    line->push_back(static_cast<char>(c));
    c = GetChar();
  }
  return read_error_ == 0;
}

u16 TextFile::Put(const std::string& text) {
  if (!open_ || !writing_) return kErrAccessDenied;
  for (char c : text) {
    if (text_ && c == '\n') buffer_.push_back('\r');
    buffer_.push_back(c);
  }
  // Below 512 bytes nothing is written yet, so a write error may show only in a later Put or in
  // Close.
  if (buffer_.size() < kChunk) return kOk;
  std::size_t at = 0;
  while (at < buffer_.size()) {
    // The count must fit a u16: 70000 bytes go out as 32768, 32768 and 4464.
    u16 n = static_cast<u16>(std::min<std::size_t>(buffer_.size() - at, 0x8000));
    u16 written = 0;
    u16 e = dos_.Write(handle_, buffer_.data() + at, n, &written);
    if (e) {
      buffer_.clear();
      return e;
    }
    if (written < n) {
      buffer_.clear();
      return kErrDiskFull;
    }
    at += n;
  }
  buffer_.clear();
  return kOk;
}

u16 TextFile::Printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string s = FormatV(format, ap);
  va_end(ap);
  return Put(s);
}

u16 TextFile::Close() {
  if (!open_) return kErrInvalidHandle;
  u16 e = kOk;
  if (writing_ && !buffer_.empty()) {
    std::size_t at = 0;
    while (at < buffer_.size() && e == kOk) {
      u16 n = static_cast<u16>(std::min<std::size_t>(buffer_.size() - at, 0x8000));
      u16 written = 0;
      e = dos_.Write(handle_, buffer_.data() + at, n, &written);
      if (e == kOk && written < n) e = kErrDiskFull;
      at += n;
    }
  }
  buffer_.clear();
  // The handle is closed even when the flush failed, and the flush error is the one returned.
  u16 c = dos_.Close(handle_);
  open_ = false;
  return e ? e : c;
}

}  // namespace dos
