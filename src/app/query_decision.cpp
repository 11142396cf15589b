// The input check before a query; portable so that it is tested without a window.
#include <string_view>

#include "app/commands.h"
#include "query/query.h"

namespace eq::app {

QueryDecision DecideQuery(std::string_view courier, std::string_view captchaCode,
                          std::string_view number) {
  // Only the field the courier needs is tested; a field of spaces counts as filled.
  if (courier == query::kDomesticPostName) {
    return captchaCode.empty() ? QueryDecision::AskForCaptcha : QueryDecision::StartWorker;
  }
  return number.empty() ? QueryDecision::AskForNumber : QueryDecision::StartWorker;
}

}  // namespace eq::app
