// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/output_paths.h"

#include <filesystem>

#include "app/options.h"
#include "frame/data_files.h"
#include "platform/os.h"
#include "platform/utf8_path.h"

namespace app {

namespace {

// Finds out whether an output path leads to a file the run reads or to another output. Two
// functions list the paths in use, each with the option or file name that a message needs. The
// clash check then gives every path an identity, made of what the system reports and a resolved
// path, and returns a message for the first match.
struct Identity {
  platform::os::FileInfo info;
  std::string resolved;
};

Identity IdentityOf(const std::string& path) {
  Identity id;
  id.info = platform::os::InfoOf(path);
  std::error_code ec;
  const std::filesystem::path p = platform::PathOf(path);
  id.resolved = platform::Utf8Of(std::filesystem::weakly_canonical(p, ec));
  // When resolving fails, the text alone is normalised: in /w, "a/../x.wav" becomes /w/x.wav.
  if (ec) id.resolved = platform::Utf8Of(std::filesystem::absolute(p, ec).lexically_normal());
  return id;
}

bool SameFile(const Identity& a, const Identity& b) {
  // Comparing volume and index also catches a hard link, whose path differs.
  if (a.info.exists && b.info.exists) return a.info.volume == b.info.volume && a.info.index == b.info.index;
  return a.resolved == b.resolved;
}

// In the data file's folder under a name the lookup takes for it (data/borealis.dpf
// beside BOREALIS.DPF): every later run would read the output as the data file.
bool DataNameTwin(const std::string& output, const std::string& data_file) {
  namespace fs = std::filesystem;
  const fs::path o = platform::PathOf(output), d = platform::PathOf(data_file);
  if (!frame::SameDataName(platform::Utf8Of(o.filename()), platform::Utf8Of(d.filename()))) return false;
  const fs::path of = o.parent_path().empty() ? fs::path(".") : o.parent_path();
  const fs::path df = d.parent_path().empty() ? fs::path(".") : d.parent_path();
  return SameFile(IdentityOf(platform::Utf8Of(of)), IdentityOf(platform::Utf8Of(df)));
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
  // Before anything looks at the path: on Windows even a look may wait on the port.
  for (const NamedPath& o : outputs) {
    if (platform::os::ReservedDeviceName(o.path)) {
      return o.what + " " + o.path +
             " is a device's name on this system (aux, con, nul, prn, com1-9, lpt1-9, with any extension), "
             "not a file; give another name";
    }
  }
  std::vector<Identity> ids;
  for (const NamedPath& o : outputs) ids.push_back(IdentityOf(o.path));
  for (size_t i = 0; i < outputs.size(); ++i) {
    // A pipe or device written twice destroys nothing.
    if (ids[i].info.exists && !ids[i].info.regular && !ids[i].info.directory) continue;
    for (const NamedPath& in : inputs) {
      if (SameFile(ids[i], IdentityOf(in.path)) || DataNameTwin(outputs[i].path, in.path)) {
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
