// Sort names: a full name written first name first ("tam van pilk jr")
// becomes last name, comma, first names, then any suffix ("Van Pilk, Tam
// Jr."). Blanks are tidied and word starts capitalised on the way; surname
// particles stay with the surname behind them and suffixes stay at the end.
//
// All matching (particles, suffixes, the Mc prefix, the comma test) is
// case-sensitive and runs on the text after capitalisation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dos {
class Dos;
}

namespace user_lists {

// Stands for the blank behind a surname particle while a name is converted.
inline constexpr char kParticleMark = '\xFF';

// Converts the name in place and returns it. A name that holds a comma is
// taken to be in sort form already and is only tidied and capitalised.
std::string& MakeSortName(const dos::Dos& dos, std::string& name);

// The steps of the conversion.

// The character upper-cased through the country case map.
char UpcaseChar(const dos::Dos& dos, char c);
// Upper-cases the text from index `from` to its end.
void UpcaseString(const dos::Dos& dos, std::string& text, std::size_t from = 0);
// Drops leading and trailing blanks and turns every run of blanks inside
// into one. Only the blank (20h) counts.
void SqueezeSpaces(std::string& text);
// Raises every character that follows a blank, an apostrophe, a hyphen or
// the byte FFh; the first character is not touched.
void CapitalizeAfterDelimiters(const dos::Dos& dos, std::string& text);
// Raises the character after every occurrence of the prefix, also inside
// a word.
void CapitalizeAfterPrefix(const dos::Dos& dos, std::string& text, std::string_view prefix);
// Replaces the blank after a surname particle by kParticleMark.
void BindNameParticles(std::string& text);
// Turns every kParticleMark back into a blank.
void RestoreParticleSpaces(std::string& text);
// Ends the text before the first suffix of the table found in it and
// returns the suffix with all that followed it (without its leading
// blank); nothing when no suffix occurs. A final Jr or Sr gets a period,
// and Iii or Iv upper-cases the text from there to the end.
std::optional<std::string> SplitNameSuffix(const dos::Dos& dos, std::string& text);

}  // namespace user_lists
