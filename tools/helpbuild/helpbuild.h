// The help-file builder: turns a readable text source into a help file of
// the window kit's format.
//
// Source:
//   @title TEXT            optional, before the first topic: the rest of the
//                          file's first line ("*I TEXT")
//   @topic NUMBER [NAME]   starts a topic: its help category (0: reached by
//                          name only) and its name (at most 29 characters),
//                          which cross-references name
//   @page                  ends a page of the topic
//   @@...                  a text line that begins with '@'
//   any other line         a line of the current page; ^Name^ is a
//                          cross-reference to the topic of that name, ^^ a
//                          caret
// Lines before the first topic may only be blank or @title.
//
// The builder refuses what the reader cannot show as written: a line wider
// than the help window (62 columns, tabs expanded), a page taller than 17
// lines, more than 30 cross-references on a page, a tab or backspace before
// a cross-reference on its line, a line longer than 77 bytes (the reader
// would split it), a cross-reference left open at the end of
// its line, one that names no topic, a name longer than 29 characters, a
// line that the reader would take for a marker (*P, *E, *I).
#pragma once

#include <string>
#include <vector>

namespace helpbuild {

struct BuildResult {
  bool ok = false;
  std::string bytes;                 // the help file
  std::vector<std::string> errors;   // "line N: ..." texts
};

BuildResult Build(const std::string& source);

}  // namespace helpbuild
