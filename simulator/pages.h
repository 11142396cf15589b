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

// True for the 26 courier codes the site knows.
bool IsKnownCourier(std::string_view code);

}  // namespace sim
