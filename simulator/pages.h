// The tracking site's WAP pages, in UTF-8 with CR LF line ends.
#pragma once

#include <string>
#include <string_view>

namespace sim {

// kCompact leaves out the site's head and footer lines, for faults that need a small page.
enum class Layout { kFull, kCompact };

// The page the site gives for a tracking number of a valid query: a tracking result for the
// sample numbers, the wrong-number page for "123", a changed layout for "CHANGED", the
// bad-input page for the empty number and the no-record page for everything else.
std::string PageForNumber(std::string_view number, Layout layout = Layout::kFull);

std::string BadInputPage(Layout layout = Layout::kFull);
std::string NoRecordPage(Layout layout = Layout::kFull);
std::string WrongNumberPage(Layout layout = Layout::kFull);
std::string BlockedPage(Layout layout = Layout::kFull);
std::string WrongCaptchaPage(Layout layout = Layout::kFull);
std::string ChangedLayoutPage(Layout layout = Layout::kFull);

// The parcels of one courier each: a number of this table has its record under its courier only
// (the page of the sample number it names) and none under every other. Numbers of real shapes,
// so that a search among a number's candidates can be tested: the owner is the first candidate
// of one, the second or third of others, and behind the third of the last.
struct OneCourierParcel {
  std::string_view number;
  std::string_view courier;  // the one courier code with a record
  std::string_view sample;   // the sample number whose page it shows
};
extern const OneCourierParcel kOneCourierParcels[4];

// The page for `number` asked under `courier`: the one-courier rule above, else PageForNumber.
std::string PageForNumberOf(std::string_view courier, std::string_view number,
                            Layout layout = Layout::kFull);

// True for the 26 courier codes the site knows.
bool IsKnownCourier(std::string_view code);

}  // namespace sim
