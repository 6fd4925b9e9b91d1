/*
 * Computes an MD5 digest over pieces that come from memory or from the start of a file, and counts
 * the bytes taken. Both sources go through Update, so they can be mixed in one digest, for example
 * a partial file first and then the data that follows it. Finish returns the hex and resets both
 * digest and count.
 */
#include "host/crypto/md5_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/base/errors.h"
#include "host/crypto/crypto_error.h"
#include "host/crypto/openssl_util.h"

namespace ostrel {

struct Md5Stream::Impl {
  crypto_detail::MdCtx ctx{EVP_MD_CTX_new()};
};

Md5Stream::Md5Stream() : impl_(std::make_unique<Impl>()) { Reset(); }
Md5Stream::~Md5Stream() = default;

void Md5Stream::Reset() {
  if (!impl_->ctx || EVP_DigestInit_ex2(impl_->ctx.get(), crypto_detail::Md5(), nullptr) != 1)
    throw CryptographicError(crypto_detail::TakeError("MD5 init failed"));
  // Reset together with the digest, so size() matches what has been hashed.
  size_ = 0;
}

void Md5Stream::Update(const void* data, std::size_t size) {
  if (EVP_DigestUpdate(impl_->ctx.get(), data, size) != 1)
    throw CryptographicError(crypto_detail::TakeError("MD5 failed"));
  size_ += size;
}

void Md5Stream::UpdateFromFile(const std::string& path, std::size_t size) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw engine::IOError("cannot open " + path + ": " + std::strerror(errno));
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<unsigned char> buf(1 << 20);
  std::size_t left = size;
  while (left > 0) {
    // Capped at what is left, so bytes beyond `size` are not hashed: for 1,500,000 the first read
    // asks for 1,048,576 and, if filled, the next for 451,424.
    ssize_t n = ::read(fd, buf.data(), std::min(left, buf.size()));
    // A signal interrupted the read before any data arrived, so it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before `size` bytes and is an error too. Pieces hashed before the
    // failure stay in the digest and in size() until Reset.
    if (n <= 0) {
      ::close(fd);
      throw engine::IOError("cannot read " + path);
    }
    Update(buf.data(), static_cast<std::size_t>(n));
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::string Md5Stream::Finish() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (EVP_DigestFinal_ex(impl_->ctx.get(), md, &len) != 1)
    throw CryptographicError(crypto_detail::TakeError("MD5 failed"));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(2 * len, '0');
  for (unsigned i = 0; i < len; ++i) {
    out[2 * i] = kHex[md[i] >> 4];
    out[2 * i + 1] = kHex[md[i] & 15];
  }
  // Sets size() back to 0, so a caller that needs the count must read it before Finish.
  Reset();
  return out;
}

}  // namespace ostrel
