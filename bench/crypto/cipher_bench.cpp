// AES-128-CBC and MD5 over 64 MiB through our API, each beside the raw EVP
// calls doing the same work into a buffer kept between runs (the limit).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/crypto/base64.h"
#include "host/crypto/decrypter.h"
#include "host/crypto/encrypt_util.h"
#include "host/crypto/md5_util.h"

namespace {

namespace fs = std::filesystem;
using ostrel::Bytes;
using ostrel::ByteView;

// 67,108,864 bytes: a multiple of the 16-byte AES block, and small enough for the int lengths that
// the EVP calls take.
constexpr std::size_t kSize = 64u << 20;
const Bytes kKey(16, 0x2b), kIv(16, 0x7e);
// Relies on kKey and kIv standing above: globals in one source file are initialised from top to
// bottom.
const std::string kKey64 = ostrel::Base64::Encode(kKey), kIv64 = ostrel::Base64::Encode(kIv);

// Built on first use and then shared. The generator starts from a fixed seed, so each run works on
// the same bytes, all of them letters from 'a' to 'z'.
const std::string& Plain() {
  static const std::string data = [] {
    std::string d(kSize, '\0');
    std::uint32_t x = 12345;
    for (auto& c : d) {
      x = x * 1103515245 + 12345;
      c = static_cast<char>('a' + (x >> 16) % 26);
    }
    return d;
  }();
  return data;
}
// Whole blocks, so both paddings agree on the body.
const Bytes& Cipher() {
  static const Bytes c = ostrel::EncryptUtil::EncryptStringToBytes(Plain(), kKey, kIv);
  return c;
}
const fs::path& PlainFile() {
  static const fs::path p = [] {
    // The process id keeps two runs at the same time from using each other's files.
    fs::path f = fs::temp_directory_path() / ("bench_crypto_" + std::to_string(::getpid()) + ".bin");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // anyone gets the path.
    std::ofstream(f, std::ios::binary).write(Plain().data(), static_cast<std::streamsize>(Plain().size()));
    return f;
  }();
  return p;
}
const fs::path& CipherFile() {
  static const fs::path p = [] {
    fs::path f = fs::temp_directory_path() / ("bench_crypto_" + std::to_string(::getpid()) + ".enc");
    std::ofstream(f, std::ios::binary)
        .write(reinterpret_cast<const char*>(Cipher().data()), static_cast<std::streamsize>(Cipher().size()));
    return f;
  }();
  return p;
}
// Removes the temporary files at program exit. The names are put together again instead of calling
// PlainFile or CipherFile: those would write a file that was never needed, and their static paths
// are already destroyed by then, as this object was made before them.
struct Cleanup {
  ~Cleanup() {
    // With an error code, remove does not throw from the destructor; a file that was never written
    // is simply not there.
    std::error_code ec;
    fs::remove(fs::temp_directory_path() / ("bench_crypto_" + std::to_string(::getpid()) + ".bin"), ec);
    fs::remove(fs::temp_directory_path() / ("bench_crypto_" + std::to_string(::getpid()) + ".enc"), ec);
  }
} cleanup;

// The whole message in one go, with the context and the cipher lookup made on every call and so
// included in the timing. EVP padding stays on: encrypting kSize bytes writes 67,108,864 in Update
// and 16 more in Final, so out needs room for n + 16.
std::size_t RawCbc(bool encrypt, const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
  EVP_CipherInit_ex2(ctx, cipher, kKey.data(), kIv.data(), encrypt ? 1 : 0, nullptr);
  int len = 0, fin = 0;
  EVP_CipherUpdate(ctx, out, &len, in, static_cast<int>(n));
  // Final carries on where Update stopped. When decrypting, it checks the last block and strips
  // its padding.
  EVP_CipherFinal_ex(ctx, out + len, &fin);
  EVP_CIPHER_free(cipher);
  EVP_CIPHER_CTX_free(ctx);
  return static_cast<std::size_t>(len + fin);
}

std::string ReadAll(const fs::path& p) {
  std::string s(fs::file_size(p), '\0');
  int fd = ::open(p.c_str(), O_RDONLY);
  std::size_t got = 0;
  // read may return less than was asked for, so it is repeated until the size is reached; end of
  // file or an error stops it early.
  while (got < s.size()) {
    ssize_t n = ::read(fd, s.data() + got, s.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Cuts off the zero bytes that were never filled.
  s.resize(got);
  return s;
}

// The rate counts kSize for each iteration, whatever the padding or Base64 adds, so the MB/s
// figures of all benchmarks can be compared directly.
void Bytes64(benchmark::State& state) { state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize)); }

// ------------------------------------------------------------------ encrypt

void BM_Encrypt_RawEvp(benchmark::State& state) {
  // The vector zero-fills its bytes, so its pages are already touched when timing starts.
  std::vector<std::uint8_t> out(kSize + 16);
  const auto* in = reinterpret_cast<const std::uint8_t*>(Plain().data());
  for (auto _ : state) benchmark::DoNotOptimize(RawCbc(true, in, kSize, out.data()));
  Bytes64(state);
}
void BM_Encrypt_EncryptStringToBytes(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ostrel::EncryptUtil::EncryptStringToBytes(Plain(), kKey, kIv));
  Bytes64(state);
}
void BM_Encrypt_RawEvpFreshBuffer(benchmark::State& state) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(Plain().data());
  for (auto _ : state) {
    // new without an initialiser leaves the bytes unset, so the pages are first touched by the
    // cipher inside the timed loop, and the cost of clearing them is not added.
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[kSize + 16]);
    benchmark::DoNotOptimize(RawCbc(true, in, kSize, out.get()));
  }
  Bytes64(state);
}
void BM_Encrypt_EncryptStringToBytesIntoBuffer(benchmark::State& state) {
  Bytes out;
  // An untimed first call gives out its size, to match the raw run's ready buffer.
  ostrel::EncryptUtil::EncryptStringToBytes(Plain(), kKey, kIv, out);
  for (auto _ : state) {
    ostrel::EncryptUtil::EncryptStringToBytes(Plain(), kKey, kIv, out);
    benchmark::DoNotOptimize(out.data());
  }
  Bytes64(state);
}
// The text form adds Base64 of the result.
void BM_Encrypt_EncryptUtilText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ostrel::EncryptUtil::Encrypt(Plain(), kKey64, kIv64));
  Bytes64(state);
}

