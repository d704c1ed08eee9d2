// Decryption and unpacking of an Apple return's files against the outside
// tools on the same files, each in one run with its ratio ours / theirs
// (below 1: faster) and the peak memory of ours:
//   - decrypt_apple_file of a message of N MiB, compressed and not, against
//     `gpg --decrypt` of the same file;
//   - unpack_return_zip of a zip of many small members and of one with a
//     single ZIP64 member of G MiB, against `unzip -q` followed by
//     `sha256sum` of every file it wrote (ours hashes as it writes).
//
//   bench_apple_return_files [--decrypt-mb N] [--members N] [--zip64-mb G]
// (defaults 1,024, 100,000 and 2,048). Build without the sanitizers for
// numbers that mean something.
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_common.hpp"
#include "bench/sqlite_shell.hpp"
#include "providers/apple_warrant_download/decryption.hpp"
#include "providers/apple_warrant_download/unpack.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zarvo;
using zarvo::bench::die;
using zarvo::bench::seconds;

// Seals the test message and opens it in both timed decryptions, so all three must use this one
// value.
constexpr const char* kPassword = "bench pass phrase";

// Word-like text (compresses about as real exports do), or random bytes.
constexpr const char* kPlainPython = R"PY(
import os, random, sys
path, mib, kind = sys.argv[1], int(sys.argv[2]), sys.argv[3]
words = [("w%d" % i) * (1 + i % 5) for i in range(5000)]
rng = random.Random(7)
with open(path, "wb") as f:
    for _ in range(mib):
        if kind == "text":
            piece = " ".join(rng.choice(words) for _ in range(120000)).encode()[: 1 << 20]
            f.write(piece.ljust(1 << 20, b"."))
        else:
            f.write(os.urandom(1 << 20))
)PY";

// With "small" the count is a number of members: i = 2500 becomes "folder 2/file 2500.txt" with 21
// lines (1 + 2500 % 40). Otherwise it is the MiB written to one member, a random block rotated by
// i % 7 bytes. That member is streamed, so its size is not known when it is opened; force_zip64
// gives it the ZIP64 form whatever the count.
constexpr const char* kZipPython = R"PY(
import os, sys, zipfile
path, kind, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    if kind == "small":
        for i in range(count):
            z.writestr(f"folder {i // 1000}/file {i}.txt", (f"line {i} of a small export file\n" * (1 + i % 40)).encode())
    else:
        with z.open("large.bin", "w", force_zip64=True) as member:
            block = os.urandom(1 << 20)
            for i in range(count):
                member.write(block[i % 7:] + block[: i % 7])
)PY";

