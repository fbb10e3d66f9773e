// Runs the real tarvik program and checks what it prints, where, and how it
// exits, for everything that happens before the first request is sent.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/process.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kProgram = BINARY_DIR "/tarvik/tarvik";

struct Outcome {
  int status = -1;  // exit status, or -signal when killed
  std::string out;
  std::string err;
};

class TarvikCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_ / "work");
  }

  // Runs tarvik in dir_/work with exactly `environment`, standard input
  // from /dev/null. With closedOutput, standard output is a pipe whose
  // reader has gone.
  Outcome run(const std::vector<std::string>& args,
              const std::vector<std::string>& environment = {}, bool closed_output = false) {
    platform::testing::ProcessOptions options;
    options.argv = args;
    options.argv.insert(options.argv.begin(), kProgram);
    options.inherit_env = false;
    for (const std::string& entry : environment) {
      const size_t eq = entry.find('=');
      options.env.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    }
    options.stdout_broken = closed_output;
    options.cwd = (dir_ / "work").string();
    const platform::testing::ProcessResult result = platform::testing::RunProcess(options);
    Outcome outcome;
    outcome.status = result.signal != 0 ? -result.signal : result.exit_status;
    outcome.out = result.out;
    outcome.err = result.err;
    return outcome;
  }

  platform::testing::TempDir temp_;
  const fs::path dir_{temp_.path()};
};

std::string listing(const std::string& username_default) {
  std::string username = "  -username string\n    \twinrm admin username (env: WINRM_USERNAME)";
  if (!username_default.empty()) username += " (default \"" + username_default + "\")";
  return "Usage of " + kProgram + ":\n" +
         "  -cacert string\n"
         "    \tCA certificate to use\n"
         "  -cert string\n"
         "    \tclient certificate file (PEM) for sign-in over -https, as -gencert writes it\n"
         "  -certsize string\n"
         "    \tPriv RSA key between 512, 1024, 2048, 4096. Default :2048\n"
         "  -codepage int\n"
         "    \tcode page of the remote shell (default 65001)\n"
         "  -deadline string\n"
         "    \ttime limit for the whole run; 0s means none (default \"0s\")\n"
         "  -delegate\n"
         "    \tlet the host use your Kerberos ticket to reach further hosts\n"
         "  -encoded\n"
         "    \tuse base64 encoded password\n"
         "  -env value\n"
         "    \tNAME=VALUE for the remote shell's environment (may be repeated)\n"
         "  -failstatus int\n"
         "    \texit status for tarvik's own failures, to tell them from the command's (default 1)\n"
         "  -gencert\n"
         "    \tGenerate x509 client certificate to use with secure connections\n"
         "  -hostname string\n"
         "    \twinrm host (default \"localhost\")\n"
         "  -https\n"
         "    \tuse https\n"
         "  -insecure\n"
         "    \tskip SSL validation\n"
         "  -kerberos\n"
         "    \tuse Kerberos (the ticket cache, or -username and -password)\n"
         "  -key string\n"
         "    \tprivate key file (PEM) of -cert\n"
         "  -noencryption\n"
         "    \tsend SOAP unencrypted under -ntlm over http\n"
         "  -ntlm\n"
         "    \tuse use ntlm auth\n"
         "  -password string\n"
         "    \twinrm admin password (env: WINRM_PASSWORD)\n"
         "  -port int\n"
         "    \twinrm port (default 5985)\n"
         "  -ps\n"
         "    \trun the command as a PowerShell script; its error records as text\n"
         "  -spn string\n"
         "    \tKerberos service principal as service/host[:port]; empty: HTTP/ and -hostname\n"
         "  -timeout string\n"
         "    \tconnection timeout (default \"0s\")\n"
         "  -trace string\n"
         "    \twrite a trace of the exchange with the service to this file (\"-\" for standard error)\n" +
         username + "\n" +
         "  -version\n"
         "    \tprint version and exit\n"
         "  -workdir string\n"
         "    \tworking directory of the remote shell\n";
}

TEST_F(TarvikCliTest, OptionProblemsPrintTheListingOnStandardError) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> environment;
    std::string first_line;  // before the listing; empty for -h
    std::string username_default;
  };
  const Case cases[] = {
      {{"-h"}, {}, "", ""},
      {{"--help", "dir"}, {}, "", ""},
      {{"-h"}, {"WINRM_USERNAME=bob", "WINRM_PASSWORD=hunter2"}, "", "bob"},
      {{"-h"}, {"WINRM_USERNAME=", "WINRM_PASSWORD="}, "", ""},
      {{"-nope", "dir"}, {}, "flag provided but not defined: -nope\n", ""},
      {{"-port=x", "dir"}, {}, "invalid value \"x\" for flag -port: parse error\n", ""},
      {{"-https=yes", "dir"}, {}, "invalid boolean value \"yes\" for flag -https: parse error\n",
       ""},
      {{"-timeout"}, {}, "flag needs an argument: -timeout\n", ""},
      // The parser comes first: -version after a bad option does not count.
      {{"-nope", "-version"}, {}, "flag provided but not defined: -nope\n", ""},
  };
  for (const Case& c : cases) {
    Outcome got = run(c.args, c.environment);
    EXPECT_EQ(got.status, 2) << c.args[0];
    EXPECT_EQ(got.out, "") << c.args[0];
    EXPECT_EQ(got.err, c.first_line + listing(c.username_default)) << c.args[0];
    EXPECT_EQ(got.err.find("hunter2"), std::string::npos);
  }
}