// ------------------------------------------------------------------ decrypt

void BM_Decrypt_RawEvp(benchmark::State& state) {
  std::vector<std::uint8_t> out(kSize + 16);
  for (auto _ : state) benchmark::DoNotOptimize(RawCbc(false, Cipher().data(), Cipher().size(), out.data()));
  Bytes64(state);
}
// The same work into a buffer allocated for every run, as any call that
// returns a new 64 MiB result must: first-touch page faults included.
void BM_Decrypt_RawEvpFreshBuffer(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[kSize + 16]);
    benchmark::DoNotOptimize(RawCbc(false, Cipher().data(), Cipher().size(), out.get()));
  }
  Bytes64(state);
}
void BM_Decrypt_DecrypterIntoBuffer(benchmark::State& state) {
  Decrypter d(kKey64, kIv64);
  Bytes out;
  // Only the first kSize bytes, without the padding at the end. CBC decrypts each block from
  // itself and the one before it, so cutting the tail leaves the rest of the result unchanged.
  const ByteView body(Cipher().data(), kSize);
  d.Decrypt(body, out);  // the buffer exists before timing, as the raw run's does
  for (auto _ : state) {
    d.Decrypt(body, out);
    benchmark::DoNotOptimize(out.data());
  }
  Bytes64(state);
}
void BM_Decrypt_DecrypterBytes(benchmark::State& state) {
  Decrypter d(kKey64, kIv64);
  const ByteView body(Cipher().data(), kSize);
  // Returns a new buffer every time, so its limit is BM_Decrypt_RawEvpFreshBuffer and not
  // BM_Decrypt_RawEvp.
  for (auto _ : state) benchmark::DoNotOptimize(d.Decrypt(body));
  Bytes64(state);
}
void BM_Decrypt_DecryptStringFromBytes(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ostrel::EncryptUtil::DecryptStringFromBytes(Cipher(), kKey, kIv));
  Bytes64(state);
}
void BM_Decrypt_DecryptStringFromBytesIntoBuffer(benchmark::State& state) {
  std::string out;
  // Untimed first call, so that out already has its storage when the loop starts.
  ostrel::EncryptUtil::DecryptStringFromBytes(Cipher(), kKey, kIv, out);
  for (auto _ : state) {
    ostrel::EncryptUtil::DecryptStringFromBytes(Cipher(), kKey, kIv, out);
    benchmark::DoNotOptimize(out.data());
  }
  Bytes64(state);
}
const std::string& CipherText() {
  // Encodes the body alone; whoever decrypts this text must not expect a padding block.
  static const std::string text = ostrel::Base64::Encode(ByteView(Cipher().data(), kSize));
  return text;
}
// Base64 decoding and decrypting with raw calls (EVP_DecodeBlock; its output
// counts the padding, which whole groups of three do not have here).
void BM_DecryptText_RawEvp(benchmark::State& state) {
  // Four characters decode to three bytes, with one block to spare.
  std::vector<std::uint8_t> buf(CipherText().size() / 4 * 3 + 16);
  for (auto _ : state) {
    const int n = EVP_DecodeBlock(buf.data(), reinterpret_cast<const unsigned char*>(CipherText().data()),
                                  static_cast<int>(CipherText().size()));
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    EVP_CipherInit_ex2(ctx, cipher, kKey.data(), kIv.data(), 0, nullptr);
    // The text has no padding block, so with padding on, Final would take the last block of
    // letters for padding and fail.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int len = 0, fin = 0;
    // Decrypts in place, which EVP allows when input and output start at the same address, so one
    // buffer serves both steps.
    EVP_CipherUpdate(ctx, buf.data(), &len, buf.data(), n);
    EVP_CipherFinal_ex(ctx, buf.data() + len, &fin);
    EVP_CIPHER_free(cipher);
    EVP_CIPHER_CTX_free(ctx);
    benchmark::DoNotOptimize(buf.data());
  }
  Bytes64(state);
}
void BM_DecryptText_EncryptUtilIntoBuffer(benchmark::State& state) {
  std::string out;
  ostrel::EncryptUtil::Decrypt(CipherText(), kKey64, kIv64, out);
  for (auto _ : state) {
    ostrel::EncryptUtil::Decrypt(CipherText(), kKey64, kIv64, out);
    benchmark::DoNotOptimize(out.data());
  }
  Bytes64(state);
}
// The text form adds Base64 decoding of the input.
void BM_DecryptText_EncryptUtil(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ostrel::EncryptUtil::Decrypt(CipherText(), kKey64, kIv64));
  Bytes64(state);
}
void BM_DecryptFile_RawEvp(benchmark::State& state) {
  std::vector<std::uint8_t> out(kSize + 16);
  for (auto _ : state) {
    // Reading is inside the loop on purpose: both file benchmarks time it with the same ReadAll,
    // so they differ only in the decryption.
    const std::string c = ReadAll(CipherFile());
    benchmark::DoNotOptimize(RawCbc(false, reinterpret_cast<const std::uint8_t*>(c.data()), c.size(), out.data()));
  }
  Bytes64(state);
}
void BM_DecryptFile_Decrypter(benchmark::State& state) {
  Decrypter d(kKey64, kIv64);
  // Sized up front, in place of an untimed first call.
  Bytes out(kSize);
  for (auto _ : state) {
    const std::string c = ReadAll(CipherFile());
    // The file also holds the padding, which is cut off here; the raw run above passes the whole
    // file because RawCbc strips it.
    d.Decrypt(ostrel::AsBytes(std::string_view(c).substr(0, kSize)), out);
    benchmark::DoNotOptimize(out.data());
  }
  Bytes64(state);
}

