/*
 * Turns a help source text into the bytes of an indexed help file. Build reads the source line by
 * line: directives beginning with @ set the title, open topics and break pages, while other lines
 * are checked against the help window's limits and added to the last topic's text.
 * Cross-references are gathered on the way and looked up once all topics are known. Errors are
 * collected rather than ending the run, and output is put together only when there are none: a
 * title line, the index records, then the topics' texts in the same order.
 */
#include "helpbuild.h"

#include <cctype>
#include <cstdint>
#include <set>

#include "dos/ascii.h"
#include "window/help_file.h"

namespace helpbuild {

namespace {

using window::HelpIndexRecord;

// These limits come from the window headers, but the error messages in Build spell the numbers out
// (62, 17, 30, 29, 74, 77), so a change there needs the messages changed too.
constexpr int kWindowColumns = window::kHelpTextColumns;
constexpr int kPageRows = window::kHelpTextRows;
constexpr std::size_t kMaxRefs = window::kHelpMaxReferences;
constexpr std::size_t kMaxName = HelpIndexRecord::kNameWidth - 1;
// The reader takes a line in pieces of 79 bytes, its CR LF included: a
// longer line would show as two.
constexpr std::size_t kMaxLineBytes = window::kHelpPieceSize - 2;
// The first line, "*I " and the title with its CR LF, is one piece too.
constexpr std::size_t kMaxTitle = window::kHelpPieceSize - 5;

struct Topic {
  unsigned number = 0;
  std::string name;
  std::string text;  // its lines, pages and end marker, CR LF line ends
};

std::string Trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

void Append(std::string& out, const HelpIndexRecord& record) {
  out.append(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
}

}  // namespace

BuildResult Build(const std::string& source) {
  BuildResult result;
  auto error = [&](int line, const std::string& text) {
    result.errors.push_back("line " + std::to_string(line) + ": " + text);
  };

  std::string title;
  std::vector<Topic> topics;
  struct PendingRef {
    int line;
    std::string name;
  };
  // Kept with their lines until the whole source is read, so a reference may name a topic that
  // comes later.
  std::vector<PendingRef> refs_used;
  // Both counts belong to the current page and start again at each accepted @topic and @page.
  int page_rows = 0;
  std::size_t page_refs = 0;

  std::size_t pos = 0;
  int line_no = 0;
  while (pos < source.size()) {
    std::size_t end = source.find('\n', pos);
    if (end == std::string::npos) end = source.size();
    std::string line = source.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    // Dropping the CR here lets LF and CR LF sources give the same text; the CR LF is put back
    // when the line is stored.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();

    if (StartsWith(line, "@topic")) {
      std::string rest = Trim(line.substr(6));
      std::size_t digits = 0;
      while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits])))
        ++digits;
      // The digit count is tested before std::stoul runs, so the number can't be too large for it
      // to convert: 70000 gets that far and is refused by the 0xFFFF test, 123456 is not converted
      // at all.
      if (digits == 0 || digits > 5 || std::stoul(rest.substr(0, digits)) > 0xFFFF ||
          (digits < rest.size() && rest[digits] != ' ' && rest[digits] != '\t')) {
        error(line_no, "@topic needs a category number from 0 to 65535");
        continue;
      }
      Topic t;
      t.number = static_cast<unsigned>(std::stoul(rest.substr(0, digits)));
      t.name = Trim(rest.substr(digits));
      if (t.name.size() > kMaxName) error(line_no, "topic name longer than 29 characters");
      if (t.number == 0 && t.name.empty()) error(line_no, "topic 0 needs a name");
      // Added even when its name was refused, so that the lines below it don't bring errors about
      // text before the first topic.
      topics.push_back(t);
      page_rows = 0;
      page_refs = 0;
      continue;
    }
    if (line == "@page") {
      if (topics.empty()) {
        error(line_no, "@page before the first @topic");
        continue;
      }
      topics.back().text += std::string("*") + window::kPageMarker + "\r\n";
      page_rows = 0;
      page_refs = 0;
      continue;
    }
    if (StartsWith(line, "@title")) {
      if (!topics.empty()) error(line_no, "@title after the first @topic");
      title = Trim(line.substr(6));
      if (title.size() > kMaxTitle) error(line_no, "title longer than 74 characters");
      continue;
    }
    // A doubled @ gives a text line that begins with one: "@@page" is stored as "@page". This has
    // to come before the test for a single @, which would refuse it.
    if (StartsWith(line, "@@")) {
      line = line.substr(1);
    } else if (StartsWith(line, "@")) {
      error(line_no, "unknown directive");
      continue;
    }
    if (topics.empty()) {
      if (!line.empty()) error(line_no, "text before the first @topic");
      continue;
    }
    if (window::IsHelpMarker(line, window::kPageMarker) ||
        window::IsHelpMarker(line, window::kEndMarker) ||
        window::IsHelpMarker(line, window::kIndexMarker))
      error(line_no, "a line beginning with *P, *E or *I would be read as a marker");

    // Width as shown (the column the window's teletype output reaches: a
    // tab goes on to the next multiple of 8 and wraps the line when that
    // lies at the edge or beyond, a backspace goes back one), and the
    // references of the line, whose places the reader counts in characters.
    int column = 0;
    bool wider = false;
    bool moved = false;  // a tab or backspace so far on the line
    bool open = false;
    std::string name;
    auto show = [&](char c) {
      if (c == '\t') {
        moved = true;
        column = (column / 8 + 1) * 8;
        if (column >= kWindowColumns) wider = true;
      } else if (c == '\b') {
        moved = true;
        if (column > 0) --column;
      } else if (++column > kWindowColumns) {
        wider = true;
      }
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
      // The doubled mark is tested first and stands for one literal mark, even inside a reference.
      // With M as the mark, "MaMMbM" is therefore one reference named "aMb", not two side by side.
      if (line[i] == window::kReferenceMark && i + 1 < line.size() &&
          line[i + 1] == window::kReferenceMark) {
        show(window::kReferenceMark);
        if (open) name += window::kReferenceMark;
        ++i;
      } else if (line[i] == window::kReferenceMark) {
        if (open) {
          refs_used.push_back(PendingRef{line_no, name});
          ++page_refs;
        } else if (moved) {
          error(line_no, "tab or backspace before a cross-reference: it would not stand where it is selected");
        }
        open = !open;
        name.clear();
      } else {
        show(line[i]);
        if (open) name += line[i];
      }
    }
    if (open) error(line_no, "cross-reference not closed on its line");
    if (wider) error(line_no, "line wider than the help window (62 columns)");
    // Separate from the width check because the bytes differ from the columns shown: reference
    // marks take bytes but no column, and a doubled mark takes two bytes for one column.
    if (line.size() > kMaxLineBytes)
      error(line_no, "line longer than 77 bytes: the reader would split it");
    if (++page_rows > kPageRows) error(line_no, "page taller than the help window (17 lines)");
    if (page_refs > kMaxRefs) error(line_no, "more than 30 cross-references on a page");
    // The marks are stored as written, doubled ones included.
    topics.back().text += line + "\r\n";
  }

  if (topics.empty()) error(line_no, "no @topic");
  std::set<std::string> names;
  for (const Topic& t : topics)
    if (!t.name.empty()) names.insert(dos::LowerAscii(t.name));
  // Names match without regard to ASCII case. An empty reference fails too, as unnamed topics are
  // not in the set.
  for (const PendingRef& r : refs_used)
    if (!names.count(dos::LowerAscii(r.name))) error(r.line, "no topic named \"" + r.name + "\"");
  if (!result.errors.empty()) return result;

  std::string out = std::string("*") + window::kIndexMarker;
  if (!title.empty()) out += " " + title;
  out += "\r\n";
  // Offsets count from the start of the file, and the extra record is the one that ends the index.
  // With no title and two topics, the first text begins after the 4 bytes of "*I" CR LF and three
  // records, the second after the first text's length more.
  std::size_t offset = out.size() + HelpIndexRecord::kSize * (topics.size() + 1);
  for (Topic& t : topics) {
    // Must be added before the size is taken below, or the later topics' offsets would fall short.
    t.text += std::string("*") + window::kEndMarker + "\r\n";
    HelpIndexRecord record;
    record.set_category(static_cast<std::uint16_t>(t.number));
    record.set_name(t.name);
    record.set_text_offset(static_cast<std::uint32_t>(offset));
    Append(out, record);
    offset += t.text.size();
  }
  HelpIndexRecord end;
  end.set_text_offset(HelpIndexRecord::kEndOfIndex);
  Append(out, end);
  for (const Topic& t : topics) out += t.text;
  result.bytes = out;
  result.ok = true;
  return result;
}

}  // namespace helpbuild