// Each call overwrites script.py in the work folder. A script that exits with an error ends the
// whole run, so callers can rely on their fixture being there.
void python(const fs::path& work, const char* script, const std::vector<std::string>& args) {
  const fs::path file = work / "script.py";
  // The unnamed stream is flushed and closed at the end of this statement, before python3 opens
  // the file.
  std::ofstream(file) << script;
  std::vector<std::string> argv = {"python3", file.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  zarvo::bench::run_or_die(argv);
}

// `compressed` picks both the plaintext and gpg's compression, so random bytes are only ever
// sealed uncompressed. Both sides write the same out.bin in turn, and each keeps the better of two
// runs.
void bench_decrypt(const fs::path& work, std::uint64_t mb, bool compressed) {
  const fs::path plain = work / "plain.bin", sealed = work / "sealed.gpg", out = work / "out.bin";
  const fs::path home = work / "gpg-home";
  fs::create_directories(home);
  // gpg warns about a home folder that other users can reach, so only the owner keeps access.
  fs::permissions(home, fs::perms::owner_all);
  python(work, kPlainPython, {plain.string(), std::to_string(mb), compressed ? "text" : "random"});
  // Common start of the encrypting and decrypting commands. Loopback mode takes the passphrase
  // from the command line instead of a prompt, and --yes lets a decryption overwrite the out.bin
  // left by the run before it.
  const std::vector<std::string> gpg = {
      "gpg",      "--homedir",    home.string(), "--batch", "--quiet", "--pinentry-mode",
      "loopback", "--passphrase", kPassword,     "--yes"};
  auto encrypt = gpg;
  // Algorithm 1 is ZIP (deflate) and 0 stores the data uncompressed.
  encrypt.insert(encrypt.end(), {"--symmetric", "--cipher-algo", "AES256", "--compress-algo", compressed ? "1" : "0",
                                 "--output", sealed.string(), plain.string()});
  zarvo::bench::run_or_die(encrypt);
  // Only the sealed file is needed from here on; this frees the plaintext's space before the
  // decrypted copy takes as much again.
  fs::remove(plain);
  // The child sends back its best time, while its peak memory covers both runs. A failed
  // decryption exits the child through must, and measure_in_child then ends the benchmark.
  const auto ours = zarvo::bench::measure_in_child([&] {
    double best = 1e30;
    for (int run = 0; run < 2; ++run)
      best = std::min(best,
                      seconds([&] { zarvo::bench::must(providers::decrypt_apple_file(sealed, out, kPassword, {})); }));
    return best;
  });
  auto decrypt = gpg;
  decrypt.insert(decrypt.end(), {"--output", out.string(), "--decrypt", sealed.string()});
  double theirs = 1e30;
  for (int run = 0; run < 2; ++run) theirs = std::min(theirs, zarvo::bench::must(zarvo::bench::time_program(decrypt)));
  // Stops an agent that gpg may have started for this home, which would otherwise outlive the
  // folder. The exit code is ignored because the times are already taken.
  zarvo::bench::run_program({"gpgconf", "--homedir", home.string(), "--kill", "all"});
  fmt::print("decrypt_apple_file of {} MiB, {}   ours {:7.3f} s ({} MiB)   gpg --decrypt {:7.3f} s   ratio {:.2f}\n",
             mb, compressed ? "compressed" : "not compressed", ours.seconds, ours.peak_mib, theirs,
             ours.seconds / theirs);
  fs::remove(sealed);
  fs::remove(out);
}

// `count` means members for "small" and MiB for "large", as kZipPython reads it; `what` only
// labels the printed line.
void bench_unpack(const fs::path& work, const std::string& kind, std::uint64_t count, const std::string& what) {
  const fs::path zip = work / "return.zip";
  python(work, kZipPython, {zip.string(), kind, std::to_string(count)});
  const fs::path ours_folder = work / "ours", theirs_folder = work / "theirs";
  const auto ours = zarvo::bench::measure_in_child([&] {
    double best = 1e30;
    for (int run = 0; run < 2; ++run) {
      // Clearing the first run's files stays outside the timed lambda, so deleting 100,000 members
      // does not count against ours.
      fs::remove_all(ours_folder);
      best = std::min(best, seconds([&] {
                        zarvo::bench::must(providers::unpack_return_zip(work, zip, ours_folder, std::nullopt, {}));
                      }));
    }
    return best;
  });
  double theirs = 1e30;
  // The member names contain spaces ("folder 0/file 0.txt"), so find and xargs pass them separated
  // by null bytes. The && keeps a failed unzip from being followed by hashing.
  const std::string reference =
      fmt::format("unzip -q '{}' -d '{}' && find '{}' -type f -print0 | xargs -0 sha256sum >/dev/null", zip.string(),
                  theirs_folder.string(), theirs_folder.string());
  for (int run = 0; run < 2; ++run) {
    // Without this, unzip would ask before overwriting the files of the first run. It is untimed,
    // as on our side.
    fs::remove_all(theirs_folder);
    theirs = std::min(theirs, zarvo::bench::must(zarvo::bench::time_program({"sh", "-c", reference})));
  }
  fmt::print("unpack_return_zip of {}   ours {:7.3f} s ({} MiB)   unzip -q + sha256sum {:7.3f} s   ratio {:.2f}\n",
             what, ours.seconds, ours.peak_mib, theirs, ours.seconds / theirs);
  fs::remove_all(ours_folder);
  fs::remove_all(theirs_folder);
  fs::remove(zip);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t decrypt_mb = 1024, members = 100000, zip64_mb = 2048;
  // Calling number() also consumes the value after the option; answering false makes read_options
  // print the usage and exit with 64.
  zarvo::bench::read_options(argc, argv, "bench_apple_return_files [--decrypt-mb N] [--members N] [--zip64-mb G]",
                             [&](const std::string& arg, auto number) {
                               if (arg == "--decrypt-mb")
                                 decrypt_mb = number();
                               else if (arg == "--members")
                                 members = number();
                               else if (arg == "--zip64-mb")
                                 zip64_mb = number();
                               else
                                 return false;
                               return true;
                             });
  // Made only after the options are read, so a mistyped command line leaves no folder behind. The
  // four benchmarks share it one after another, each removing its large files before the next
  // begins.
  const fs::path work = zarvo::bench::temp_folder("zarvo-bench-apple-files");
  bench_decrypt(work, decrypt_mb, true);
  bench_decrypt(work, decrypt_mb, false);
  bench_unpack(work, "small", members, fmt::format("{} small members", members));
  bench_unpack(work, "large", zip64_mb, fmt::format("one ZIP64 member of {} MiB", zip64_mb));
  zarvo::bench::print_peak_memory();
  fs::remove_all(work);
  return 0;
}
