// vellixgen's whole run on the installed console: the dialogue that asks for
// a file name, the form's window and one string field after another, then
// the new card file with that form and no cards.
#pragma once

#include <cstdint>
#include <string_view>

namespace vellix {

// The dialogue's own lines.
inline constexpr std::string_view kBanner = "Vellix card generatore V1.00";
inline constexpr std::string_view kSecondBanner = "Makes a new, empty card file.";
inline constexpr std::string_view kAskFileName = "Enter file to save as";
inline constexpr std::string_view kAskWindow = "Enter size if top start at x:2 if bottom y:24";
inline constexpr std::string_view kAskEntry = "enter x,y,title,how long";
inline constexpr std::string_view kCreateError = "Error creating file ";
inline constexpr std::string_view kEndOfInputLine = "End of input: no file written";
// "Length must be 0 to " and the most that the entry may take.
inline constexpr std::string_view kLengthRange = "Length must be 0 to ";
inline constexpr std::string_view kFormFull =
    "No room for another field: the last entry (x and y 0) needs the last byte";

inline constexpr int kCompletedExit = 0;
inline constexpr int kEndOfInputExit = 1;
inline constexpr int kLengthRefusedExit = 1;
inline constexpr int kCreateErrorExit = 1;

// Runs the dialogue and writes the file; returns the exit code.
//
// Every line is answered on its own: the file name is the whole line, its
// bytes used as typed, however long; the window is four number answers X1,
// Y1, X2, Y2; each entry is number answers x and y, a text answer title (a field keeps its first 79
// characters) and a number answer length. The entry whose x and y are both 0 is the last one, and a
// field like every other.
//
// A length is refused with kLengthRange and the most it may be, and asked
// again, unless the field's size (length + 1) fits in the card beside the
// fields before it and, for an entry before the last, still leaves a byte
// for the last one. When not even length 0 fits an entry before the last,
// its length is read all the same, then the entry is refused with kFormFull
// and its prompt comes again.
// So every file written passes the browser's layout checks. When the answers
// are not typed at a terminal, a refused length ends the dialogue after its
// kLengthRange line: nothing written, returns kLengthRefusedExit.
//
// Nothing is written before the dialogue ends. Then the file is written by
// WriteCardFile (cards/card_file.h), replacing one of that name; if that
// fails, kCreateError and the name make one line (with the name of the copy
// that holds the old contents, should the file have been damaged) and there
// is no partly written file. Returns kCompletedExit when the file was
// written, else kCreateErrorExit.
//
// End of input during the dialogue: kEndOfInputLine, nothing written, returns
// kEndOfInputExit. A bad number stops the program with run-time error 106,
// Ctrl-Break with exit code 255; neither writes anything.
int RunGenerator();

}  // namespace vellix
