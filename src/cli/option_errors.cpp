/*
 * Turns a failed parse into a message for the user, in two stages. While the parser runs, the
 * validators attached by the Check functions test each value, and on a bad one store the option's
 * name and message in refused. Afterwards ExplainParseError takes up that stored refusal, or finds
 * the fault from the type of the error and the state of the options. The variable refused is
 * shared by all checks, so a later refusal replaces an earlier one.
 */
#include "cli/option_errors.h"

#include <cctype>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace marivent::cli {
namespace {

// The refusal of the last check that failed: the parser carries only the
// text a check returns, and a check's words are for no user.
std::optional<ParseFailure> refused;

// CLI11 takes an empty string from a validator as success, so the word returned only has to be
// non-empty to make the parse fail. The command is left empty, as ExplainParseError fills in its
// own.
std::string Refuse(const CLI::Option* option, Message message) {
  refused = ParseFailure{option->get_name(), std::move(message), ""};
  return "refused";
}

bool AllDigits(const std::string& value) {
  // The search alone would accept an empty value, since it finds no wrong character there. Signs
  // and spaces are refused too.
  return !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
}

// value in digits as a number, if it fits 64 bits.
std::optional<std::uint64_t> Number(const std::string& value) {
  if (!AllDigits(value)) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : value) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic wraps silently. At the last digit of
    // 18446744073709551615, n is 1844674407370955161, which equals the limit and passes; a last
    // digit of 6 lowers the limit by one and the number is refused.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words) joined += (joined.empty() ? "" : ", ") + word;
  return joined;
}

// The option that word names in command ("--jobs", "-j", "-j4", "--jobs=4";
// for a run of short flags, "-qj", the last).
const CLI::Option* OptionOfWord(const CLI::App& command, const std::string& word) {
  if (word.size() < 2 || word[0] != '-') return nullptr;
  // "--jobs=4" is cut to "--jobs"; without a '=' the whole word is kept.
  std::string name = word.substr(0, word.find('='));
  if (!name.starts_with("--")) name = std::string("-") + name.back();
  return command.get_option_no_throw(name);
}

const CLI::Option* FirstOption(const CLI::App& command,
                               const std::function<bool(const CLI::Option&)>& wanted) {
  for (const CLI::Option* option : command.get_options()) {
    if (wanted(*option)) return option;
  }
  return nullptr;
}

}  // namespace

// Both bounds are allowed values. A number too long for 64 bits fails in Number and gets the same
// message as one out of range.
void CheckRange(CLI::Option* option, std::uint64_t low, std::uint64_t high) {
  option->check(CLI::Validator(
      [option, low, high](std::string& value) {
        const std::optional<std::uint64_t> n = Number(value);
        if (n && *n >= low && *n <= high) return std::string();
        return Refuse(option, {MessageId::kValueNotInRange,
                               {value, std::to_string(low), std::to_string(high)}});
      },
      ""));
}

void CheckChoice(CLI::Option* option, std::vector<std::string> choices) {
  option->check(CLI::Validator(
      [option, choices = std::move(choices)](std::string& value) {
        for (const std::string& choice : choices) {
          if (value == choice) return std::string();
        }
        return Refuse(option, {MessageId::kValueNotAChoice, {value, Joined(choices)}});
      },
      ""));
}

// Number serves only as a test here; the text stays as it is and the parser converts it
// afterwards.
void CheckCount(CLI::Option* option) {
  option->check(CLI::Validator(
      [option](std::string& value) {
        if (Number(value)) return std::string();
        return Refuse(option, {MessageId::kValueNotACount, {value}});
      },
      ""));
}

void CheckSize(CLI::Option* option) {
  // A transform: the parser gives a check's value on unchanged, and "1K" is no number.
  option->transform(CLI::Validator(
      [option](std::string& value) {
        static constexpr std::string_view kSuffixes = "KMGT";
        // A copy is cut up, so that a refusal quotes the value as it was typed.
        std::string digits = value;
        unsigned shift = 0;
        if (!digits.empty()) {
          // The cast to unsigned char is needed because toupper is undefined for negative values
          // other than EOF. Lower-case suffixes are accepted through it.
          const std::size_t suffix = kSuffixes.find(
              static_cast<char>(std::toupper(static_cast<unsigned char>(digits.back()))));
          if (suffix != std::string_view::npos) {
            // The place in "KMGT" gives the power of 1024: K at 0 shifts by 10 bits, T at 3 by 40.
            shift = 10 * static_cast<unsigned>(suffix + 1);
            digits.pop_back();
          }
        }
        const std::optional<std::uint64_t> n = Number(digits);
        // Shifting the maximum right shows whether n still fits after the shift left: with K, n
        // may be at most 2^54 - 1. A bare "K" leaves no digits, which Number refuses.
        if (!n || (shift != 0 && *n > (UINT64_MAX >> shift))) {
          return Refuse(option, {MessageId::kValueNotASize, {value}});
        }
        // "2K" becomes "2048", plain digits that the parser can convert.
        value = std::to_string(*n << shift);
        return std::string();
      },
      ""));
}

