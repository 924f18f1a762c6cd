// zemtar: the atlas of prime pages. Page p holds the numbers from p * 4,500,000 on
// in zemtar0's geometry; this program builds, checks, counts, searches, indexes,
// exports and explores them.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/completion.h"
#include "cli/options.h"
#include "cli/suggest.h"
#include "page/model.h"

#ifndef ZEMTAR_VERSION
#define ZEMTAR_VERSION "0.0.0"
#endif

namespace zemtar {
namespace {

// A word in the place of a command that is none: named, with the command it was
// most likely meant to be. False when it is one of parent's commands.
bool UnknownCommand(const CLI::App& parent, const char* word, const char* prefix) {
  std::vector<std::string> names;
  for (const CLI::App* sub : parent.get_subcommands({})) {
    if (sub->get_name() == word) return false;
    names.push_back(sub->get_name());
  }
  const std::string near = DidYouMean(word, names);
  std::fprintf(stderr, "%s: unknown command '%s'%s\n", prefix, word, near.empty() ? " (try --help)" : near.c_str());
  return true;
}

// Whether the command word, or index's, is none (and named on standard error).
bool UnknownCommands(const CLI::App& app, int argc, char** argv) {
  if (argc <= 1 || argv[1][0] == '-') return false;
  if (UnknownCommand(app, argv[1], "zemtar")) return true;
  return std::strcmp(argv[1], "index") == 0 && argc > 2 && argv[2][0] != '-' &&
         UnknownCommand(*app.get_subcommand("index"), argv[2], "zemtar index");
}

// The command the parse got to: the last of the commands named so far.
const CLI::App& CommandReached(const CLI::App& app) {
  const CLI::App* at = &app;
  for (std::vector<CLI::App*> named = at->get_subcommands(); !named.empty(); named = at->get_subcommands()) at = named.front();
  return *at;
}

// "NAME: REST" of one of CLI11's messages: NAME, and REST in *rest.
std::string NamePart(const std::string& text, std::string* rest) {
  const std::size_t colon = text.find(": ");
  if (colon == std::string::npos) return "";
  *rest = text.substr(colon + 2);
  return text.substr(0, colon);
}

// CLI11's words for a usage error, said in ours: what is wrong, then the command's usage.
std::string UsageErrorText(const CLI::ParseError& e, const CLI::App& command) {
  const std::string what = e.what();
  std::string said = what;
  std::string rest;
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
    if (what.find("subcommand") != std::string::npos) {
      std::string names;
      for (const CLI::App* sub : command.get_subcommands({})) names += (names.empty() ? "" : ", ") + sub->get_name();
      said = "give a command: " + names;
    }
  } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
    const std::string name = NamePart(what, &rest);
    unsigned long most = 0;
    unsigned long given = 0;
    if (std::sscanf(rest.c_str(), "At Most %lu required but received %lu", &most, &given) == 2) {
      // An option of one value given more than once: which one was meant is unknown.
      if (most == 1 && name.starts_with("-")) {
        said = name + ": given " + std::to_string(given) + " times; give it once";
      } else {
        said = name + ": at most " + std::to_string(most) + (most == 1 ? " word" : " words") + ", not " + std::to_string(given);
      }
    } else if (std::sscanf(rest.c_str(), "At least %lu required but received %lu", &most, &given) == 2) {
      said = name + ": at least " + std::to_string(most) + (most == 1 ? " word" : " words") + ", not " + std::to_string(given);
    } else if (!name.empty()) {
      said = name + ": not the number of words it takes";
    }
  } else if (dynamic_cast<const CLI::ExcludesError*>(&e) != nullptr) {
    const std::size_t at = what.find(" excludes ");
    if (at != std::string::npos) said = what.substr(0, at) + " and " + what.substr(at + 10) + " cannot be given together";
  } else if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    // CLI11 names the words left over last first.
    std::vector<std::string> options;
    std::vector<std::string> words;
    const std::size_t colon = what.find(": ");
    std::istringstream in(colon == std::string::npos ? "" : what.substr(colon + 2));
    for (std::string word; in >> word;) {
      std::vector<std::string>& list = word[0] == '-' ? options : words;
      list.insert(list.begin(), "'" + word + "'");
    }
    const auto joined = [](const std::vector<std::string>& list) {
      std::string text;
      for (const std::string& word : list) text += " " + word;
      return text;
    };
    said = !options.empty() ? "unknown option" + std::string(options.size() > 1 ? "s" : "") + joined(options)
                            : "more words than the command takes:" + joined(words);
  }
  return said + "; usage: " + UsageOf(command);
}

