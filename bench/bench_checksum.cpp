// The two data checksums against the fastest plain pass over the same bytes: a vectorised sum of
// 64-bit words that reads every byte once and does nothing else. One buffer stays in L2, the
// others do not, so the ratios show both the compute cost and the cost at memory speed.
//
// Compare within one run, interleaved, e.g.
//   bench_checksum --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//                  --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "device/command_frame.h"
#include "update/region_checksum.h"

// The baseline gets the same AVX2 build as the checksums where the CPU has it, or it would not
// be the read limit of this CPU.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELTRO_AVX2_DISPATCH
#endif

namespace veltro {
namespace {

constexpr std::int64_t kInL2 = 256 << 10;
constexpr std::int64_t kDeviceMemory = 8 << 20;  // a whole device memory
constexpr std::int64_t kBeyondCaches = 64 << 20;

std::vector<std::uint8_t> RandomBytes(std::size_t length) {
    std::mt19937 random(42);
    std::vector<std::uint8_t> bytes(length);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

std::uint64_t SumOfWords(const std::uint8_t* data, std::size_t length) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i + 8 <= length; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, data + i, sizeof w);
        sum += w;
    }
    return sum;
}

#ifdef VELTRO_AVX2_DISPATCH
__attribute__((target("avx2"), flatten)) std::uint64_t SumOfWordsAvx2(const std::uint8_t* data,
                                                                       std::size_t length) {
    return SumOfWords(data, length);
}
#endif

std::uint64_t PlainRead(const std::uint8_t* data, std::size_t length) {
#ifdef VELTRO_AVX2_DISPATCH
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return SumOfWordsAvx2(data, length);
#endif
    return SumOfWords(data, length);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(256)->Arg(kInL2)->Arg(kDeviceMemory)->Arg(kBeyondCaches);
}

void BM_PlainRead(benchmark::State& state) {
    const auto data = RandomBytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(PlainRead(data.data(), data.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainRead)->Apply(Sizes);

void BM_ByteSum(benchmark::State& state) {
    const auto data = RandomBytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(ByteSum(data));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ByteSum)->Apply(Sizes);

// A region as the update writes it: data with a 3-byte tail, padded with 0xFF to whole windows,
// so the buffer is as long as the baseline's.
void BM_ScrambledSum(benchmark::State& state) {
    const auto length = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> region = RandomBytes(length - 3);
    PadTo256(region);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ScrambledSum(region.data(), region.size(), length - 3));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScrambledSum)->Apply(Sizes);

}  // namespace
}  // namespace veltro

BENCHMARK_MAIN();
