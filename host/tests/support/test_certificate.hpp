#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/spawn_program.hpp"

namespace zentick::testing {

// A self-signed certificate and its key, as PEM files. The certificate is also its own CA, so a
// client that trusts the certificate file trusts the server.
struct TestCertificate {
  std::filesystem::path certificate_file;
  std::filesystem::path key_file;
};

// Makes a fresh certificate in `dir` with the openssl command-line tool. `subject_alt_name` is in
// openssl's form, e.g. "IP:127.0.0.1" or "DNS:elsewhere.invalid".
inline TestCertificate make_test_certificate(const std::filesystem::path& dir,
                                             const std::string& subject_alt_name,
                                             const std::string& stem = "server") {
  TestCertificate made{dir / (stem + ".crt"), dir / (stem + ".key")};
  std::vector<std::string> args = {"openssl",
                                   "req",
                                   "-x509",
                                   "-newkey",
                                   "ec",
                                   "-pkeyopt",
                                   "ec_paramgen_curve:prime256v1",
                                   "-nodes",
                                   "-days",
                                   "2",
                                   "-subj",
                                   "/CN=Zentick test",
                                   "-addext",
                                   "subjectAltName=" + subject_alt_name,
                                   "-addext",
                                   "basicConstraints=critical,CA:TRUE",
                                   "-keyout",
                                   made.key_file.string(),
                                   "-out",
                                   made.certificate_file.string()};
  const pid_t pid = spawn_program(std::move(args), {to_null(1), to_null(2)});
  if (pid <= 0) throw std::runtime_error("could not start openssl");
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("openssl could not make a test certificate");
  }
  return made;
}

}  // namespace zentick::testing
