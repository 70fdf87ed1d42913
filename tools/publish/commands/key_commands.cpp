// keygen and sign.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/whole_file.h"
#include "commands.h"
#include "file_output.h"
#include "release/update_layout.h"

namespace tarnpro::publish {

// A key without encryption is parsed with an empty password and no question is asked. The password
// is wiped on success and on Error alike, and an Error from parsing gets the path in front, so the
// reader knows which key file it is about.
SecretKey LoadSecretKey(const std::string& path, const Context& context) {
  const std::string text = ReadWholeFile(path);
  std::string password;
  if (SecretKeyIsEncrypted(text)) password = context.password("Password for " + path + ": ", false);
  try {
    SecretKey key = ParseSecretKey(text, password);
    Wipe(password);
    return key;
  } catch (const Error& e) {
    Wipe(password);
    throw Error(path + ": " + e.what());
  }
}

namespace {

// True when the two paths name one file: the same file when both exist,
// else the same path once "." and ".." and links are resolved.
bool NameOneFile(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  // The error_code overloads report failures here instead of throwing. weakly_canonical also works
  // on paths that do not exist yet: with "sub" present, "sub/../k" and "./k" both come out as the
  // same full path to "k". When equivalent itself fails, the comparison falls back to these full
  // paths.
  std::error_code ec;
  const fs::path path_a = PathFromUtf8(a);
  const fs::path path_b = PathFromUtf8(b);
  if (fs::exists(path_a, ec) && fs::exists(path_b, ec)) {
    const bool same = fs::equivalent(path_a, path_b, ec);
    if (!ec) return same;
  }
  const fs::path full_a = fs::weakly_canonical(fs::absolute(path_a, ec), ec);
  const fs::path full_b = fs::weakly_canonical(fs::absolute(path_b, ec), ec);
  return full_a == full_b;
}

}  // namespace

// Works in a fixed order: refuse one file named twice, refuse existing files, get the password,
// make the key, place the secret file, compare the names again, place the public file. A refusal
// before the key is made has written nothing.
SecretKey MakeKeyFiles(const std::string& public_path, const std::string& secret_path,
                       bool without_password, bool replace, const Context& context) {
  if (NameOneFile(public_path, secret_path)) {
    throw UsageError("The public and the secret key need two different files");
  }
  if (!replace) {
    for (const std::string& path : {public_path, secret_path}) {
      if (FileExists(path)) throw Error(path + " already exists (use -f to replace it)");
    }
  }
  // No value means a key without encryption. An empty string is a different case, an empty answer
  // to the question, and is refused below.
  std::optional<std::string> password;
  if (!without_password) {
    password = context.password("Password for the new key: ", true);
    if (password->empty()) {
      throw Error("An empty password is not accepted (use -W for a key without password)");
    }
  }
  const SecretKey key = GenerateKey();
  std::string secret_text = SecretKeyFileText(key, password);
  if (password) Wipe(*password);
  // Keep is called after both files are placed, so an exception before that destroys this object
  // without Keep.
  CreatedFiles created;
  try {
    created.Place(secret_path, secret_text, true);
  } catch (...) {
    Wipe(secret_text);
    throw;
  }
  Wipe(secret_text);
  // Names that only the file system takes for one (a case-blind one, say)
  // show here, before the public key could overwrite the secret one.
  if (NameOneFile(public_path, secret_path)) {
    // With the secret key now on disk, another spelling of its name exists too, so fs::equivalent
    // can compare the files themselves. The first check could not do that while neither file was
    // there.
    throw UsageError("The public and the secret key need two different files");
  }
  const std::string public_text = PublicKeyFileText(key);
  created.Place(public_path, public_text);
  created.Keep();
  // The public key text is printed from its second line on; find gives the end of the first line.
  context.out << "Secret key written to " << secret_path
              << (without_password ? " (NOT encrypted)" : " (encrypted)") << "\n"
              << "Public key written to " << public_path << ":\n"
              << public_text.substr(public_text.find('\n') + 1);
  return key;
}

namespace {

int RunKeygen(const ParsedOptions& options, const Context& context) {
  if (!options.operands.empty()) throw UsageError("keygen takes no file operands");
  MakeKeyFiles(options.Required("-p"), options.Required("-s"), options.Has("-W"), options.Has("-f"),
               context);
  return 0;
}

// Looks at every operand before loading the key, so one absent file among several stops the
// command before a password is asked for or a signature is written.
int RunSign(const ParsedOptions& options, const Context& context) {
  if (options.operands.empty()) throw UsageError("Name at least one file to sign");
  for (const std::string& file : options.operands) {
    if (!FileExists(file)) throw Error("Cannot sign \"" + file + "\": no such file");
  }
  const SecretKey key = LoadSecretKey(options.Required("-s"), context);
  CreatedFiles created;
  for (const std::string& file : options.operands) {
    // The signature is bound to the file's local name, so signing "dir/a.exe" makes it for
    // "a.exe".
    created.Place(file + kSignatureSuffix, SignFile(key, file, LocalFileName(file), context.now()));
  }
  created.Keep();
  // Printed after Keep, so a run that fails halfway does not list signatures as written.
  for (const std::string& file : options.operands) context.out << file << ".minisig\n";
  return 0;
}

}  // namespace

// The first set holds the options that take a value, the second the flags.
const Command kKeygenCommand = {
    "keygen",
    "make a key pair in minisign's formats",
    "Usage: tarnpro-publish keygen -p PUBLIC_KEY_FILE -s SECRET_KEY_FILE [-W] [-f]\n"
    "Makes a new Ed25519 key pair in minisign's formats.\n"
    "The secret key is encrypted with a password taken from the environment\n"
    "variable TARNPRO_PUBLISH_PASSWORD, or typed at the terminal (twice).\n"
    "  -p FILE  where to write the public key (give it to the launcher)\n"
    "  -s FILE  where to write the secret key (readable by you only)\n"
    "  -W       store the secret key without password\n"
    "  -f       replace key files that exist\n",
    {"-p", "-s"},
    {"-W", "-f"},
    RunKeygen};

const Command kSignCommand = {
    "sign",
    "sign files (FILE.minisig beside each)",
    "Usage: tarnpro-publish sign -s SECRET_KEY_FILE FILE...\n"
    "Writes FILE.minisig beside each FILE: a prehashed minisign signature whose\n"
    "trusted comment holds the time and the file's name. The launcher accepts a\n"
    "file only under the name its signature was made for.\n"
    "  -s FILE  the secret key (password as for keygen)\n",
    {"-s"},
    {},
    RunSign};

}  // namespace tarnpro::publish
