// SPDX-License-Identifier: GPL-3.0-or-later
// Outputs that would destroy what the run reads, or one another: `--wav data/cfire.s3m`
// would overwrite the module before the run, `--wav x --frame-hashes x` one output with
// the other. Such paths are refused before anything is written.
#pragma once

#include <string>
#include <vector>

namespace app {

struct Options;

struct NamedPath {
  std::string what;  // "--wav", or the data file's name
  std::string path;
};

// The file outputs of a run, with their options.
std::vector<NamedPath> OutputsOf(const Options& o);
// The data files the run reads from `data_dir`, those that exist.
std::vector<NamedPath> DataFilesOf(const std::string& data_dir);
// Empty when no output is one of the inputs or the same file as another output (the
// same device and inode where the file exists, the same resolved path where not); an
// output in an input's folder under a name the data lookup takes for the input (any
// case) counts as that input;
// otherwise the reason, naming both.
std::string OutputPathClash(const std::vector<NamedPath>& outputs, const std::vector<NamedPath>& inputs);

}  // namespace app