// Parses the command line: nothing to do yet, or the exit status of a help, the
// version or a usage error.
std::optional<int> Parse(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Before any command, an option that is not --help or --version is named, not
    // taken for a missing command.
    if (argc > 1 && argv[1][0] == '-' && app.get_subcommands().empty()) {
      std::fprintf(stderr, "zemtar: unknown option '%s' (try --help)\n", argv[1]);
      return kExitUsage;
    }
    std::fprintf(stderr, "zemtar: %s (try --help)\n", UsageErrorText(e, CommandReached(app)).c_str());
    return kExitUsage;
  }
  return std::nullopt;
}

int Main(int argc, char** argv) {
  CLI::App app{
      "zemtar: the atlas of prime pages. Page p holds the numbers p*4,500,000 to p*4,500,000+4,499,999\n"
      "in zemtar0's 640 x 480 geometry (pages 0 to " +
          std::to_string(kLastPage) + "; the last ends at 2^64-1).",
      "zemtar"};
  // Set first: each command takes its parent's.
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_help_flag("-h,--help", "this help");
  app.set_version_flag("--version", std::string("zemtar ") + ZEMTAR_VERSION, "the program's name and version");
  app.require_subcommand(1);
  app.fallthrough(false);

  std::vector<Command> commands;
  AddPageCommands(app, commands);
  AddFindCommand(app, commands);
  AddIndexCommands(app, commands);
  AddCountCommands(app, commands);
  AddRecordsCommands(app, commands);
  AddWhereCommand(app, commands);
  AddPiCommand(app, commands);
  AddExploreCommand(app, commands);
  AddServeCommand(app, commands);
  // `zemtar help CMD ...` is `zemtar CMD ... --help`, `zemtar help` is `zemtar --help`;
  // the command is only here to be listed.
  app.add_subcommand("help", "the help of a command: zemtar help find is zemtar find --help");
  std::vector<char*> words(argv, argv + argc);
  static char help_flag[] = "--help";
  if (argc > 1 && std::strcmp(argv[1], "help") == 0) {
    words.erase(words.begin() + 1);
    words.push_back(help_flag);
    argc = static_cast<int>(words.size());
    argv = words.data();
  }
  bool time = false;
  for (const Command& command : commands) {
    if (command.app->get_name() != "explore" && command.app->get_name() != "serve") AddTime(command.app, time);
  }
  // The build writes the bash completion from the command line as it stands.
  if (argc == 2 && std::strcmp(argv[1], "--bash-completion") == 0) {
    std::fputs(BashCompletion(app).c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : kExitFailure;
  }
  if (UnknownCommands(app, argc, argv)) return kExitUsage;
  if (const std::optional<int> status = Parse(app, argc, argv)) return *status;

  SecondsTaken seconds(time);
  try {
    for (const Command& command : commands) {
      if (command.app->parsed()) return command.run();
    }
  } catch (const UsageError& e) {
    seconds.Cancel();
    std::fprintf(stderr, "zemtar: %s (try --help)\n", e.what());
    return kExitUsage;
  }
  return kExitUsage;
}

}  // namespace
}  // namespace zemtar

int main(int argc, char** argv) { return zemtar::Main(argc, argv); }
