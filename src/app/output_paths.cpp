// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/output_paths.h"

#include <sys/stat.h>

#include <filesystem>

#include "app/options.h"
#include "frame/data_files.h"

namespace app {

namespace {

struct Identity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string resolved;
};

Identity IdentityOf(const std::string& path) {
  Identity id;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
  }
  std::error_code ec;
  id.resolved = std::filesystem::weakly_canonical(path, ec).string();
  if (ec) id.resolved = std::filesystem::absolute(path, ec).lexically_normal().string();
  return id;
}

bool SameFile(const Identity& a, const Identity& b) {
  if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
  return a.resolved == b.resolved;
}

}  // namespace

std::vector<NamedPath> OutputsOf(const Options& o) {
  std::vector<NamedPath> out;
  const NamedPath all[] = {{"--frame-hashes", o.frame_hashes}, {"--timeline", o.timeline},
                           {"--wav", o.wav},
                           {"--record", o.record},
                           {"--contact-sheet", o.contact_sheet}};
  for (const NamedPath& p : all) {
    if (!p.path.empty()) out.push_back(p);
  }
  return out;
}

std::vector<NamedPath> DataFilesOf(const std::string& data_dir) {
  std::vector<NamedPath> in;
  for (const char* name : frame::kDataFileNames) {
    try {
      in.push_back({name, frame::FindDataFile(data_dir, name)});
    } catch (const frame::DataFileError&) {
      // Missing: nothing to destroy, and the run reports it in its turn.
    }
  }
  return in;
}

std::string OutputPathClash(const std::vector<NamedPath>& outputs, const std::vector<NamedPath>& inputs) {
  std::vector<Identity> ids;
  for (const NamedPath& o : outputs) ids.push_back(IdentityOf(o.path));
  for (size_t i = 0; i < outputs.size(); ++i) {
    // A pipe or device written twice destroys nothing.
    struct stat st {};
    if (ids[i].exists && stat(outputs[i].path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
        !S_ISDIR(st.st_mode)) {
      continue;
    }
    for (const NamedPath& in : inputs) {
      if (SameFile(ids[i], IdentityOf(in.path))) {
        return outputs[i].what + " " + outputs[i].path + " is the data file " + in.path +
               " that the run reads; write it somewhere else";
      }
    }
    for (size_t j = 0; j < i; ++j) {
      if (SameFile(ids[i], ids[j])) {
        return outputs[j].what + " " + outputs[j].path + " and " + outputs[i].what + " " +
               outputs[i].path + " are the same file; give each output a path of its own";
      }
    }
  }
  return "";
}

}  // namespace app
