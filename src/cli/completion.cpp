#include "cli/completion.h"

#include <vector>

#include "atlas/patterns.h"
#include "cli/options.h"

namespace zemtar {
namespace {

// Every spelling of each option of a command ("-d --dir"), --help first; with
// `valued`, only of the options that take a value.
std::string OptionWords(const CLI::App& app, bool valued = false) {
  std::string words;
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_positional() || (valued && option->get_expected_min() == 0)) continue;
    for (const std::string& name : option->get_lnames()) words += " --" + name;
    for (const std::string& name : option->get_snames()) words += " -" + name;
  }
  return words.empty() ? words : words.substr(1);
}

std::string CommandWords(const CLI::App& app) {
  std::string words;
  for (const CLI::App* sub : app.get_subcommands({})) words += (words.empty() ? "" : " ") + sub->get_name();
  return words;
}

// Bash words inside single quotes: the words above hold none.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// The cases of the script, one a command path ("", "index", "index build"): its
// commands, its options and those of them that take a value, the words that name a
// command, and the values an option takes.
struct Cases {
  std::string commands_of;
  std::string options_of;
  std::string is_command;
  std::string values_of;
};

// The values each option of `a` takes that takes one of a few, after any of its names.
std::string ValueCases(const CLI::App& a, const std::string& path) {
  std::string cases;
  for (const CLI::Option* option : a.get_options()) {
    const std::vector<std::string>* values = OfferedValues(option);
    if (values == nullptr) continue;
    std::string names;
    for (const std::string& name : option->get_lnames()) names += (names.empty() ? "" : "|") + Quoted(path + "|--" + name);
    for (const std::string& name : option->get_snames()) names += (names.empty() ? "" : "|") + Quoted(path + "|-" + name);
    std::string words;
    for (const std::string& value : *values) words += (words.empty() ? "" : " ") + value;
    cases += "    " + names + ") values=" + Quoted(words) + " ;;\n";
  }
  return cases;
}

// The cases of command `a` at `path` and of its commands, in turn.
void AddCases(const CLI::App& app, const CLI::App& a, const std::string& path, Cases& cases) {
  cases.values_of += ValueCases(a, path);
  // help takes the commands it tells of.
  cases.commands_of += "    " + Quoted(path) + ") commands=" + Quoted(CommandWords(path == "help" ? app : a)) + " ;;\n";
  cases.options_of += "    " + Quoted(path) + ") options=" + Quoted(OptionWords(a)) +
                      " valued=" + Quoted(" " + OptionWords(a, true) + " ") + " ;;\n";
  for (const CLI::App* sub : a.get_subcommands({})) {
    const std::string next = path.empty() ? sub->get_name() : path + " " + sub->get_name();
    cases.is_command += "      " + Quoted(next) + ") path=\"" + next + "\" ;;\n";
    AddCases(app, *sub, next, cases);
  }
}

// The script up to the values of the option before the word being completed.
std::string ScriptHead(const Cases& cases) {
  return "# bash completion for zemtar: its commands, their options, the values of those that take\n"
         "# one of a few, and find's patterns.\n"
         "# Written by `zemtar --bash-completion` from the program's own command line.\n"
         "_zemtar() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev='' path='' word i commands='' options='' valued='' values=''\n"
         "  # The command path: the words before the current one that name commands, in turn.\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    word=${COMP_WORDS[i]}\n"
         "    case \"${path:+$path }$word\" in\n" +
         cases.is_command +
         "    esac\n"
         "  done\n"
         "  case \"$path\" in\n" +
         cases.commands_of +
         "  esac\n"
         "  case \"$path\" in\n" +
         cases.options_of +
         "  esac\n"
         "  # The value of an option that takes one of a few: bash makes the '=' of\n"
         "  # --lang=de a word of its own, before the value or as the word being completed.\n"
         "  prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
         "  if [[ $cur == = ]]; then\n"
         "    cur=''\n"
         "  elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then\n"
         "    prev=${COMP_WORDS[COMP_CWORD - 2]}\n"
         "  fi\n"
         "  case \"$path|$prev\" in\n" +
         cases.values_of + "  esac\n";
}

// The rest of the script: the values, find's patterns, the options or the commands.
std::string ScriptTail(const std::string& patterns) {
  return "  if [[ -n $values ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$values\" -- \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  # find's pattern comes first after find and its options (and their values).\n"
         "  if [[ $path == find ]]; then\n"
         "    local given=0\n"
         "    for ((i = 2; i < COMP_CWORD; i++)); do\n"
         "      word=${COMP_WORDS[i]}\n"
         "      if [[ $valued == *\" $word \"* ]]; then\n"
         "        ((i++))\n"
         "        [[ ${COMP_WORDS[i]} == = ]] && ((i++))\n"
         "      elif [[ $word != -* ]]; then\n"
         "        given=1\n"
         "      fi\n"
         "    done\n"
         "    [[ $given == 0 ]] && commands=" +
         Quoted(patterns) +
         "\n"
         "  fi\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
         "  else\n"
         "    COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))\n"
         "  fi\n"
         "}\n"
         "complete -o default -F _zemtar zemtar\n";
}

}  // namespace

std::string BashCompletion(const CLI::App& app) {
  std::string patterns;
  for (const std::string& word : PatternWords()) patterns += (patterns.empty() ? "" : " ") + word;
  Cases cases;
  AddCases(app, app, "", cases);
  return ScriptHead(cases) + ScriptTail(patterns);
}

}  // namespace zemtar
