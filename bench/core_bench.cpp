// Throughput of the page-sized text operations beside the machine's own limits over the same
// bytes: a memchr pass that finds nothing, a memcpy into a buffer already in use, and a fresh copy
// (allocation included: the least that any operation returning a new text pays). The console
// shows bytes per second and the three limits in ns per byte; scripts/run-benchmarks turns them
// into each operation's time per byte and its multiple of each limit. Flat time per byte from
// 1 MB to 64 MB shows a linear pass.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "list/rows.h"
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

// Seconds per call of `f`: calls repeated until a round lasts a millisecond, best of five rounds,
// so the clock's own cost does not count for the small inputs.
template <typename F>
double SecondsPerCall(F&& f) {
  using Clock = std::chrono::steady_clock;
  double best = 1e30;
  for (int round = 0; round < 5; ++round) {
    std::size_t calls = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
      f();
      ++calls;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < 1e-3);
    best = std::min(best, elapsed / static_cast<double>(calls));
  }
  return best;
}

// Runs `op` on `input` and reports its speed beside memchr, memcpy and a fresh copy.
template <typename Op>
void Measure(benchmark::State& state, const std::string& input, Op op) {
  std::vector<char> buffer(input.size());
  const double memchrSeconds = SecondsPerCall([&] {
    benchmark::DoNotOptimize(std::memchr(input.data(), 0x01, input.size()));
  });
  const double memcpySeconds = SecondsPerCall([&] {
    std::memcpy(buffer.data(), input.data(), input.size());
    benchmark::ClobberMemory();
  });
  const double copySeconds = SecondsPerCall([&] {
    std::string copy(input);
    benchmark::DoNotOptimize(copy.data());
  });
  for (auto _ : state) benchmark::DoNotOptimize(op(input));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  const double nsPerByte = 1e9 / static_cast<double>(input.size());
  state.counters["memchr_ns_per_byte"] = memchrSeconds * nsPerByte;
  state.counters["memcpy_ns_per_byte"] = memcpySeconds * nsPerByte;
  state.counters["copy_ns_per_byte"] = copySeconds * nsPerByte;
}

void BM_Find(benchmark::State& state) {
  const std::string page = MakePage(static_cast<std::size_t>(state.range(0))) + "\xCA\xD5\xB2\xD8\xB1\xBE\xD5\xBE";
  Measure(state, page, [](const std::string& p) { return eq::text::Find(p, "\xCA\xD5\xB2\xD8\xB1\xBE\xD5\xBE"); });
}

void BM_ReplaceAll(benchmark::State& state) {
  const std::string page = MakePage(static_cast<std::size_t>(state.range(0)));
  Measure(state, page, [](const std::string& p) { return eq::text::ReplaceAll(p, "&middot;", ""); });
}

void BM_ReplaceAllAbsent(benchmark::State& state) {
  // A text that never occurs and whose first and last bytes seldom stand that far apart: the
  // scan and the copy alone, no work per match.
  const std::string page = MakePage(static_cast<std::size_t>(state.range(0)));
  Measure(state, page, [](const std::string& p) { return eq::text::ReplaceAll(p, "&nbsp;", " "); });
}

void BM_Extract(benchmark::State& state) {
  // A result page whose block is one long line: the heading and its colon at the start, the end
  // marker at the very end, so every step of the result case runs over the whole page.
  const std::string page = "<p><strong>\xB2\xE9\xD1\xAF\xBD\xE1\xB9\xFB\xC8\xE7\xCF\xC2\xCB\xF9\xCA\xBE"
                           "\xA3\xBA</strong></p>" +  // 查询结果如下所示：
                           MakePage(static_cast<std::size_t>(state.range(0))) +
                           "<p>\xCA\xD5\xB2\xD8\xB1\xBE\xD5\xBE</p>";  // 收藏本站
  Measure(state, page, [](const std::string& p) { return eq::query::Extract(p); });
}

void BM_ExtractUnknown(benchmark::State& state) {
  // No marker at all: every case is looked for over the whole page, which is then shown whole.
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
  BENCHMARK(name)->RangeMultiplier(4)->Range(kMin, kMax)->UseRealTime()->Unit(benchmark::kMicrosecond)

EQ_PAGE_BENCHMARK(BM_Find);
EQ_PAGE_BENCHMARK(BM_ReplaceAll);
EQ_PAGE_BENCHMARK(BM_ReplaceAllAbsent);
EQ_PAGE_BENCHMARK(BM_Extract);
EQ_PAGE_BENCHMARK(BM_ExtractUnknown);
EQ_PAGE_BENCHMARK(BM_UrlDecode);
EQ_PAGE_BENCHMARK(BM_ToPinyin);

}  // namespace

// The desktop list's find box: one keystroke's filter of 10,000 rows (their keys made once, when
// the rows came), the needle made from what was typed and every key looked through. A frame at
// 60 Hz is 16.7 ms.
void BM_FindBox10000Rows(benchmark::State& state) {
  static const char* const kCouriers[] = {"yuantong", "shentong", "zhongtong", "shunfeng", "yunda"};
  std::vector<std::string> keys;
  for (int i = 0; i < 10000; ++i) {
    eq::parcels::Parcel parcel;
    parcel.number = "YT" + std::to_string(1000000000 + i * 7919);
    parcel.title = "网购的第 " + std::to_string(i) + " 件东西";
    parcel.courier = kCouriers[i % 5];
    keys.push_back(eq::list::FindKey(parcel));
  }
  const std::string typed = state.range(0) == 0 ? "1234" : "申通";
  std::vector<int> visible;
  visible.reserve(keys.size());
  for (auto _ : state) {
    const std::string needle = eq::list::FindNeedle(typed);
    visible.clear();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (eq::list::Found(keys[i], needle)) visible.push_back(static_cast<int>(i));
    }
    benchmark::DoNotOptimize(visible.data());
  }
  state.counters["rows_found"] = static_cast<double>(visible.size());
}
BENCHMARK(BM_FindBox10000Rows)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
