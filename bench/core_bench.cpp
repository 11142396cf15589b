// Throughput of the page-sized text operations beside the machine's own limits: a memchr pass
// and a memcpy over the same bytes. Counters: bytes per second, and time per byte as a multiple
// of the memchr pass ("x_memchr") and of the memcpy ("x_memcpy"). Flat time per byte from 1 MB
// to 64 MB shows a linear pass.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "pinyin/pinyin.h"
#include "query/query.h"
#include "text/gbk_text.h"
#include "web/web.h"

namespace {

// A WAP-like page: ASCII markup with GBK status texts, the markers only at the very end, so
// every operation has to walk the whole text.
std::string MakePage(std::size_t size) {
  const std::string line =
      "<p>2013-01-30 10:00&middot;\xBF\xEC\xBC\xFE\xD2\xD1\xC7\xA9\xCA\xD5</p><br />";
  std::string page;
  page.reserve(size + line.size());
  while (page.size() < size) page += line;
  page.resize(size);
  return page;
}

// UTF-8 with some escapes, the way the site sends it.
std::string MakeEscapedUtf8(std::size_t size) {
  const std::string line = "<p>2013-01-30 10:00 %E5%BF%AB\xE9\x80\x92 ok</p>";
  std::string page;
  while (page.size() < size) page += line;
  page.resize(size);
  return page;
}

std::string MakeHanzi(std::size_t size) {
  std::string text;
  for (unsigned lead = 0xB0; text.size() < size; lead = lead == 0xF7 ? 0xB0 : lead + 1) {
    text.push_back(static_cast<char>(lead));
    text.push_back(static_cast<char>(0xA1 + text.size() % 90));
  }
  text.resize(size & ~std::size_t{1});
  return text;
}

template <typename F>
double SecondsPerCall(F&& f) {
  double best = 1e30;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Runs `op` on `input` and reports its speed beside memchr and memcpy over the same bytes.
template <typename Op>
void Measure(benchmark::State& state, const std::string& input, Op op) {
  std::vector<char> copy(input.size());
  const double memchrSeconds = SecondsPerCall([&] {
    benchmark::DoNotOptimize(std::memchr(input.data(), 0x01, input.size()));
  });
  const double memcpySeconds = SecondsPerCall([&] {
    std::memcpy(copy.data(), input.data(), input.size());
    benchmark::ClobberMemory();
  });
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(op(input));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
  }
  const double perCall = total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  state.counters["x_memchr"] = perCall / memchrSeconds;
  state.counters["x_memcpy"] = perCall / memcpySeconds;
  state.counters["ns_per_byte"] = perCall * 1e9 / static_cast<double>(input.size());
}

void BM_Find(benchmark::State& state) {
  const std::string page = MakePage(static_cast<std::size_t>(state.range(0))) + "\xCA\xD5\xB2\xD8\xB1\xBE\xD5\xBE";
  Measure(state, page, [](const std::string& p) { return eq::text::Find(p, "\xCA\xD5\xB2\xD8\xB1\xBE\xD5\xBE"); });
}

void BM_ReplaceAll(benchmark::State& state) {
  const std::string page = MakePage(static_cast<std::size_t>(state.range(0)));
  Measure(state, page, [](const std::string& p) { return eq::text::ReplaceAll(p, "&middot;", ""); });
}

void BM_Extract(benchmark::State& state) {
  // The heading without a result block: Extract looks for every marker it needs.
  const std::string page = MakePage(static_cast<std::size_t>(state.range(0)));
  Measure(state, page, [](const std::string& p) { return eq::query::Extract(p); });
}

void BM_UrlDecode(benchmark::State& state) {
  const std::string page = MakeEscapedUtf8(static_cast<std::size_t>(state.range(0)));
  Measure(state, page, [](const std::string& p) { return eq::web::UrlDecode(p); });
}

void BM_ToPinyin(benchmark::State& state) {
  const std::string text = MakeHanzi(static_cast<std::size_t>(state.range(0)));
  Measure(state, text, [](const std::string& t) { return eq::pinyin::ToPinyin(t); });
}

constexpr std::int64_t kMin = 1 << 10;
constexpr std::int64_t kMax = 64 << 20;

#define EQ_PAGE_BENCHMARK(name) \
  BENCHMARK(name)->RangeMultiplier(4)->Range(kMin, kMax)->UseManualTime()->Unit(benchmark::kMicrosecond)

EQ_PAGE_BENCHMARK(BM_Find);
EQ_PAGE_BENCHMARK(BM_ReplaceAll);
EQ_PAGE_BENCHMARK(BM_Extract);
EQ_PAGE_BENCHMARK(BM_UrlDecode);
EQ_PAGE_BENCHMARK(BM_ToPinyin);

}  // namespace

BENCHMARK_MAIN();
