// Small routines shared by the modules WORDSCAN, TOOLMENU and LOCALPO:
// boxes, help-category wrappers, open hooks, hot-key recorders, cursor
// save and restore, text and name helpers, the idle hook and the file copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Pc;
namespace dos {
class TextFile;
}

namespace modules {

using u16 = std::uint16_t;

// Which module's form of a helper (the message box differs).
enum class Module { kWordScan, kToolMenu };

// --- Windows and boxes.
// The "Please" / "Wait" box; it stays open and active until ClosePleaseWait.
void ShowPleaseWait(Pc& pc);
void ClosePleaseWait(Pc& pc);
// One line of text and "Press any key to continue", until a key. WORDSCAN's
// form cuts the caller's text after 69 characters; TOOLMENU's shows at most
// the 74 characters that fit its box and leaves the text alone.
void ShowMessageBox(Pc& pc, char* text, Module module);
void ShowMessageBox(Pc& pc, const char* text, Module module);

// --- Help categories; each keeps WindowError as it was.
int SaveHelpCategory(Pc& pc);
int RestoreHelpCategory(Pc& pc);
int ChangeHelpCategory(Pc& pc, int category);

// --- Open hooks.
void OnHelpOpen(Pc& pc);
void OnSuggestionListOpen(Pc& pc);
void OnPersonalListOpen(Pc& pc);
void OnAccessoryListOpen(Pc& pc);

// --- Hot-key recorders: store the key in the module's LastHotKey.
enum : u16 { kHotNone = 0, kHotIns = 0x5200, kHotDel = 0x5300, kHotAbort = 0x4400 };
void OnInsKey(u16& last_hot_key);
void OnDelKey(u16& last_hot_key);
void OnAbortKey(u16& last_hot_key);

// --- Cursor (display page 0).
void SaveCursor(Pc& pc, u16* position, u16* shape);
void RestoreCursor(Pc& pc, u16 position, u16 shape);

// --- Text and names.
// One line of the stream into buffer (CR or LF ends it, neither is kept).
// False at the end of the stream with nothing read, and whenever a read of
// the stream fails (stream.ReadError() then tells why; what was read of the
// line is not handed out). The buffer holds kTextLineSize bytes, the
// modules' line buffer: a longer line is cut as below.
constexpr std::size_t kTextLineSize = 150;
bool ReadTextLine(dos::TextFile& stream, char* buffer);
// The same into a buffer of capacity bytes: at most capacity - 1
// characters are stored, the rest of a longer line is read and dropped, and
// *cut (when given) tells whether that happened.
bool ReadTextLine(dos::TextFile& stream, char* buffer, std::size_t capacity, bool* cut);
// The same into a string, for a line of any length.
bool ReadTextLine(dos::TextFile& stream, std::string& line);
// The part of path after its last ':', '\' or '/' among its last 12
// characters; else those last 12 characters.
void FileNamePart(const char* path, char* destination);
// Ends text at its first blank, tab or FFh.
void CutAtBlank(char* text);
// path with its last three characters replaced by extension.
void ReplaceExtension(const char* path, const char* extension, char* destination);
// '/' to '\', exactly one trailing '\', and '/' between a server and its
// volume when the path names one (in place; one more byte is needed).
void NormalizeDirectoryPath(char* path);

// --- Idle and copy.
void IdleHook(Pc& pc);
// Copies source over destination (created or emptied) and gives it the
// source's date and time. 0, or the DOS error code of the step that failed.
u16 CopyFileContents(Pc& pc, const char* source, const char* destination);

}  // namespace modules
