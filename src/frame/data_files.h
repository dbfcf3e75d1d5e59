// SPDX-License-Identifier: GPL-3.0-or-later
// The data folder: every file of the run is looked up by name in one folder, without
// regard to case ("Kirja.dpf" finds kirja.dpf), and never as a path.
#pragma once

#include <string>

namespace frame {

// DOS I/O error numbers, as the run-time error reports them.
inline constexpr int kDosFileNotFound = 2;
inline constexpr int kDosPathNotFound = 3;
inline constexpr int kDosAccessDenied = 5;
inline constexpr int kDosReadFault = 100;  // "Disk read error"

struct DataFileError {
  int code;  // a DOS I/O error number
};

// The DOS error number of a failed open, from its errno.
int DosOpenError(int errno_value);

// The files the run reads, by the names the demo uses for them.
inline constexpr const char* kDataFileNames[] = {"cfire.s3m", "borealis.dpf", "kirja.dpf", "war.dpf",
                                                 "kuulat.dpf", "war2.dpf", "resume.dpf"};

// The lookup's rule for names: the same whatever their (ASCII) case.
bool SameDataName(const std::string& a, const std::string& b);

// The path of `name` in `dir`, the same one file for every spelling of the name: the
// all-lower-case name when it exists, else the first entry in byte order whose name
// matches without regard to case. A folder that cannot be listed still finds the
// name as spelled. Throws DataFileError.
std::string FindDataFile(const std::string& dir, const std::string& name);

}  // namespace frame
