#include "cli/docs.h"

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"

namespace eq::cli {
namespace {

// The completions' name of a command's form: "query" for the one-shot form.
std::string FormName(const Command& command) {
  return IsSubcommand(command) ? std::string(command.name) : "query";
}

// The forms, each once: the one-shot form first (its commands share one form), then the
// subcommands.
std::vector<const Command*> Forms() {
  std::vector<const Command*> forms = {FindCommand("")};
  for (const Command& command : Commands()) {
    if (IsSubcommand(command)) forms.push_back(&command);
  }
  return forms;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// The option words a form's completions offer; "--" too where numbers follow, which may begin
// with a dash.
std::string FormOptions(const Command& command) {
  std::vector<std::string> words;
  for (const OptionFacts& option : OptionsOf(command)) {
    // As in the help: a subcommand that sends no query takes --host only for what it prints.
    if (option.name == "--host" && IsSubcommand(command) && command.host != HostUse::LooksUp) continue;
    words.emplace_back(option.name);
  }
  if (command.help.usage.find("NUMBER") != std::string_view::npos) words.emplace_back("--");
  return Joined(words);
}

std::string ValueOptionWords() {
  std::vector<std::string> words;
  for (const std::string_view name : ValueOptions()) words.emplace_back(name);
  return Joined(words);
}

// In single quotes for a shell.
std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string BashForms() {
  std::string lines;
  for (const Command* form : Forms()) {
    lines += "_express_query_form_" + FormName(*form) + "=\"" + FormOptions(*form) + "\"\n";
  }
  return lines;
}

std::string ZshForms() {
  std::string lines;
  for (const Command* form : Forms()) {
    std::string name = FormName(*form);
    name.resize(8, ' ');
    lines += "    " + name + Quoted(FormOptions(*form)) + "\n";
  }
  return lines;
}

// For _describe: "word:what it does", the colon in the words escaped.
std::string ZshSubcommands() {
  std::string lines;
  for (const Command& command : Commands()) {
    if (!IsSubcommand(command)) continue;
    std::string summary;
    for (const char c : command.help.summary) summary += c == ':' ? std::string("\\:") : std::string(1, c);
    lines += "    " + Quoted(std::string(command.name) + ":" + summary) + "\n";
  }
  return lines;
}

std::string FishSubcommands() {
  std::string lines;
  for (const Command& command : Commands()) {
    if (!IsSubcommand(command)) continue;
    lines += "complete -c express-query -k -n '__express_query_at query 0' -a " +
             std::string(command.name) + " -d " + Quoted(command.help.summary) + "\n";
  }
  return lines;
}

// One line for every option: the forms it goes with, a short name beside its long one.
std::string FishOptions() {
  const std::vector<const Command*> forms = Forms();
  std::vector<std::string_view> done;
  std::string lines;
  for (const Command* any : forms) {
    for (const OptionFacts& option : OptionsOf(*any)) {
      bool seen = false;
      for (const std::string_view name : done) seen = seen || name == option.name;
      if (seen || option.name.size() == 2) continue;  // "-h", "-j": beside "--help", "--jobs"
      done.push_back(option.name);
      std::vector<std::string> with;
      for (const Command* form : forms) {
        const std::string words = " " + FormOptions(*form) + " ";
        if (words.find(" " + std::string(option.name) + " ") != std::string::npos) {
          with.push_back(FormName(*form));
        }
      }
      std::string line = "complete -c express-query";
      if (option.name == "--db") {
        // Before the subcommand's word, any form's options may come.
        line += " -n 'not __express_query_in query; or test (count (__express_query_words)) -eq 1'";
      } else if (with.size() != forms.size()) {
        line += " -n '__express_query_in " + Joined(with) + "'";
      }
      const std::string_view longName = option.name.substr(2);
      for (const OptionFacts& other : OptionsOf(*any)) {
        if (other.name.size() == 2 && !longName.empty() && other.name[1] == longName[0] &&
            other.about == option.about) {
          line += " -s " + std::string(1, other.name[1]);
        }
      }
      line += " -l " + std::string(longName);
      if (option.name == "--db") {
        line += " -r -F";
      } else if (option.name == "--courier") {
        line += " -x -a '(__express_query_couriers)'";
      } else if (option.takesValue) {
        line += " -x";
      }
      lines += line + " -d " + Quoted(option.about) + "\n";
    }
  }
  return lines;
}

// roff of one usage line: the program, options and subcommands in bold, what the user fills in
// (COURIER, N/min) in italics, the brackets and bars as they are.
std::string RoffForm(std::string_view form) {
  std::string line = "\\fBexpress-query\\fR";
  std::string word;
  const auto flush = [&] {
    if (word.empty()) return;
    bool upper = false;
    for (const char c : word) upper = upper || std::isupper(static_cast<unsigned char>(c));
    std::string escaped;
    for (const char c : word) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    line += (upper ? "\\fI" : "\\fB") + escaped + "\\fR";
    word.clear();
  };
  line += " ";
  for (std::size_t i = 0; i < form.size(); ++i) {
    const char c = form[i];
    if (c == '[' || c == ']' || c == '|' || c == ' ') {
      flush();
      line += c;
    } else if (form.substr(i, 3) == "...") {
      flush();
      line += "\\&...";
      i += 2;
    } else {
      word += c;
    }
  }
  flush();
  return line;
}

}  // namespace

std::string ManSynopsis() {
  std::string text;
  const Command* last = nullptr;
  for (const Command& command : Commands()) {
    // The one-shot form's commands share one usage.
    if (last != nullptr && &last->help == &command.help) continue;
    if (last != nullptr) text += IsSubcommand(*last) == IsSubcommand(command) ? ".br\n" : ".PP\n";
    last = &command;
    std::string_view forms = command.help.usage;
    std::string pending;
    for (std::size_t start = 0; start < forms.size();) {
      const std::size_t end = forms.find('\n', start);
      const std::string_view form = forms.substr(start, end - start);
      start = end + 1;
      const std::size_t text_start = form.find_first_not_of(' ');
      if (text_start != 0) {
        // A line that goes on with the form above it.
        pending += " " + RoffForm(form.substr(text_start)).substr(std::string("\\fBexpress-query\\fR ").size());
        continue;
      }
      if (!pending.empty()) text += pending + "\n.br\n";
      pending = RoffForm(form);
    }
    text += pending + "\n";
  }
  return text;
}

Filled FillDocs(std::string_view text) {
  struct Mark {
    std::string_view name;
    std::string (*fill)();
  };
  const Mark marks[] = {
      {"subcommands", [] { return Joined(SubcommandWords()); }},
      {"value_options", ValueOptionWords},
      {"bash_forms", BashForms},
      {"zsh_forms", ZshForms},
      {"zsh_subcommands", ZshSubcommands},
      {"fish_subcommands", FishSubcommands},
      {"fish_options", FishOptions},
      {"man_synopsis", ManSynopsis},
  };
  Filled filled;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t open = text.find("{{", at);
    const std::size_t close = open == std::string_view::npos ? open : text.find("}}", open);
    if (close == std::string_view::npos) {
      filled.text += text.substr(at);
      break;
    }
    filled.text += text.substr(at, open - at);
    const std::string_view name = text.substr(open + 2, close - open - 2);
    bool known = false;
    for (const Mark& mark : marks) {
      if (mark.name != name) continue;
      std::string value = mark.fill();
      // A block of lines stands on a line of its own: its last line end is the mark's.
      if (!value.empty() && value.back() == '\n' && close + 2 < text.size() && text[close + 2] == '\n') {
        value.pop_back();
      }
      filled.text += value;
      known = true;
    }
    if (!known) {
      filled.text += text.substr(open, close + 2 - open);
      if (filled.unknown.empty()) filled.unknown = std::string(name);
    }
    at = close + 2;
  }
  return filled;
}

}  // namespace eq::cli
