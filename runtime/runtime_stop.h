// Run-time stops: the failures that end a program at once, without clean-up
// and without saving.
#pragma once

namespace vellix {

inline constexpr int kOutOfMemoryStop = 203;
inline constexpr int kBadNumberStop = 106;
inline constexpr int kCtrlBreakExit = 255;

// Writes "Runtime error N at LOCATION." and a line end to standard output and
// exits with code N. LOCATION is the address of the call that failed.
[[noreturn]] void RunTimeError(int code);
[[noreturn]] void RunTimeErrorAt(int code, const void* location);

// Ctrl-Break: writes "^C" and a line end and exits with code 255.
[[noreturn]] void CtrlBreakStop();

// Called before either line is written, to give the terminal back. The hook
// must not allocate through operator new. Null removes it.
using StopHook = void (*)(void* context);
void SetStopHook(StopHook hook, void* context);

}  // namespace vellix
