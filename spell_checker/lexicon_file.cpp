// Buffered binary streams over DOS handles.
#include <algorithm>
#include <cstring>

#include "lexicon.h"

namespace lexicon {
namespace {

constexpr std::size_t kBufferSize = 8192;

}  // namespace

DosFile::~DosFile() { Close(); }

dos::u16 DosFile::Opened(dos::u16 error, dos::u16 handle, bool writing) {
  if (error) return error;
  handle_ = handle;
  open_ = true;
  writing_ = writing;
  eof_ = false;
  lost_position_ = false;
  error_ = 0;
  read_error_ = 0;
  ++generation_;
  buffer_.resize(kBufferSize);
  pos_ = len_ = 0;
  return 0;
}

dos::u16 DosFile::OpenRead(const char* path) {
  Close();
  if (!path || !*path) return dos::kErrFileNotFound;
  dos::u16 handle = 0;
  dos::u16 error = dos_.Open(path, dos::kOpenRead | dos::kShareDenyWrite, &handle);
  return Opened(error, handle, false);
}

int64_t DosFile::Size() {
  if (!open_) return -1;
  if (writing_) Flush();
  pos_ = len_ = 0;
  dos::u32 end = 0;
  lost_position_ = true;
  if (dos_.Seek(handle_, 0, dos::kSeekEnd, &end) != dos::kOk) return -1;
  return end;
}

dos::u16 DosFile::Create(const char* path) {
  Close();
  if (!path || !*path) return dos::kErrPathNotFound;
  dos::u16 handle = 0;
  dos::u16 error = dos_.Create(path, 0, &handle);
  return Opened(error, handle, true);
}

dos::u16 DosFile::CreateNew(const char* path) {
  Close();
  if (!path || !*path) return dos::kErrPathNotFound;
  dos::u16 handle = 0;
  dos::u16 error = dos_.CreateNew(path, 0, &handle);
  return Opened(error, handle, true);
}

dos::u16 DosFile::Commit() {
  if (!open_) return error_;
  if (writing_) Flush();
  if (!error_) error_ = dos_.Commit(handle_);
  return error_;
}

dos::u16 DosFile::Close() {
  if (!open_) return 0;
  if (writing_) Flush();
  dos::u16 error = dos_.Close(handle_);
  if (!error_) error_ = error;
  open_ = false;
  pos_ = len_ = 0;
  return error_;
}

bool DosFile::Fill() {
  pos_ = len_ = 0;
  if (!open_ || writing_ || lost_position_) return false;
  dos::u16 got = 0;
  if (dos::u16 error = dos_.Read(handle_, buffer_.data(), static_cast<dos::u16>(buffer_.size()), &got)) {
    if (!read_error_) read_error_ = error;
    return false;
  }
  if (got == 0) return false;
  len_ = got;
  return true;
}

bool DosFile::Flush() {
  if (!open_ || !writing_ || len_ == 0) return error_ == 0;
  // A zero-byte write would cut the file, so only whole buffers go out.
  dos::u16 written = 0;
  dos::u16 error = dos_.Write(handle_, buffer_.data(), static_cast<dos::u16>(len_), &written);
  if (!error && written != len_) error = dos::kErrDiskFull;
  if (error && !error_) error_ = error;
  len_ = 0;
  return error_ == 0;
}

int DosFile::GetByte() {
  if (pos_ == len_ && !Fill()) {
    eof_ = true;
    return -1;
  }
  return buffer_[pos_++];
}

std::size_t DosFile::Read(void* buffer, std::size_t size) {
  auto* out = static_cast<uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    if (pos_ == len_ && !Fill()) {
      eof_ = true;
      break;
    }
    std::size_t take = std::min(size - done, len_ - pos_);
    std::memcpy(out + done, buffer_.data() + pos_, take);
    pos_ += take;
    done += take;
  }
  return done;
}

bool DosFile::PutByte(uint8_t value) { return Write(&value, 1); }

bool DosFile::Write(const void* data, std::size_t size) {
  if (!open_ || !writing_) return false;
  const auto* in = static_cast<const uint8_t*>(data);
  while (size > 0) {
    std::size_t take = std::min(size, buffer_.size() - len_);
    std::memcpy(buffer_.data() + len_, in, take);
    len_ += take;
    in += take;
    size -= take;
    if (len_ == buffer_.size() && !Flush()) return false;
  }
  return error_ == 0;
}

bool DosFile::SeekTo(int64_t offset) {
  if (!open_) return false;
  if (writing_) Flush();
  pos_ = len_ = 0;
  eof_ = false;
  dos::u32 position = 0;
  lost_position_ = offset < 0 || offset > INT32_MAX ||
                   dos_.Seek(handle_, static_cast<std::int32_t>(offset), dos::kSeekSet, &position) != 0;
  return !lost_position_;
}

}  // namespace lexicon
