// Formatting into a string, as the C runtime's sprintf does it: for the
// layer's console and text-file output (Printf, ErrPrintf, TextFile), the
// window kit's formatted output and the texts the programs build. The text
// has whatever length the format gives; nothing is cut.
#pragma once

#include <cstdarg>
#include <string>

namespace dos {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with the arguments of a caller's own variadic list; the list is
// read once (the caller ends it).
std::string FormatV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

}  // namespace dos
