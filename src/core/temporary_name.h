// The hidden names output files are written under before they get their
// own: ".NAME.XXXXXXXX.tmp" beside NAME, XXXXXXXX eight upper-case hex
// digits. A run killed while writing leaves files of that form, and only
// those, which the next run and `pack` recognise by it. Where the whole
// NAME would make the temporary's name too long for the file system, NAME
// is cut short in it.
//
// While a file is written its name is held by a placeholder naming the
// temporary: a link to it, or where a file system has no links a small file
// whose bytes are PlaceholderText(temporary).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace marivent {

// What the temporary's name adds to NAME: "." before it, ".XXXXXXXX.tmp" after.
constexpr std::size_t kTemporaryNameExtra = 14;
constexpr std::size_t kTemporaryDigits = 8;

// True when name has the form of a temporary.
bool IsLeftTemporary(std::string_view name);

// The name a temporary is written for (NAME), or the start of it when NAME
// was cut; name must have the form.
constexpr std::string_view TemporaryTarget(std::string_view name) {
  return name.substr(1, name.size() - kTemporaryNameExtra);
}

// True when temporary has the form and is written for name: its NAME is
// name, or name's start.
bool IsTemporaryFor(std::string_view temporary, std::string_view name);

// How many bytes of name a temporary's name keeps so that it is at most
// longest bytes long: all of them where they fit, else fewer, cut where no
// UTF-8 character is split. 0 when not even one character fits.
std::size_t TemporaryNameKeeps(std::string_view name, std::size_t longest);

// Writes the eight digits for value at digits (no terminating zero).
void WriteTemporaryDigits(char* digits, std::uint32_t value);

// The bytes of a placeholder file for temporary, and back: the temporary a
// placeholder file's bytes name, or empty when they are no placeholder's.
// The longest such text, for a reader's buffer.
constexpr std::string_view kPlaceholderHead = "marivent: being written as ";
constexpr std::size_t kLongestPlaceholderText = kPlaceholderHead.size() + 1024;
std::string PlaceholderText(std::string_view temporary);
std::string_view PlaceholderTemporary(std::string_view text);

}  // namespace marivent
