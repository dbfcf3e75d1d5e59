#include "app/data_folder.h"

#include <filesystem>

#include "frame/data_files.h"

namespace app {

std::string ChooseDataFolder(const std::string& given, const std::string& current,
                             const std::string& installed) {
  if (!given.empty()) return given;
  try {
    frame::FindDataFile(current, "cfire.s3m");
    return current;
  } catch (const frame::DataFileError&) {
  }
  return installed.empty() ? current : installed;
}

std::string InstalledDataFolder() {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  fs::path share = exe.parent_path().parent_path() / "share" / "firechronicle";
  if (!fs::is_directory(share, ec)) return {};
  return share.lexically_normal().string();
}

}  // namespace app
