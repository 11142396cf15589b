// What the buttons, the list and the picture do.
#pragma once

#include <string_view>

namespace eq::app {

class MainWindow;

enum class QueryDecision { StartWorker, AskForCaptcha, AskForNumber };

// The input check before a query, on the selected courier and the two field texts.
QueryDecision DecideQuery(std::string_view courier, std::string_view captchaCode,
                          std::string_view number);

void QueryCommand(MainWindow& window);
void PasteCommand(MainWindow& window);
void CaptchaCommand(MainWindow& window);

}  // namespace eq::app
