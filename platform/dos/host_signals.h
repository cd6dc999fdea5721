// The host process's signals and its controlling terminal.
//
// A DOS program meets an interrupt only at DOS's own calls: Ctrl-C is noted
// by the keyboard and acted on when the program next calls DOS. Here the
// same holds for the host's SIGINT, SIGTERM and SIGHUP: the handler only
// notes the interrupt, and the DOS layer acts on it at its next call that is
// not inside a critical step (Dos::CheckBreak), through the program's own
// fatal end. Everything in this file that a signal handler touches is
// process-wide and async-signal-safe.
//
// The terminal: whoever changes the terminal's modes (the full-screen
// terminal, the console key reader in raw mode) registers how to give it
// back and how to take it again. A stop (Ctrl-Z, SIGTSTP) gives it back
// before the process stops, a SIGCONT takes it again and counts a resume.
// Where no stop can happen (the program leads its own session, or its
// process group is orphaned: the kernel discards the stop and no SIGCONT
// comes) the terminal stays the program's or is taken again at once, and a
// resume is counted so that the screen is drawn anew. Every other signal
// whose default action ends the process (SIGQUIT, SIGSEGV, SIGABRT,
// SIGUSR1, SIGALRM, SIGXCPU, the real-time signals, ...) gives it back
// before the process goes.
#pragma once

#include <termios.h>

#include <cstddef>

namespace dos::host {

// Installs the handlers (once per process; later calls do nothing). The
// programs' executables do it before anything else of theirs runs (see
// pc.h, HostMain). Signals that the process inherited as ignored stay
// ignored. SIGPIPE is ignored: a write to a reader that has gone fails
// with an error instead of ending the program.
void InstallSignalHandlers();

// Before another program replaces this one: the dispositions it would
// have inherited from this program's parent (SIGPIPE no longer ignored).
void ResetSignalsForExec();
// The exec failed: this program runs on with its own dispositions.
void KeepSignalsAfterFailedExec();

// The signal of an interrupt noted and not yet taken (SIGINT, SIGTERM or
// SIGHUP); 0 when there is none.
int PendingInterrupt();
void ClearInterrupt();
// Notes an interrupt as the handler does: tests, and the key readers when
// the terminal has hung up (SIGHUP, whether or not the signal is ignored).
void NoteInterrupt(int signal_number);

// The terminal: modes to give back (shell) and to take again (program),
// the bytes that leave the program's screen and those that enter it again.
// Sequences longer than the room kept for them are cut.
void TakeTerminal(int fd, const struct termios& shell, const struct termios& program,
                  const char* leave, std::size_t leave_length, const char* enter,
                  std::size_t enter_length);
// Gives the terminal back now (leave bytes, shell modes) and forgets it.
void GiveBackTerminal();
// Forgets the terminal without touching it (the holder has given it back
// itself).
void ReleaseTerminal();
bool TerminalTaken();

// Counters that a holder compares with what it saw last: SIGCONT (the
// terminal was taken again after a stop; the screen must be drawn anew)
// and SIGWINCH (the window changed its size).
unsigned ResumeCount();
unsigned ResizeCount();

}  // namespace dos::host
