// The tracking site's WAP pages, in UTF-8 with CR LF line ends.
#pragma once

#include <string>
#include <string_view>

namespace sim {

// The page the site gives for a tracking number of a valid query: a tracking result for the
// sample numbers, the wrong-number page for "123", a changed layout for "CHANGED", the
// bad-input page for the empty number and the no-record page for everything else.
std::string PageForNumber(std::string_view number);

std::string BadInputPage();
std::string NoRecordPage();
std::string WrongNumberPage();
std::string BlockedPage();
std::string WrongCaptchaPage();
std::string ChangedLayoutPage();

// True for the 26 courier codes the site knows.
bool IsKnownCourier(std::string_view code);

}  // namespace sim
