#pragma once
// What both builds take to tell one output from another: the screen saver's
// name with its case folded, and the name of the file in the output folder
// that holds an output for the export writing it (ExportWorkFolder.h).
// Volumes that ignore case (macOS's default format, FAT and exFAT sticks,
// NTFS) take "Clip" and "clip" for one output, so both names must lead to one
// hold; on a volume that tells case apart, two such exports then wait for
// each other, which fails closed. Portable: no system call.

#include <string>

namespace pndw {

// `name` (UTF-8) with every code point that has an upper case replaced by the
// lower case of that upper case ("Clip", "CLIP" and "clip" alike; the Greek
// final sigma and the dotless i with theirs). Bytes that are not UTF-8 stay as
// they are.
std::string FoldedName(const std::string& name);

// Whether two screen saver names are one output on a volume that ignores case.
bool SameOutputName(const std::string& a, const std::string& b);

// `prefix` and sixteen hex digits of the hash of the folded name.
std::string HoldFileNameOf(const std::string& prefix, const std::string& screenSaverName);

} // namespace pndw
