/*
 * Turns a full name into its sort form in steps. Tidying and capitalising come first because the
 * later matching is case-sensitive. Particles are then tied to the next word by a mark byte and
 * the suffix is cut off, so that the last blank left divides first names from surname. The marks
 * become blanks again at the end.
 */
#include "sort_name.h"

#include <array>

#include "dos/dos.h"

namespace user_lists {

namespace {

constexpr std::array<char, 4> kDelimiters = {' ', '\'', '-', kParticleMark};
constexpr std::string_view kCapitalPrefix = "Mc";

// The order of both tables decides the outcome.
constexpr std::array<std::string_view, 8> kParticles = {
    "St.", "De", "Del", "Della", "Di", "De La", "Van", "Running",
};
constexpr std::array<std::string_view, 14> kSuffixes = {
    " Jr", " Sr", " Iii", " Iv", " III", " IV", " (", " [", " {", " -", " @", " #", " /", " \\",
};

}  // namespace

char UpcaseChar(const dos::Dos& dos, char c) {
  return static_cast<char>(dos.UpperCase(static_cast<dos::u8>(c)));
}

void UpcaseString(const dos::Dos& dos, std::string& text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) text[i] = UpcaseChar(dos, text[i]);
}

void SqueezeSpaces(std::string& text) {
  std::string squeezed;
  squeezed.reserve(text.size());
  for (char c : text) {
    if (c == ' ' && (squeezed.empty() || squeezed.back() == ' ')) continue;
    squeezed += c;
  }
  // At most one blank can be left at the end, so one pop is enough.
  if (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
  text = std::move(squeezed);
}

void CapitalizeAfterDelimiters(const dos::Dos& dos, std::string& text) {
  for (char delimiter : kDelimiters) {
    // Comparing i + 1 keeps an empty text from wrapping below zero and a final delimiter from
    // reaching past the end.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] == delimiter) text[i + 1] = UpcaseChar(dos, text[i + 1]);
    }
  }
}

void CapitalizeAfterPrefix(const dos::Dos& dos, std::string& text, std::string_view prefix) {
  // An empty prefix would be found at the same place forever.
  if (prefix.empty()) return;
  for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at)) {
    at += prefix.size();
    if (at < text.size()) text[at] = UpcaseChar(dos, text[at]);
  }
}

void BindNameParticles(std::string& text) {
  for (std::string_view particle : kParticles) {
    // Only the first occurrence that is not followed by a blank ends the
    // search: the later ones are not looked at.
    for (std::size_t at = text.find(particle); at != std::string::npos;
         at = text.find(particle, at)) {
      at += particle.size();
      if (at >= text.size() || text[at] != ' ') break;
      text[at] = kParticleMark;
    }
  }
}

void RestoreParticleSpaces(std::string& text) {
  for (char& c : text) {
    if (c == kParticleMark) c = ' ';
  }
}

std::optional<std::string> SplitNameSuffix(const dos::Dos& dos, std::string& text) {
  for (std::string_view suffix : kSuffixes) {
    // The first table entry found wins, even if another suffix stands earlier in the text.
    std::size_t at = text.find(suffix);
    if (at == std::string::npos) continue;
    // A final "Jr" becomes "Jr."; a "Jr." has its period behind the match and gets no second one.
    if ((suffix == " Jr" || suffix == " Sr") && at + suffix.size() == text.size()) text += '.';
    if (suffix == " Iii" || suffix == " Iv") UpcaseString(dos, text, at);
    std::string rest = text.substr(at + 1);
    text.resize(at);
    return rest;
  }
  return std::nullopt;
}

std::string& MakeSortName(const dos::Dos& dos, std::string& name) {
  SqueezeSpaces(name);
  if (!name.empty()) name[0] = UpcaseChar(dos, name[0]);
  CapitalizeAfterDelimiters(dos, name);
  // Needs the raised word starts: "mcadam" is found only as "Mcadam", then becomes "McAdam".
  CapitalizeAfterPrefix(dos, name, kCapitalPrefix);
  if (name.find(',') != std::string::npos) return name;

  std::string work = name;
  BindNameParticles(work);
  std::optional<std::string> suffix = SplitNameSuffix(dos, work);
  // Marks are not blanks: "Tam Van Pilk" with its particle bound splits at index 3, giving "Van
  // Pilk" and "Tam".
  std::size_t last_blank = work.rfind(' ');
  if (last_blank == std::string::npos) {
    // One word. When a particle was joined to it or a suffix cut off, the
    // word keeps its particle and its suffix, in the order they came.
    if (work == name) return name;
    RestoreParticleSpaces(work);
    if (suffix) work += " " + *suffix;
    name = std::move(work);
    return name;
  }
  std::string sort_name = work.substr(last_blank + 1) + ", " + work.substr(0, last_blank);
  if (suffix) sort_name += " " + *suffix;
  // Follows the joining because binding ran before the split and may have left marks in the suffix
  // too.
  RestoreParticleSpaces(sort_name);
  name = std::move(sort_name);
  return name;
}

}  // namespace user_lists