TEST_F(TarvikCliTest, StartUpChecksInOrder) {
  const std::string missing_file = (dir_ / "missing.pem").string();
  const std::string no_certificate = (dir_ / "key.pem").string();
  std::ofstream(no_certificate) << "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
  const std::string directory = dir_.string();
  const std::string empty_file = (dir_ / "empty.pem").string();
  std::ofstream(empty_file).close();

  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> environment;
    std::string out;
    int status;
  };
  const Case cases[] = {
      // -version wins over everything after the parse.
      {{"-version"}, {}, "1.2\n", 0},
      {{"-encoded", "-password=!!", "-cacert", missing_file, "-timeout=5", "-version"},
       {},
       "1.2\n",
       0},
      {{"-version=false"},
       {},
       "ERROR: Please enter the command to execute on the command line\n",
       1},
      // -encoded: the password from any source, before -gencert and the run.
      {{"-encoded", "-password", "c2Vj!mV0", "dir"},
       {},
       "illegal base64 data at input byte 4\n",
       1},
      {{"-encoded", "-gencert", "-password", "c2Vj!mV0"},
       {},
       "illegal base64 data at input byte 4\n",
       1},
      {{"-encoded", "dir"}, {"WINRM_PASSWORD=####"}, "illegal base64 data at input byte 0\n", 1},
      // -cacert is read before the command is looked at.
      {{"-cacert", missing_file}, {}, "open " + missing_file + ": no such file or directory\n", 1},
      {{"-cacert", directory, "dir"}, {}, "read " + directory + ": is a directory\n", 1},
      {{}, {}, "ERROR: Please enter the command to execute on the command line\n", 1},
      {{"-hostname", "h", ""},
       {},
       "ERROR: Please enter the command to execute on the command line\n",
       1},
      {{"--"}, {}, "ERROR: Please enter the command to execute on the command line\n", 1},
      {{"-timeout", "5"},
       {},
       "ERROR: Please enter the command to execute on the command line\n",
       1},
      {{"-timeout", "5", "dir"}, {}, "time: invalid duration \"5\"\n", 1},
      {{"-timeout=1d", "dir"}, {}, "time: unknown unit \"d\" in duration \"1d\"\n", 1},
      {{"-deadline", "5", "dir"}, {}, "time: invalid duration \"5\"\n", 1},
      {{"-deadline=1d", "dir"}, {}, "time: unknown unit \"d\" in duration \"1d\"\n", 1},
      {{"-deadline", "-5s", "dir"}, {}, "deadline: negative duration \"-5s\"\n", 1},
      {{"-deadline", "-5s"},
       {},
       "ERROR: Please enter the command to execute on the command line\n",
       1},
      {{"-deadline", "x", "-timeout", "y", "dir"}, {}, "time: invalid duration \"y\"\n", 1},
      // -failstatus: the status of every failure of tarvik's own; a value
      // that no exit status can carry is refused first, with 1.
      {{"-failstatus", "3"},
       {},
       "ERROR: Please enter the command to execute on the command line\n",
       3},
      {{"-failstatus=255", "-encoded", "-gencert", "-password", "c2Vj!mV0"},
       {},
       "illegal base64 data at input byte 4\n",
       255},
      {{"-failstatus", "3", "-deadline", "-5s", "dir"},
       {},
       "deadline: negative duration \"-5s\"\n",
       3},
      {{"-failstatus", "3", "-version"}, {}, "1.2\n", 0},
      {{"-failstatus", "0", "-encoded", "dir"},
       {},
       "-failstatus 0: an exit status for tarvik's failures is a number from 1 to 255\n",
       1},
      {{"-failstatus", "256", "dir"},
       {},
       "-failstatus 256: an exit status for tarvik's failures is a number from 1 to 255\n",
       1},
      {{"-failstatus", "-1"},
       {},
       "-failstatus -1: an exit status for tarvik's failures is a number from 1 to 255\n",
       1},
      // The trusted authorities must hold a certificate.
      {{"-https", "-cacert", no_certificate, "dir"},
       {},
       "Can't parse this key and certs: Unable to read certificates\n",
       1},
      {{"-ntlm", "-cacert", no_certificate, "dir"},
       {},
       "Can't parse this key and certs: Unable to read certificates\n",
       1},
      // An empty file holds no certificate either; the system's trust must
      // not take the place of the authorities asked for.
      {{"-https", "-cacert", empty_file, "dir"},
       {},
       "Can't parse this key and certs: Unable to read certificates\n",
       1},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& arg : c.args) label += arg + " ";
    Outcome got = run(c.args, c.environment);
    EXPECT_EQ(got.out, c.out) << label;
    EXPECT_EQ(got.err, "") << label;
    EXPECT_EQ(got.status, c.status) << label;
    EXPECT_TRUE(fs::is_empty(dir_ / "work")) << label;
  }
}

TEST_F(TarvikCliTest, ClosedStandardOutputDoesNotKillTheProgram) {
  Outcome got = run({"-version"}, {}, /*closed_output=*/true);
  EXPECT_EQ(got.status, 0);
  got = run({}, {}, /*closed_output=*/true);
  EXPECT_EQ(got.status, 1);
}

}  // namespace
