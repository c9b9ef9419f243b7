// The cost of one unlock attempt: CheckPassword reads the stored verifier and
// derives the key, as the password prompt does for every try.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "password/PasswordSetting.h"
#include "password/Verifier.h"

namespace {

constexpr std::string_view kPassword = "correct-horse-battery-staple";

void CheckStoredPassword(benchmark::State& state) {
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    benchmark::DoNotOptimize(CheckPassword(kPassword));
  }
}
// Single timed calls, so that bench/run.sh can take the best of them.
BENCHMARK(CheckStoredPassword)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  // The verifier goes to a throw-away settings directory, never the user's.
  std::string dir = (std::filesystem::temp_directory_path() / "veltrin-unlock-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  const bool stored = StorePassword(kPassword) && CheckPassword(kPassword);
  const auto decoded = verifier::Decode(ReadPasswordSetting().value_or(""));
  if (!stored || !decoded) {
    std::fprintf(stderr, "UnlockBenchmark: could not store and check a verifier in %s\n",
                 dir.c_str());
    std::filesystem::remove_all(dir);
    return 1;
  }
  // The comparison with openssl must use the same count and salt length.
  std::printf("verifier_iterations=%d\nverifier_salt_bytes=%zu\n", decoded->iterations,
              decoded->salt.size());
  std::fflush(stdout);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(dir);
  return 0;
}
