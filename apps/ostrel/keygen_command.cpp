/*
 * Generates a signing key pair and writes it as two new files, the private key first. Both writes
 * go through one helper that refuses existing paths and reports failures as text. If the public
 * key cannot be written, the private one is removed again, so a failed run does not leave half a
 * pair.
 */
#include "apps/ostrel/keygen_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "apps/ostrel/run_options.h"
#include "host/crypto/content_signing.h"

namespace ostrel::cli {

namespace {

const char* const kKeygenHelp =
    "usage: ostrel keygen OUT\n"
    "\n"
    "Makes an Ed25519 key pair for signing published content: the private key in OUT\n"
    "(PEM, readable by its owner only) and the public key in OUT.pub (PEM). The public\n"
    "key goes into the game's build settings (ContentPublicKey); keep the private key\n"
    "off the content server. Existing files are never overwritten.\n"
    "\n"
    "exit status: 0 written; 1 a file could not be written; 2 bad command line.\n";

// Writes a new file only: an existing key is never replaced by accident.
bool WriteNew(const std::string& path, const std::string& text, mode_t mode, std::string& error) {
  // O_EXCL makes creation fail if anything, even a symbolic link, already has the name. The mode
  // applies from creation, so the private key is not readable by others even briefly.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // write may take only part of the text: if 100 of 119 bytes go out, the next call sends the
  // remaining 19. An interrupted call is simply repeated.
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // Disk errors can surface only at the flush or close, so success is reported after both.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

int KeygenCommand(const std::vector<std::string>& args) {
  if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
    std::fputs(kKeygenHelp, stdout);
    return kExitOk;
  }
  // A leading dash is refused, so a mistyped option does not become a key file's name.
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
    std::fputs("ostrel keygen: needs one output path (see ostrel keygen --help)\n", stderr);
    return kExitUsage;
  }
  const std::string out = args[0];
  const Ed25519KeyPair pair = ContentSigning::Generate();
  std::string error;
  if (!WriteNew(out, pair.privatePem, 0600, error)) {
    std::fprintf(stderr, "ostrel keygen: cannot write the private key %s\n", error.c_str());
    return kExitFailed;
  }
  // On failure the private key is deleted, since its leftover file would make a retry with the
  // same name fail.
  if (!WriteNew(out + ".pub", pair.publicPem, 0644, error)) {
    ::unlink(out.c_str());
    std::fprintf(stderr, "ostrel keygen: cannot write the public key %s\n", error.c_str());
    return kExitFailed;
  }
  std::printf("private key: %s\npublic key: %s.pub\n", out.c_str(), out.c_str());
  return kExitOk;
}

}  // namespace ostrel::cli