ParseFailure ExplainParseError(const CLI::App& app, const CLI::ParseError& error,
                               const std::vector<std::string>& arguments) {
  // Without arguments this gives the subcommands that were parsed; if there are none, the app
  // itself is examined as the command.
  const auto chosen = app.get_subcommands();
  const CLI::App& command = chosen.empty() ? app : *chosen.front();
  ParseFailure failure;
  failure.command = &command == &app ? app.get_name() : app.get_name() + " " + command.get_name();
  auto said = [&](std::string subject, Message message) {
    failure.subject = std::move(subject);
    failure.message = std::move(message);
    return failure;
  };

  // The type is tested as well as refused, since refused keeps its value after the parse that set
  // it.
  if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr && refused) {
    return said(refused->subject, refused->message);
  }
  // Words the command took for none of its options or arguments, whatever
  // else is missing: an unknown option, or a word too many.
  std::vector<std::string> left = command.remaining();
  // Words may have been left with the app instead of the subcommand.
  if (left.empty()) left = app.remaining();
  if (!left.empty() && (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr ||
                        dynamic_cast<const CLI::RequiredError*>(&error) != nullptr)) {
    const std::string& word = left.front();
    // A lone "-" is reported as an argument, not as an option.
    const bool option = word.size() > 1 && word[0] == '-';
    return said(word, option ? MessageId::kUnknownOption : MessageId::kUnexpectedArgument);
  }
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    if (&command == &app) {
      std::vector<std::string> names;
      // The filter that accepts everything is needed to list all subcommands; the call without one
      // gives only those parsed.
      for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        names.push_back(sub->get_name());
      return said("", {MessageId::kCommandRequired, {Joined(names)}});
    }
    if (const CLI::Option* missing = FirstOption(command, [](const CLI::Option& option) {
          return option.get_required() && option.count() == 0;
        })) {
      return said("",
                  {MessageId::kArgumentRequired,
                   {missing->get_positional() ? missing->get_name(true) : missing->get_name()}});
    }
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    // Given more often than it may be, or the last word, an option whose value is missing.
    if (const CLI::Option* repeated = FirstOption(command, [](const CLI::Option& option) {
          // The first test keeps flags, which expect no items, out of the comparison. An option
          // that takes one value and was given twice has 2 results against 1.
          return option.get_items_expected_max() > 0 &&
                 option.results().size() >
                     static_cast<std::size_t>(option.get_items_expected_max());
        })) {
      return said(repeated->get_name(), MessageId::kGivenMoreThanOnce);
    }
    if (!arguments.empty()) {
      if (const CLI::Option* option = OptionOfWord(command, arguments.back())) {
        return said(option->get_name(), MessageId::kValueRequired);
      }
    }
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
    for (const CLI::Option* option : command.get_options()) {
      if (option->count() == 0) continue;
      for (const CLI::Option* other : option->get_excludes()) {
        // Both options of the pair must have been given; the first such pair found is named.
        if (other->count() > 0) {
          return said("", {MessageId::kOptionsExclude, {option->get_name(), other->get_name()}});
        }
      }
    }
  }
  if (dynamic_cast<const CLI::RequiresError*>(&error) != nullptr) {
    for (const CLI::Option* option : command.get_options()) {
      if (option->count() == 0) continue;
      for (const CLI::Option* needed : option->get_needs()) {
        // For pack, --allow-resize without --like ends here and names these two options.
        if (needed->count() == 0) {
          return said("", {MessageId::kOptionNeeds, {option->get_name(), needed->get_name()}});
        }
      }
    }
  }
  // A value a check of ours did not see (a flag given a value, say): the
  // words are named, as the parser left them.
  if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
    for (const CLI::Option* option : command.get_options()) {
      if (option->count() > 0 && option->get_items_expected_max() == 0 &&
          !option->results().empty()) {
        return said(option->get_name(), MessageId::kTakesNoValue);
      }
    }
  }
  // Reached when no case above could name a fault.
  return said("", MessageId::kCommandLineNotUnderstood);
}

}  // namespace marivent::cli
