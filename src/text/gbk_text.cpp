#include "text/gbk_text.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace eq::text {
namespace {

// Whether `pos` is a character boundary, given that `boundary` <= pos is one. A character always
// starts behind a byte below 0x80 (it ends a one-byte character or a double-byte one), so only
// the run of bytes at or above 0x80 right in front of `pos` matters: they pair up as lead and
// trail, and `pos` is a boundary when there is an even number of them. Only that run is read,
// so a search that moves `boundary` on behind each candidate reads each byte once at most.
bool IsBoundary(const unsigned char* data, std::size_t boundary, std::size_t pos) {
  std::size_t run = 0;
  while (pos - run > boundary && data[pos - run - 1] >= 0x80) ++run;
  return run % 2 == 0;
}

// The occurrences of one needle in one text, in order. Each call of Next resumes where the last
// one stopped, so ReplaceAll walks its text once however many matches it holds.
class Searcher {
 public:
  Searcher(std::string_view text, std::string_view needle)
      : data_(reinterpret_cast<const unsigned char*>(text.data())),
        needle_(needle),
        lastStart_(needle.empty() || needle.size() > text.size() ? 0 : text.size() - needle.size()),
        usable_(!needle.empty() && needle.size() <= text.size()) {
#if defined(__SSE2__)
    first_ = Broadcast(needle.empty() ? '\0' : needle.front());
    last_ = Broadcast(needle.empty() ? '\0' : needle.back());
#endif
  }

  // The first match at or after `from`, which counts as a character boundary and is never
  // below the position behind the previous match.
  std::size_t Next(std::size_t from) {
    if (!usable_ || from > lastStart_) return npos;
    boundary_ = from;
    if (from >= blockEnd_ || from - blockStart_ >= kBlock) {
      mask_ = 0;
      pos_ = from;
    } else {
      mask_ &= ~std::uint32_t{0} << (from - blockStart_);  // candidates in front of `from` go
    }
    for (;;) {
      for (; mask_ != 0; mask_ &= mask_ - 1) {
        const std::size_t candidate = blockStart_ + static_cast<std::size_t>(std::countr_zero(mask_));
        if (Matches(candidate)) {
          mask_ &= mask_ - 1;
          return candidate;
        }
      }
      if (pos_ > lastStart_) return npos;
#if defined(__SSE2__)
      if (lastStart_ - pos_ >= kBlock - 1) {
        LoadBlock();
        continue;
      }
#endif
      // Fewer than a block of starting positions left: one byte at a time through memchr.
      const void* hit = std::memchr(data_ + pos_, needle_.front(), lastStart_ - pos_ + 1);
      if (hit == nullptr) return npos;
      const std::size_t candidate = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - data_);
      pos_ = candidate + 1;
      blockEnd_ = pos_;
      if (Matches(candidate)) return candidate;
    }
  }

 private:
  static constexpr std::size_t kBlock = 32;

  // A candidate is a match when it starts a character and the whole needle is there.
  bool Matches(std::size_t candidate) {
    if (!IsBoundary(data_, boundary_, candidate)) {
      boundary_ = candidate + 1;  // the candidate was a trail byte
      return false;
    }
    boundary_ = candidate;
    return std::memcmp(data_ + candidate, needle_.data(), needle_.size()) == 0;
  }

#if defined(__SSE2__)
  // Through a 32-bit value: _mm_set1_epi8 goes through a byte store and a wider load that the
  // store cannot forward to, a stall paid on every search.
  static __m128i Broadcast(char byte) {
    return _mm_set1_epi32(static_cast<int>(static_cast<unsigned char>(byte) * 0x01010101u));
  }

  // The candidates among the next 32 starting positions: only those where both the first and
  // the last byte of the needle are in place, so the common bytes of a page seldom reach Matches.
  std::uint32_t HalfMask(std::size_t at) const {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data_ + at));
    const __m128i tail =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(data_ + at + needle_.size() - 1));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(head, first_), _mm_cmpeq_epi8(tail, last_))));
  }

  void LoadBlock() {
    blockStart_ = pos_;
    mask_ = HalfMask(pos_) | HalfMask(pos_ + 16) << 16;
    pos_ += kBlock;
    blockEnd_ = pos_;
  }

  __m128i first_;
  __m128i last_;
#endif

  const unsigned char* data_;
  std::string_view needle_;
  std::size_t lastStart_;
  bool usable_;
  std::size_t boundary_ = 0;
  std::size_t pos_ = 0;         // the next position not yet looked at
  std::size_t blockStart_ = 0;  // where the candidates of `mask_` count from
  std::size_t blockEnd_ = 0;
  std::uint32_t mask_ = 0;
};

}  // namespace

std::size_t Find(std::string_view text, std::string_view needle, std::size_t from) {
  if (from > text.size()) return npos;
  return Searcher(text, needle).Next(from);
}

std::string ReplaceAll(std::string_view text, std::string_view oldText, std::string_view newText) {
  std::string result;
  result.reserve(text.size());
  Searcher searcher(text, oldText);
  std::size_t copied = 0;
  for (std::size_t match = searcher.Next(0); match != npos;
       match = searcher.Next(match + oldText.size())) {
    result.append(text.data() + copied, match - copied);
    result.append(newText);
    copied = match + oldText.size();
  }
  result.append(text.data() + copied, text.size() - copied);
  return result;
}

std::string_view FirstLine(std::string_view text) {
  const std::size_t end = Find(text, "\r\n");
  return end == npos ? text : text.substr(0, end);
}

std::string ToHalfWidth(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = CharLength(text, pos);
    const auto lead = static_cast<unsigned char>(text[pos]);
    const auto trail = length == 2 ? static_cast<unsigned char>(text[pos + 1]) : 0;
    if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
      result.push_back(static_cast<char>(trail - 0x80));
    } else {
      result.append(text.data() + pos, length);
    }
    pos += length;
  }
  return result;
}

std::string LowerAscii(std::string_view text) {
  std::string lowered(text);
  for (std::size_t pos = 0; pos < lowered.size(); pos += CharLength(lowered, pos)) {
    lowered[pos] = LowerAscii(lowered[pos]);  // a lead byte is no letter
  }
  return lowered;
}

std::string PercentEncode(std::string_view bytes, bool (*keep)(unsigned char)) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (keep(byte)) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

}  // namespace eq::text