// ---------------------------------------------------------------------- MD5

void BM_Md5_RawEvp(benchmark::State& state) {
  // Looked up once outside the loop, so only the digest itself is timed.
  EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  for (auto _ : state) {
    EVP_Digest(Plain().data(), kSize, out, &len, md, nullptr);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_free(md);
  Bytes64(state);
}
void BM_Md5_MD5Util(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ostrel::MD5Util::MD5(Plain()));
  Bytes64(state);
}
void BM_Md5File_RawEvp(benchmark::State& state) {
  EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  // Reads go through a 1 MiB buffer, so the 64 MiB file takes at least 64 of them and is never
  // held in memory whole.
  std::vector<unsigned char> buf(1 << 20);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  for (auto _ : state) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex2(ctx, md, nullptr);
    int fd = ::open(PlainFile().c_str(), O_RDONLY);
    // n is signed so that both end of file (0) and an error (-1) end the loop.
    for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) EVP_DigestUpdate(ctx, buf.data(), static_cast<std::size_t>(n));
    ::close(fd);
    EVP_DigestFinal_ex(ctx, out, &len);
    EVP_MD_CTX_free(ctx);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_free(md);
  Bytes64(state);
}
void BM_Md5File_MD5file(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ostrel::MD5Util::MD5file(PlainFile()));
  Bytes64(state);
}

// Registration order is the order of the report: each raw run stands just before the calls it is
// the limit for, first with a kept buffer, then with a fresh one.
BENCHMARK(BM_Encrypt_RawEvp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encrypt_EncryptStringToBytesIntoBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encrypt_RawEvpFreshBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encrypt_EncryptStringToBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encrypt_EncryptUtilText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decrypt_RawEvp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decrypt_DecrypterIntoBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decrypt_DecryptStringFromBytesIntoBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decrypt_RawEvpFreshBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decrypt_DecrypterBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decrypt_DecryptStringFromBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecryptText_RawEvp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecryptText_EncryptUtilIntoBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecryptText_EncryptUtil)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecryptFile_RawEvp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecryptFile_Decrypter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5_RawEvp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5_MD5Util)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5File_RawEvp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5File_MD5file)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
